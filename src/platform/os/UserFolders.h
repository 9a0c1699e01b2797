#pragma once
#include <string>

namespace QeltEngine {

// The special folders of the engine's storage rules, by their historic ids.
enum SpecialFolderId {
    kFolderDocuments = 5,
    kFolderMusic = 13,
    kFolderRoamingData = 26,   // $XDG_DATA_HOME, else ~/.local/share
    kFolderLocalData = 28,     // $XDG_STATE_HOME, else ~/.local/state
    kFolderCommonData = 35,    // /var/lib
    kFolderPictures = 39,
};

// The folder's path without a final "/", created when missing if create is
// set; "" when there is no such folder (or it can't be created).
std::string getSpecialFolderPath(int folderId, bool create);

// Replaces where a folder id points (an empty path removes the
// replacement). For tests: the machine-wide folder is writable for root.
void setSpecialFolderOverride(int folderId, const std::string& path);

// The user's home folder ($HOME, else the password database); "" if none.
std::string getHomeFolder();

// The special folder + "/" + subPath, each level of subPath created; ends
// with "/". "" when there is no such folder.
std::string createSpecialFolderPath(int folderId, const std::string& subPath);

// The first writable of the roaming, common and local data folders with
// subPath under it; else fallback unchanged.
std::string findWritableStorageFolder(const std::string& subPath, const std::string& fallback);

} // namespace QeltEngine
