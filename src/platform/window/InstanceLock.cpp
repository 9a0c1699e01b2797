/*
 * Implements InstanceLock with an advisory flock on a file in the runtime folder. acquire opens or
 * creates the file and tries an exclusive, non-blocking lock; the holder keeps the descriptor open
 * and may write its window title into the file, while a refused instance reads that title back.
 * release, which the destructor and every acquire also run, unlocks and closes the descriptor but
 * leaves the file in place.
 */
#include "platform/window/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace QeltEngine::sdl {

namespace {

// A title may hold any character; the file name keeps only the harmless ones.
std::string fileNameFor(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        // For "A/B\n" the file name becomes "A_B_.lock".
        if (c == '/' || c == '\\' || c < 0x20)
            out += '_';
        else
            out += static_cast<char>(c);
    }
    // These names would point at the folder itself or its parent.
    if (out.empty() || out == "." || out == "..") out = "qelt";
    return out + ".lock";
}

std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    if (lseek(fd, 0, SEEK_SET) < 0) return text;
    ssize_t n;
    // Reading stops once 512 bytes have been gathered, and the result is cut to 511 characters.
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 512)
        text.append(buffer, static_cast<size_t>(n));
    if (text.size() > 511) text.resize(511);
    return text;
}

} // namespace

InstanceLock::~InstanceLock() { release(); }

std::string InstanceLock::lockFolder(const std::string& fallbackFolder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = (runtime && *runtime) ? runtime : fallbackFolder;
    // An empty fallback with no runtime folder yields "", so the lock file is made in the working
    // folder.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

InstanceLock::Result InstanceLock::acquire(const std::string& name, const std::string& fallbackFolder) {
    // A lock held before is dropped first, so one object holds at most one file.
    release();
    m_ownerTitle.clear();
    m_path = lockFolder(fallbackFolder) + fileNameFor(name);
    // Mode 0600 keeps other users out; O_CLOEXEC keeps spawned children from inheriting the
    // descriptor and with it the lock.
    int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file we may not open is someone else's lock.
        return errno == EACCES ? Result::AlreadyRunning : Result::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        // The owner's title is read through this descriptor although the lock was refused, since
        // flock does not block reading.
        if (error == EWOULDBLOCK) m_ownerTitle = readAll(fd);
        close(fd);
        return error == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
    }
    m_fd = fd;
    // Clears the previous holder's title; a failure here is ignored.
    if (ftruncate(m_fd, 0) != 0) {
        // An old title stays readable; the next writeTitle replaces it.
    }
    return Result::Acquired;
}

void InstanceLock::writeTitle(const std::string& title) {
    // Without the lock nothing is written.
    if (m_fd < 0) return;
    if (ftruncate(m_fd, 0) != 0) return;
    if (pwrite(m_fd, title.data(), title.size(), 0) < 0) return;
}

void InstanceLock::release() {
    if (m_fd < 0) return;
    // The file stays on disk; only the lock and the descriptor are given up.
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
}

} // namespace QeltEngine::sdl

