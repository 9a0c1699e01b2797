/*
 * Saves a text through a temporary file in the destination's folder. The text is written in full
 * and flushed, the handle is closed, and only then is the file renamed over the destination; the
 * folder itself is flushed last so the rename survives a crash. If any step fails, the temporary
 * file is removed and one Error row gives the reason.
 */
#include "foundation/AtomicFile.h"
#include "foundation/Log.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace QeltEngine {

namespace fs = std::filesystem;

namespace {

std::string parentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // Keeps the trailing slash, so "saves/game.dat" gives "saves/" and the temporary name can be
    // appended directly; a bare name gives "" and the temporary file goes in the working folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    // write may take only part of the buffer, or be interrupted by a signal before writing
    // anything, so the loop goes on until every byte is out.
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
    // mkstemp rewrites the XXXXXX in the string's own buffer, so `temporary` then holds the real
    // name used by rename and unlink.
    int fd = ::mkstemp(&temporary[0]);
    if (fd < 0) {
        Log::writeError("Can't save %s: %s.", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    // Kept before close, rename and unlink can overwrite errno, so the row names the first
    // failure.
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

} // namespace QeltEngine
