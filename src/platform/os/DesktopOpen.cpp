/*
 * Opens URLs and local paths on the desktop by starting xdg-open through spawnQuiet, never waiting
 * for it. openUrl trims the text and lets isOpenableUrl accept only http, https and file URLs;
 * openLocalPath makes the path absolute. Both then hand the argument list to spawnDetached, which
 * reaps the child on a detached thread so it does not linger as a zombie.
 */
#include "platform/os/DesktopOpen.h"
#include "platform/os/Spawn.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace QeltEngine {

bool spawnDetached(const std::vector<std::string>& argv) {
    const pid_t pid = spawnQuiet(argv);
    if (pid < 0) return false;

    // The thread captures only the pid; waitpid is retried while a signal interrupts it, and any
    // other failure ends the thread.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

bool isOpenableUrl(const std::string& url) {
    std::size_t colon = url.find(':');
    // "http:" alone fails here: the colon is at 4 and the size is 5, so nothing follows the
    // scheme.
    if (colon == std::string::npos || colon + 1 >= url.size()) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https" && scheme != "file") return false;
    // A control byte anywhere, including a line break left inside the URL, refuses it.
    for (char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return true;
}

bool openUrl(const std::string& text) {
    // URLs come from data files, which usually end with a line break.
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return false;
    std::string url = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (!isOpenableUrl(url)) return false;
    return spawnDetached({"xdg-open", url});
}

bool openLocalPath(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return false;
    return spawnDetached({"xdg-open", absolute.string()});
}

} // namespace QeltEngine
