#pragma once
#include <string>
#include <vector>

namespace QeltEngine {

// The desktop side of handing the game's extras to the player: wallpaper,
// screensaver and copies into the user's folders. Programs are started
// without a shell with fixed argument lists, never elevated.

// The full path of an executable file called `program` in one of PATH's
// absolute folders, or "" when there is none.
std::string findProgramOnPath(const std::string& program);

// Runs argv (argv[0] looked up on PATH) without a shell, its input and
// output on /dev/null, and waits at most timeoutMs for it (a program still
// running then is killed). True when it ran and exited with status 0.
bool runProgramAndWait(const std::vector<std::string>& argv, int timeoutMs);

// "file://" URI of an absolute path, every byte outside the unreserved set
// and "/" percent-encoded.
std::string fileUriOfPath(const std::string& absolutePath);

// Makes the picture at absolutePath the desktop wallpaper through gsettings
// (light and dark variants). Without gsettings a Warning row and false; false
// too when gsettings refused the picture key.
bool setDesktopWallpaper(const std::string& absolutePath);

// Screensavers are not installed nor selected here: a Warning row naming the
// file, and false. Nothing is run.
bool selectDesktopScreensaver(const std::string& path, bool isInstaller);

// Copies sourcePath (a regular file) to folder + "/" + name. The name must
// end inside the folder (resolveFolderFile, FolderFileUse::Replace); a refused
// name gives an Error row naming `what`. The data goes into a temporary file of
// the target folder first and is renamed over the destination only once complete,
// so a failed copy leaves neither a partial file nor a changed destination.
// An existing destination is replaced only when `overwrite` is set. A failure
// gives a Warning row. True when the destination holds the copy.
bool copyFileIntoFolder(const std::string& sourcePath, const std::string& folder,
                        const std::string& name, bool overwrite, const char* what);

} // namespace QeltEngine
