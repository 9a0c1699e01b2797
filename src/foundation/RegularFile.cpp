#include "foundation/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QeltEngine {

FILE* openRegularFile(const std::string& path, uint64_t maxBytes, std::string& why) {
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a
    // writer; fstat then tells what was opened.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = errno == ENOENT ? "the file does not exist" : std::string("it cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        why = "it is not a regular file";
        return nullptr;
    }
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        close(fd);
        why = "it is larger than " + std::to_string(maxBytes) + " bytes";
        return nullptr;
    }
    // Regular files never block; the flag goes so that later reads behave
    // as on any file.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        why = std::string("it cannot be opened (") + std::strerror(errno) + ")";
    }
    return file;
}

bool readRegularFile(const std::string& path, uint64_t maxBytes, std::string& out, std::string& why) {
    out.clear();
    FILE* file = openRegularFile(path, maxBytes, why);
    if (!file) return false;
    // The file may grow while it is read: the limit holds for what is read,
    // not only for the size seen at the open.
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const size_t got = fread(buffer, 1, sizeof buffer, file);
        if (got > 0) {
            if (out.size() + got > maxBytes) {
                why = "it is larger than " + std::to_string(maxBytes) + " bytes";
                ok = false;
                break;
            }
            out.append(buffer, got);
        }
        if (got < sizeof buffer) {
            if (ferror(file)) {
                why = "reading it failed";
                ok = false;
            }
            break;
        }
    }
    fclose(file);
    if (!ok) out.clear();
    return ok;
}

} // namespace QeltEngine
