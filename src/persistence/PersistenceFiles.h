#pragma once
#include <string>
#include <vector>

namespace QeltEngine {
namespace persistence {

// The files (not folders) directly in `folder`, each as folder + name.
std::vector<std::string> listFiles(const std::string& folder);

// True when the file is gone afterwards (a missing file is no error, nor is
// a folder on its path that is a file, under which no file can be).
bool removeFileIfExists(const std::string& path);
// Moves a file into `folder` (created as needed), replacing a file of the
// same name there. False with an Error row when it can't be moved.
bool moveFileInto(const std::string& path, const std::string& folder);

// Makes sure `folder` (ending with "/") can be a folder: something else in
// its place (a file, a dangling link) is renamed to a free name beside it,
// "<folder>.moved", "<folder>.moved-2"..., with a Warning row naming both;
// nothing is deleted. False with an Error row when it could not be moved.
bool moveAsideFromFolderName(const std::string& folder);

} // namespace persistence
} // namespace QeltEngine
