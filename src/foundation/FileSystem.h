#pragma once
#include <string>
#include <vector>

namespace QeltEngine {

// Path text helpers. Separators are "/" (a backslash is accepted too); folder
// paths end with "/". They never fail: an empty path gives empty results.

// Extension of the last element without its dot: "a/b.tar.gz" gives "gz".
std::string ExtractFileExtention(const std::string& path);
// Stem of the last element ("Data/Scripts/" gives "Scripts"); the whole
// element when the stem is empty (".hidden").
std::string ExtractFileName(const std::string& path);
// The path without its last element, ending with "/"; "" for a bare name.
std::string GetParentFolderPath(const std::string& path);
// Entry name inside the data package: one leading "/" dropped, then each
// "//" made "/" in one left-to-right pass.
std::string normalizePackagePath(const std::string& path);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// Creates every missing level; true when it created the last one.
bool createFolder(const std::string& path);
bool removeFile(const std::string& path);
std::string getAbsolutePath(const std::string& path);

// Entries of prefix + folder, relative to prefix: files as folder/name,
// subfolders as folder/name/. A missing folder gives a Warning row and an
// empty list; an empty path lists the root ("/") when folders are wanted.
std::vector<std::string> getFolderContents(const std::string& folder, const std::string& prefix,
                                           bool includeFolders, bool includeFiles);

// Whether a 5-byte file can be written in folder (the test file is removed).
bool isFolderWritable(const std::string& folder);

} // namespace QeltEngine
