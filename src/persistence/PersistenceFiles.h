#pragma once
#include <string>
#include <vector>

namespace QeltEngine {

class DataStream;

namespace persistence {

// Replaces `path` with `text` so that a crash or a full disk mid-write never
// leaves a truncated file: the text goes to a temporary file in the same
// folder, is flushed to disk, and is renamed over `path`. Missing folders are
// created. False with an Error row when any step fails; the old file is then
// untouched and the temporary file removed.
bool writeFileAtomically(const std::string& path, const std::string& text);

// A retained stream for a resource path (resource root, localised variant,
// data package), or null.
DataStream* openResource(const std::string& path);

// The files (not folders) directly in `folder`, each as folder + name.
std::vector<std::string> listFiles(const std::string& folder);

// True when the file is gone afterwards (a missing file is no error).
bool removeFileIfExists(const std::string& path);
// Moves a file into `folder` (created as needed), replacing a file of the
// same name there. False with an Error row when it can't be moved.
bool moveFileInto(const std::string& path, const std::string& folder);

} // namespace persistence
} // namespace QeltEngine
