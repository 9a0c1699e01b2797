#pragma once
#include <string>
#include <vector>

namespace QeltEngine {

// Starts a program found on PATH with the given arguments, without a shell,
// and does not wait for it (it is reaped in the background). argv[0] is the
// program name. False when it could not be started.
bool spawnDetached(const std::vector<std::string>& argv);

// True for the URLs the engine lets the desktop open: http, https and file
// (scheme case-insensitive, at least one character after "scheme:").
bool isOpenableUrl(const std::string& url);

// Opens a URL with xdg-open, surrounding blanks and line breaks trimmed.
// Anything but an openable URL is refused
// (false), so content can't make the desktop run a program.
bool openUrl(const std::string& url);

// Opens a local file or folder with xdg-open. The path is made absolute so it
// can't be read as an option or a URL.
bool openLocalPath(const std::string& path);

} // namespace QeltEngine
