/*
 * Carries out desktop actions for the engine: finds programs on PATH, runs one with a time limit,
 * sets the GNOME wallpaper through gsettings with a file URI, and copies files into a folder.
 * setDesktopWallpaper chains findProgramOnPath, fileUriOfPath and runProgramAndWait.
 * copyFileIntoFolder resolves its target through resolveFolderFile and writes the bytes with
 * copyData into a temporary file that either replaces the target or is linked to a name not yet
 * taken. Failures are logged and returned as false.
 */
#include "platform/os/DesktopCalls.h"
#include "foundation/FolderFiles.h"
#include "foundation/Log.h"
#include "foundation/RegularFile.h"
#include "platform/os/Spawn.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace QeltEngine {

namespace fs = std::filesystem;

// A name containing a slash is not searched, and the first PATH entry holding a regular executable
// file wins. The loop runs while start <= size so a trailing colon yields a last empty entry:
// "/usr/bin:" gives "/usr/bin" and then "", which is skipped.
std::string findProgramOnPath(const std::string& program) {
    if (program.empty() || program.find('/') != std::string::npos) return "";
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string folders = path;
    std::string::size_type start = 0;
    while (start <= folders.size()) {
        std::string::size_type end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        start = end + 1;
        // A relative entry would depend on the working folder: skipped.
        if (folder.empty() || folder[0] != '/') continue;
        std::string candidate = folder + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// A name without a slash is resolved on PATH first. The child is polled every 5 ms instead of
// waited on, so the deadline can be enforced; only a normal exit with status 0 counts as success.
bool runProgramAndWait(const std::vector<std::string>& argv, int timeoutMs) {
    if (argv.empty() || argv[0].empty()) return false;
    const std::string program =
        argv[0].find('/') != std::string::npos ? argv[0] : findProgramOnPath(argv[0]);
    if (program.empty()) return false;

    const pid_t pid = spawnQuiet(argv, program);
    if (pid < 0) return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // EINTR only retries the poll; any other wait error ends with false.
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child so it is not left as a zombie.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            Log::writeWarning("'%s' did not finish in time and was stopped.", argv[0].c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string fileUriOfPath(const std::string& absolutePath) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : absolutePath) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

bool setDesktopWallpaper(const std::string& absolutePath) {
    // The full path found here is passed as argv[0], so runProgramAndWait does not search PATH
    // again.
    const std::string gsettings = findProgramOnPath("gsettings");
    if (gsettings.empty()) {
        Log::writeWarning("The desktop wallpaper cannot be set: gsettings is not available.");
        return false;
    }
    const std::string uri = fileUriOfPath(absolutePath);
    const int timeoutMs = 5000;
    if (!runProgramAndWait({gsettings, "set", "org.gnome.desktop.background", "picture-uri", uri},
                           timeoutMs)) {
        Log::writeWarning("gsettings did not accept '%s' as the desktop wallpaper.",
                          absolutePath.c_str());
        return false;
    }
    // Older desktops have no dark variant of the key: its failure is no error.
    runProgramAndWait({gsettings, "set", "org.gnome.desktop.background", "picture-uri-dark", uri},
                      timeoutMs);
    return true;
}

// Nothing is run in either case; the result is always false.
bool selectDesktopScreensaver(const std::string& path, bool isInstaller) {
    if (isInstaller)
        Log::writeWarning("The screensaver installer '%s' is not run on this system.", path.c_str());
    else
        Log::writeWarning("The screensaver '%s' cannot be selected on this system.", path.c_str());
    return false;
}

namespace {

// Copies everything from one open file into another; false on any error.
bool copyData(int from, int to) {
    // The 64 KiB buffer lives on the stack, so no allocation happens per copy; partial writes are
    // continued until the whole chunk is out, and EINTR retries either call.
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += put;
        }
    }
}

} // namespace

bool copyFileIntoFolder(const std::string& sourcePath, const std::string& folder,
                        const std::string& name, bool overwrite, const char* what) {
    std::string target, why;
    if (!resolveFolderFile(folder, name, FolderFileUse::Replace, target, why)) {
        Log::writeError("%s: refusing to copy into '%s' of the folder '%s': %s.", what,
                        printableName(name).c_str(), folder.c_str(), why.c_str());
        return false;
    }
    std::error_code ec;
    // symlink_status makes a symlink, even a dangling one, count as existing; a status error
    // yields a type other than not_found, so the target is kept then too.
    if (!overwrite && fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        Log::writeWarning("%s: '%s' exists and is kept.", what, printableName(target).c_str());
        return false;
    }

    // Any size: the copy streams, it is not held in memory.
    FILE* source = openRegularFile(sourcePath, UINT64_MAX, why);
    if (!source) {
        Log::writeWarning("%s: '%s' is not a file that can be copied: %s.", what,
                          printableName(sourcePath).c_str(), why.c_str());
        return false;
    }
    const auto copy = [&](const std::string& temporary) {
        // Without O_CREAT this only writes into a file that already exists under that name;
        // O_NOFOLLOW refuses a symlink put there.
        const int out = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        if (out < 0) return false;
        // The data is synced before the name is linked or replaced, and close is checked because a
        // write error can first appear there.
        bool ok = copyData(fileno(source), out) && fsync(out) == 0;
        return (close(out) == 0) && ok;
    };
    bool ok = false;
    if (overwrite) {
        ok = replaceFileThroughTemporary(target, copy, why);
    } else {
        // link() refuses an existing name, so a file that appeared meanwhile
        // is not replaced either: the copy is made under a temporary name and
        // linked to the destination.
        const std::string::size_type slash = target.find_last_of('/');
        std::string temporary = target.substr(0, slash + 1) + ".saving-XXXXXX";
        // mkostemp fills in XXXXXX with a unique name and creates the file mode 0600, hence the
        // fchmod to 0644.
        const int fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            why = std::string("no file can be made in its folder (") + std::strerror(errno) + ")";
        } else {
            // The descriptor is closed first because copy reopens the temporary by name; link
            // fails with EEXIST if the target appeared meanwhile.
            ok = fchmod(fd, 0644) == 0 && close(fd) == 0 && copy(temporary) &&
                 link(temporary.c_str(), target.c_str()) == 0;
            if (!ok) why = std::string("the copy failed (") + std::strerror(errno) + ")";
            // The temporary name is removed either way; on success the linked target still holds
            // the data.
            if (fd >= 0) unlink(temporary.c_str());
        }
    }
    fclose(source);
    if (!ok) {
        Log::writeWarning("%s: copying '%s' to '%s' failed: %s.", what, printableName(sourcePath).c_str(),
                          printableName(target).c_str(), why.c_str());
        return false;
    }
    return true;
}

} // namespace QeltEngine
