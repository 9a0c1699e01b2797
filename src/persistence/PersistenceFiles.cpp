#include "persistence/PersistenceFiles.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "resources/ResourceManager.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace QeltEngine {
namespace persistence {

namespace fs = std::filesystem;

namespace {

std::string parentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// Makes the rename itself durable; a failure here loses nothing, so it is
// not reported.
void syncFolder(const std::string& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool writeFileAtomically(const std::string& path, const std::string& text) {
    const std::string folder = parentFolder(path);
    if (!folder.empty()) {
        std::error_code ec;
        if (!fs::exists(folder, ec)) fs::create_directories(folder, ec);
        if (ec) {
            Log::writeError("Can't save %s: can't create the folder (%s).", path.c_str(),
                            ec.message().c_str());
            return false;
        }
    }

    // A short name of its own: derived from `path`, it could pass the file
    // system's name limit where `path` itself does not.
    std::string temporary = folder + ".saving-XXXXXX";
    int fd = ::mkstemp(&temporary[0]);
    if (fd < 0) {
        Log::writeError("Can't save %s: %s.", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        Log::writeError("Can't save %s: %s.", path.c_str(), std::strerror(savedErrno));
        return false;
    }
    syncFolder(folder);
    return true;
}

DataStream* openResource(const std::string& path) {
    return ResourceManager::getInstance()->openFile(path);
}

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
