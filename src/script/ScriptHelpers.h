#pragma once
#include <string>

namespace QeltEngine {

// Global script helpers for files in the storage folder.

// Removes storage path + name. A missing file is no error; a file that cannot
// be removed raises std::filesystem::filesystem_error (a Lua error in the
// calling script). Names that would leave the storage folder are refused
// with an Error row.
void deleteSavedFile(const std::string& name);

// Whether name stays inside the folder it is appended to: not empty, not
// absolute, no ".." element, no NUL byte.
bool isSafeSavedFileName(const std::string& name);

} // namespace QeltEngine
