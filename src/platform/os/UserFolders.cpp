/*
 * Resolves the engine's special folder ids to paths on a freedesktop-style system.
 * getSpecialFolderPath first consults overrides set through setSpecialFolderOverride, shared under
 * one mutex, then systemFolder, which maps an id to an XDG variable, a user-dirs.dirs entry or a
 * fixed path, with relative fallbacks placed under getHomeFolder. createSpecialFolderPath builds
 * the levels of a sub-path beneath that folder, and findWritableStorageFolder tries three data
 * folders in turn until one is writable.
 */
#include "platform/os/UserFolders.h"
#include "foundation/FileSystem.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace QeltEngine {

namespace {

// XDG variables only count when they hold an absolute path.
std::string xdgVariable(const char* name) {
    const char* value = std::getenv(name);
    // A relative value such as "tmp" is ignored, as is an empty one.
    if (value && value[0] == '/') return value;
    return std::string();
}

std::mutex g_overrideLock;
std::map<int, std::string> g_overrides;

std::string inHome(const std::string& relative) {
    std::string home = getHomeFolder();
    // Without a home folder the relative fallbacks give "" instead of a path under the root.
    return home.empty() ? std::string() : home + "/" + relative;
}

// The user folder named in user-dirs.dirs (the file xdg-user-dir reads),
// e.g. XDG_MUSIC_DIR="$HOME/Music"; else $HOME/<fallback>.
std::string userDirectory(const std::string& key, const std::string& fallback) {
    std::string config = xdgVariable("XDG_CONFIG_HOME");
    if (config.empty()) config = inHome(".config");
    if (!config.empty()) {
        std::ifstream in(config + "/user-dirs.dirs");
        const std::string prefix = "XDG_" + key + "_DIR=";
        for (std::string line; std::getline(in, line);) {
            // Lines are matched as written, without trimming, so an indented or commented entry is
            // not seen.
            if (line.compare(0, prefix.size(), prefix) != 0) continue;
            std::string value = line.substr(prefix.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // "$HOME/Music" becomes the home folder followed by "/Music"; any value that still
            // does not start with "/" ends the search with the fallback.
            if (value.compare(0, 5, "$HOME") == 0) value = getHomeFolder() + value.substr(5);
            // A user folder set to the home itself means "no such folder".
            if (value.empty() || value[0] != '/') break;
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            // Trailing slashes are already removed, so "$HOME/" compares equal here.
            if (value == getHomeFolder()) return std::string();
            return value;
        }
    }
    // Reached with no config folder, no file, no matching line, or a value that was not absolute.
    return inHome(fallback);
}

} // namespace

std::string getHomeFolder() {
    std::string home = xdgVariable("HOME");
    if (!home.empty()) return home;
    // HOME unset or relative: the password entry of the real user, not the effective one.
    if (passwd* entry = getpwuid(getuid())) {
        if (entry->pw_dir && entry->pw_dir[0] == '/') return entry->pw_dir;
    }
    return std::string();
}

void setSpecialFolderOverride(int folderId, const std::string& path) {
    std::lock_guard<std::mutex> guard(g_overrideLock);
    // Erasing an id without an override does nothing.
    if (path.empty()) g_overrides.erase(folderId);
    else g_overrides[folderId] = path;
}

namespace {
std::string systemFolder(int folderId) {
    std::string path;
    switch (folderId) {
    case kFolderRoamingData:
        path = xdgVariable("XDG_DATA_HOME");
        return path.empty() ? inHome(".local/share") : path;
    case kFolderLocalData:
        path = xdgVariable("XDG_STATE_HOME");
        return path.empty() ? inHome(".local/state") : path;
    // Fixed for every user; whether it is writable is left to findWritableStorageFolder.
    case kFolderCommonData: return "/var/lib";
    case kFolderDocuments: return userDirectory("DOCUMENTS", "Documents");
    case kFolderMusic: return userDirectory("MUSIC", "Music");
    case kFolderPictures: return userDirectory("PICTURES", "Pictures");
    // Any other id gives "", so getSpecialFolderPath returns "" for it.
    default: return std::string();
    }
}
} // namespace

std::string getSpecialFolderPath(int folderId, bool create) {
    std::string path;
    {
        std::lock_guard<std::mutex> guard(g_overrideLock);
        // The override is copied out under the lock, so the file system work below runs unlocked.
        auto it = g_overrides.find(folderId);
        if (it != g_overrides.end()) path = it->second;
    }
    if (path.empty()) path = systemFolder(folderId);
    if (path.empty()) return path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::error_code ec;
    // create_directories' own error is ignored; the second is_directory decides, so a folder made
    // meanwhile by someone else still counts.
    if (create && !fs::is_directory(path, ec)) {
        fs::create_directories(path, ec);
        if (!fs::is_directory(path, ec)) return std::string();
    }
    return path;
}

std::string createSpecialFolderPath(int folderId, const std::string& subPath) {
    std::string folder = getSpecialFolderPath(folderId, true);
    if (folder.empty()) return std::string();
    std::string result = folder + "/";
    if (subPath.empty()) return result;
    std::string rest = subPath;
    // A final separator is added so the loop below also makes the last level: "saves/slot1"
    // becomes "saves/slot1/", making folder/saves/ and then folder/saves/slot1/.
    if (!(rest.back() == '/' || rest.back() == '\\')) rest += '/';
    std::size_t from = 0;
    // Each pass appends one level with its separator and then creates it.
    for (std::size_t at; (at = rest.find_first_of("/\\", from)) != std::string::npos; from = at + 1) {
        result += rest.substr(from, at + 1 - from);
        ::mkdir(result.c_str(), 0755);  // an existing level is fine
    }
    return result;
}

std::string findWritableStorageFolder(const std::string& subPath, const std::string& fallback) {
    for (int id : {kFolderRoamingData, kFolderCommonData, kFolderLocalData}) {
        // A folder the system doesn't have is skipped: its empty path would
        // test the working folder instead.
        std::string folder = createSpecialFolderPath(id, subPath);
        // The order is roaming, then common, then local data; each candidate is created before its
        // writability is tested.
        if (!folder.empty() && isFolderWritable(folder)) return folder;
    }
    return fallback;
}

} // namespace QeltEngine
