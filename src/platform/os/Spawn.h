#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace QeltEngine {

// Starts argv without a shell, its input and output on /dev/null: the child
// must not read our input nor write into our standard output, which carries
// the log rows. `program` is the file run (argv[0] looked up on PATH when it
// is empty). The child's id, or -1 when it did not start.
pid_t spawnQuiet(const std::vector<std::string>& argv, const std::string& program = "");

} // namespace QeltEngine
