/*
 * Path-text helpers that split names on either separator, plus thin wrappers over std::filesystem
 * that report failure as false, as an empty result or as the unchanged path instead of throwing.
 * getFolderContents lists one folder's entries as names under the given folder, with a slash after
 * each folder. isFolderWritable probes by creating, writing and removing a test file.
 */
#include "foundation/FileSystem.h"
#include "foundation/Log.h"
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace QeltEngine {

namespace {
bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string lastElement(const std::string& path) {
    std::size_t at = lastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}
} // namespace

std::string ExtractFileExtention(const std::string& path) {
    std::string name = lastElement(path);
    std::size_t dot = name.rfind('.');
    // Only the last element is searched, so a dot in a folder name is not taken: "a.b/c" gives ""
    // and "x/tex.png" gives "png".
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ExtractFileName(const std::string& path) {
    std::string trimmed = path;
    // One trailing separator is dropped first, so "maps/level/" gives "level".
    if (!trimmed.empty() && isSeparator(trimmed.back())) trimmed.pop_back();
    std::string name = lastElement(trimmed);
    std::size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    // A name that is only an extension keeps its dot: ".hidden" leaves an empty stem and gives
    // ".hidden".
    return stem.empty() ? name : stem;
}

std::string GetParentFolderPath(const std::string& path) {
    // A path ending in a separator is already a folder and comes back whole; "a/b.txt" gives "a/"
    // and a bare name gives "".
    if (path.empty() || isSeparator(path.back())) return path;
    std::size_t at = lastSeparator(path);
    if (at == std::string::npos) return std::string();
    return path.substr(0, at + 1);
}

std::string normalizePackagePath(const std::string& path) {
    // One leading slash is dropped and a pair of slashes becomes one, so "/a//b" gives "a/b".
    std::string text = (!path.empty() && path[0] == '/') ? path.substr(1) : path;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            out += '/';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec) return false;
    // An entry of any type counts, and an error while asking reads as not there.
    return status.type() != fs::file_type::not_found;
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool createFolder(const std::string& path) {
    std::error_code ec;
    return fs::create_directories(path, ec);
}

bool removeFile(const std::string& path) {
    std::error_code ec;
    return fs::remove(path, ec);
}

std::string getAbsolutePath(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.string();
}

std::vector<std::string> getFolderContents(const std::string& folder, const std::string& prefix,
                                           bool includeFolders, bool includeFiles) {
    std::vector<std::string> items;
    // The prefix is joined as text with no separator added, so it must end in one itself.
    const std::string path = prefix + folder;
    if (path.empty()) {
        // One root on this system, where other systems list their drives.
        if (includeFolders) items.push_back("/");
        return items;
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        Log::writeWarning("Resource path '%s' does not exist", path.c_str());
        return items;
    }
    // Items are named under `folder` as given, not under the prefix: folder "maps" with file
    // "x.lvl" gives "maps/x.lvl".
    const std::string base = (!folder.empty() && isSeparator(folder.back())) ? folder : folder + "/";
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            if (includeFiles) items.push_back(base + name);
        } else if (includeFolders) {
            items.push_back(base + name + "/");
        }
    }
    return items;
}

bool isFolderWritable(const std::string& folder) {
    const std::string path = folder + "writetest.dat";
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat info;
    // The test file is written to, not only created. Its name is joined to `folder` as text, so
    // `folder` needs its trailing separator.
    bool writable = ::fstat(fd, &info) == 0 && ::write(fd, "12345", 5) > 0;
    ::close(fd);
    ::unlink(path.c_str());
    return writable;
}

} // namespace QeltEngine
