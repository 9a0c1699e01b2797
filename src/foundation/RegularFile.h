#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace QeltEngine {

// Files the engine reads are read only when they are regular files: a name
// that leads to a device (/dev/zero never ends), a FIFO (its open waits for
// a writer) or a folder would hang the game or exhaust its memory. The open
// never blocks, and the check is made on what was opened, not on the name.

// The largest file read whole into memory (a model, an animation, a sound
// kept in memory, a font, a string table, a shader): 256 MiB, far above any
// content this engine draws or plays, and still a size that loads.
constexpr uint64_t kMaxWholeFileBytes = 256ull * 1024 * 1024;

// Opens `path` for reading when it is a regular file (links followed) of at
// most `maxBytes` bytes. Null with `why` otherwise.
FILE* openRegularFile(const std::string& path, uint64_t maxBytes, std::string& why);

// The whole content of `path`, under the same rules. False with `why`.
bool readRegularFile(const std::string& path, uint64_t maxBytes, std::string& out, std::string& why);

} // namespace QeltEngine
