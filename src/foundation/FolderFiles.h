#pragma once
#include <functional>
#include <string>

namespace QeltEngine {

// Names that scripts give for files of one folder (the storage folder, a
// user folder). Such names may come from what players type, and the folder
// may hold links planted by anyone, so a name is held to what ends inside
// the folder after every link. Every check of such a name goes through here.

// What the name is resolved for.
enum class FolderFileUse {
    // Read: the file itself, after every link, must lie inside the folder
    // (a missing file is resolved as for Replace; opening it then fails).
    Read,
    // Written (by replacing it whole) or removed: the name's folder, after
    // every link, must lie inside. A link at the name itself is what is
    // replaced or removed, never what it points to.
    Replace,
};

// The text rules alone: not empty, no control character (a name is written
// into log rows), not absolute, no ".." element. Backslashes and colons are
// plain characters here. False with `why` when the name is refused.
bool checkFolderFileName(const std::string& name, std::string& why);

// `folder` (an existing folder, links allowed) joined with `name`, resolved
// for `use`: `path` is the absolute path to use. False with `why` when the
// name is refused, leads out of the folder or its folder does not exist.
bool resolveFolderFile(const std::string& folder, const std::string& name, FolderFileUse use,
                       std::string& path, std::string& why);

// A name as a log row may show it: control characters and backslashes are
// escaped (\n, \x1b, \\ ...), so a name never starts a row of its own.
std::string printableName(const std::string& name);

// Replaces the file at `path` through a temporary file of the same folder:
// `write` writes the temporary path (a short name of its own, so any name
// the system allows for `path` works), which is then renamed over `path`.
// A link at `path` is replaced, never followed; a failed write leaves the
// old file and no temporary. False with `why` on any failure.
bool replaceFileThroughTemporary(const std::string& path, const std::function<bool(const std::string&)>& write,
                                 std::string& why);

} // namespace QeltEngine
