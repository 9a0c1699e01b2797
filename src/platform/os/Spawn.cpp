/*
 * Starts a child process through posix_spawn with standard input and output on /dev/null; standard
 * error and the environment are inherited from this process.
 */
#include "platform/os/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace QeltEngine {

pid_t spawnQuiet(const std::vector<std::string>& argv, const std::string& program) {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The cast only fits posix_spawn's parameter type; the strings must outlive the call, which
    // argv does here.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // An empty program means PATH is searched for args[0]; otherwise program is the file run and
    // argv[0] is only the name the child sees.
    const int rc = program.empty()
                       ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                       : posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno, so any nonzero rc becomes -1.
    return rc == 0 ? pid : -1;
}

} // namespace QeltEngine
