#pragma once
#include <string>

namespace QeltEngine {

// Replaces `path` with `text` so that a crash or a full disk mid-write never
// leaves a truncated file: the text goes to a temporary file in the same
// folder, is flushed to disk, and is renamed over `path`. Missing folders are
// created. False with an Error row when any step fails; the old file is then
// untouched and the temporary file removed.
bool writeFileAtomically(const std::string& path, const std::string& text);

} // namespace QeltEngine
