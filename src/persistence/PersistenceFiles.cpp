#include "persistence/PersistenceFiles.h"
#include "foundation/Log.h"
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace QeltEngine {
namespace persistence {

namespace fs = std::filesystem;

std::vector<std::string> listFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) || it->is_symlink(typeError))
            files.push_back(folder + it->path().filename().string());
    }
    return files;
}

bool removeFileIfExists(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    // A folder on the way that is a file (the players' folder's name taken
    // by a file) holds nothing: there is no file to remove. A name ending in
    // "/" has this error for a file that is there, so it is not meant here.
    if (errno == ENOTDIR && !path.empty() && path.back() != '/') return true;
    Log::writeError("Can't remove %s: %s.", path.c_str(), std::strerror(errno));
    return false;
}

bool moveFileInto(const std::string& path, const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    size_t slash = path.find_last_of('/');
    std::string target = folder + (slash == std::string::npos ? path : path.substr(slash + 1));
    if (!ec) fs::rename(path, target, ec);
    if (ec) {
        Log::writeError("Can't move %s to %s: %s.", path.c_str(), folder.c_str(),
                        ec.message().c_str());
        return false;
    }
    return true;
}

bool moveAsideFromFolderName(const std::string& folder) {
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(name, ec);
    if (!fs::exists(status) || fs::is_directory(fs::status(name, ec))) return true;
    std::string target;
    for (int n = 1; n < 1000; ++n) {
        target = name + (n == 1 ? ".moved" : ".moved-" + std::to_string(n));
        if (!fs::exists(fs::symlink_status(target, ec))) break;
    }
    // Never over an existing name, even one made since the look above.
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        Log::writeError("Can't move %s aside to %s: %s.", name.c_str(), target.c_str(), std::strerror(errno));
        return false;
    }
    Log::writeWarning("%s is not a folder; it was moved to %s so the players can be saved.", name.c_str(),
                      target.c_str());
    return true;
}

} // namespace persistence
} // namespace QeltEngine
