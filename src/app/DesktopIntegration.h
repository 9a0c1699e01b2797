#pragma once
#include <string>

struct lua_State;

namespace QeltEngine {

// Lua globals through which the game hands its extras to the player's
// desktop: a picture as the wallpaper, a screensaver, and copies into the
// user's Documents, Music and Pictures folders.

// Which of the two pictures suits a screen of that aspect (width / height):
// the wide one when the aspect is at least as close to 16:10 as to 4:3.
bool isWidePictureBetter(float aspect);

// Converts the better-fitting picture (resource paths) to a BMP file in the
// wallpaper folder and makes it the desktop wallpaper. True when the desktop
// accepted it.
bool setSystemWallpaper(const std::string& picture4x3, const std::string& pictureWide);

// Installers and screensaver files are not run nor selected on this system:
// a Warning row says which was asked for.
void setSystemScreensaver(const std::string& path);

// The user's Documents folder (created when missing) followed by "/" when it
// is writable, else the storage folder.
std::string getWallpaperFolder();

// Decodes the resource (JPEG, or PNG) and writes it as a 24-bit BMP file.
bool writeImageResourceAsBmp(const std::string& resourcePath, const std::string& bmpPath);

// Copies resource root + source (the loose file; the data package is not
// consulted) into the special folder as `destination`, replacing it.
void copyIntoSpecialFolder(const std::string& source, const std::string& destination, int folderId);
// Copies storage path + source into the special folder as `destination`.
void copySavedIntoSpecialFolder(int folderId, const std::string& source, const std::string& destination);

void registerDesktopIntegrationLua(lua_State* L);

} // namespace QeltEngine
