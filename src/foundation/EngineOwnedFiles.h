#pragma once
#include <string>

namespace QeltEngine {

// The engine's own files and folders where a game keeps files of its own (the
// players' folder, the logs, the screenshots' folder, the console history):
// a game's file call by path that created, replaced or removed one would lose
// the players or the log at the next exit. The application names them once it
// knows its storage folder; every script call that writes, creates or
// removes a file by path asks here first.
namespace EngineOwnedFiles {

enum class Reach {
    // The name alone: the folder may hold the game's own files.
    Name,
    // The name and everything under it.
    NameAndContents,
};

// `path` absolute or relative to the working folder; `what` names it in the
// refusal row ("players' folder").
void reserve(const std::string& path, Reach reach, const std::string& what);
// Forgets every name (the application's end; tests).
void clear();

// True when `path` (absolute or relative to the working folder, links
// followed) is one of the names, or lies under one reserved with its
// contents; `what` then gets its description.
bool isReserved(const std::string& path, std::string* what = nullptr);

// isReserved, and then the Error row "<call>: refusing '<path>': it is the
// engine's own <what>."
bool refuse(const char* call, const std::string& path);

} // namespace EngineOwnedFiles
} // namespace QeltEngine
