#include "platform/os/DesktopCalls.h"
#include "foundation/Log.h"
#include "platform/os/Spawn.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace QeltEngine {

namespace fs = std::filesystem;

bool isNameInsideFolder(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false; // a drive letter
    std::string::size_type start = 0;
    while (start <= name.size()) {
        std::string::size_type end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (end - start == 2 && name.compare(start, 2, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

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
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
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

bool isInside(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue; // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

} // namespace

bool copyFileIntoFolder(const std::string& sourcePath, const std::string& folder,
                        const std::string& name, bool overwrite, const char* what) {
    if (!isNameInsideFolder(name)) {
        Log::writeError("%s: refusing to copy into '%s': not a file of the folder '%s'.", what,
                        name.c_str(), folder.c_str());
        return false;
    }
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec)) {
        Log::writeWarning("%s: the folder '%s' does not exist.", what, folder.c_str());
        return false;
    }
    const fs::path destination = root / name;
    // A symbolic link on the way must not lead out of the folder.
    const fs::path parent = fs::canonical(destination.parent_path(), ec);
    if (ec) {
        Log::writeWarning("%s: the folder of '%s' does not exist in '%s'.", what, name.c_str(),
                          folder.c_str());
        return false;
    }
    if (!isInside(parent, root)) {
        Log::writeError("%s: refusing to copy into '%s': not a file of the folder '%s'.", what,
                        name.c_str(), folder.c_str());
        return false;
    }
    const fs::path target = parent / destination.filename();
    if (!overwrite && fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        Log::writeWarning("%s: '%s' exists and is kept.", what, target.c_str());
        return false;
    }

    // O_NONBLOCK: a FIFO must not hang the game; only regular files are read.
    int source = open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (source < 0 || fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (source >= 0) close(source);
        Log::writeWarning("%s: '%s' is not a file that can be copied.", what, sourcePath.c_str());
        return false;
    }
    fcntl(source, F_SETFL, fcntl(source, F_GETFL) & ~O_NONBLOCK);

    std::string temporary = (parent / ("." + destination.filename().string() + ".XXXXXX")).string();
    int out = mkstemp(temporary.data());
    if (out < 0) {
        close(source);
        Log::writeWarning("%s: cannot write into '%s'.", what, parent.c_str());
        return false;
    }
    bool ok = copyData(source, out) && fchmod(out, 0644) == 0 && fsync(out) == 0;
    close(source);
    ok = (close(out) == 0) && ok;
    if (ok) {
        if (overwrite) {
            ok = std::rename(temporary.c_str(), target.c_str()) == 0;
        } else {
            // link() refuses an existing name, so a file that appeared
            // meanwhile is not replaced either.
            ok = link(temporary.c_str(), target.c_str()) == 0;
        }
    }
    if (!ok || !overwrite) unlink(temporary.c_str());
    if (!ok) {
        Log::writeWarning("%s: copying '%s' to '%s' failed.", what, sourcePath.c_str(),
                          target.c_str());
        return false;
    }
    return true;
}

} // namespace QeltEngine
