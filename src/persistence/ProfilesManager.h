#pragma once
#include <memory>
#include "foundation/Singleton.h"
#include "resources/XMLDocument.h"
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class GameState;
class Preferences;
class Profile;

// The players' profiles: the list with the current one in "users.xml" and one
// state file per profile ("<name>_state.xml"), both in the storage folder's
// "data/" and both checksummed. Loads in its constructor, saves in its
// destructor.
class ProfilesManager : public Singleton<ProfilesManager> {
public:
    using Profiles = std::vector<Profile*>;

    // Reads the profile files; leaves the last load result.
    void load();
    // Writes the state files and then "users.xml". False when any file could
    // not be written (the old files then stay as they were).
    bool save();

    Profiles& getProfiles() { return m_profiles; }
    // ASCII letters compare without case.
    Profile* getProfile(const std::string& name) const;
    // Null when the name is taken or can't be a file name.
    Profile* addProfile(const std::string& name);
    // Exact name only.
    bool deleteProfile(const std::string& name);
    Profile* getCurrentProfile() const { return m_current; }
    void setCurrentProfile(Profile* profile);
    // Whether `profile` is one of the listed profiles (which the manager owns).
    bool ownsProfile(const Profile* profile) const;
    // Whether it is the game state of a listed profile.
    bool ownsGameState(const GameState* state) const;

    std::string getLastProfilesLoadResult() const { return m_lastLoadResult; }
    void resetLastProfilesLoadResult() { m_lastLoadResult.clear(); }

    void applyPreferences(const Preferences& preferences);
    bool isCorrupted(const XMLDocument& document, const std::string& elementName) const;
    void clearProfiles();

    const std::string& getDataFolder() const { return m_dataFolder; }
    const std::string& getUsersFile() const { return m_usersFile; }
    std::string getStateFilePath(const std::string& name) const;

    // The checksum stored in the player files: a hash of the element's text
    // at the empty indent.
    static uint32_t computeChecksum(const std::string& text);
    static uint32_t computeChecksum(const XMLDocument::XMLElement& element);
    // A name that stays a plain file name inside "data/": no path separator,
    // no "..", no control character, and short enough for the file system.
    static bool isValidProfileName(const std::string& name);

    static void registerLua(lua_State* L);

protected:
    ProfilesManager();
    ~ProfilesManager() override;

private:
    void refreshFromRunningProgram(Preferences& preferences);
    bool saveStateFile(Profile& profile);
    bool saveProfilesList();
    void removeStaleSaves();
    void setAsideCorrupted(const std::string& path);

    std::string m_dataFolder;
    std::string m_usersFile;
    std::string m_lastLoadResult;
    Profiles m_profiles;
    // Deleted profiles live on, detached, until the manager goes: scripts
    // may still hold them, their game state or their preferences.
    std::vector<std::unique_ptr<Profile>> m_retired;
    Profile* m_current = nullptr;
};

} // namespace QeltEngine
