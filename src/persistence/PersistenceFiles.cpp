#include "persistence/PersistenceFiles.h"
#include "foundation/Log.h"
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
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

} // namespace persistence
} // namespace QeltEngine
