/*
 * Answers two questions about the running process through Linux interfaces: the executable's path,
 * read from the /proc/self/exe link, and whether a path's file system type is one of the listed
 * network types.
 */
#include "platform/os/ProcessInfo.h"
#include <climits>
#include <sys/statfs.h>
#include <unistd.h>

namespace QeltEngine {

std::string getExecutablePath() {
    char buffer[PATH_MAX];
    // One byte is kept back; readlink writes no terminator, so the length n bounds the string
    // instead.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

bool isOnNetworkDrive(const std::string& path) {
    struct statfs info;
    // A path statfs cannot examine counts as local.
    if (statfs(path.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFE534D42UL:  // SMB2
    case 0xFF534D42UL:  // CIFS
    case 0x564C4946UL:  // NCP
    case 0x01021997UL:  // 9P
    case 0x73757245UL:  // Coda
    case 0x5346414FUL:  // AFS
        return true;
    default:
        return false;
    }
}

} // namespace QeltEngine
