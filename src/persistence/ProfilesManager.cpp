#include "persistence/ProfilesManager.h"
#include "foundation/Log.h"
#include "persistence/PersistenceFiles.h"
#include "persistence/Profile.h"
#include "persistence/ProfilesEnvironment.h"
#include <filesystem>
#include <algorithm>
#include <climits>

namespace QeltEngine {

namespace {

const char* const kCorruptedFolder = "corrupted/";
const char* const kStateFileSuffix = "_state.xml";
// Longest file name the usual Linux file systems hold.
const size_t kMaxFileName = 255;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// The stored checksum: plain decimal digits of an unsigned 64-bit number.
bool parseStoredChecksum(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

std::shared_ptr<XMLDocument::XMLElement> lastChildNamed(const XMLDocument::XMLElement& parent,
                                                        const std::string& name) {
    std::shared_ptr<XMLDocument::XMLElement> found;
    for (const auto& child : parent.elementList())
        if (child->GetName() == name) found = child;
    return found;
}

} // namespace

ProfilesManager::ProfilesManager()
    : m_dataFolder(persistence::environment().getStoragePath() + "data/"),
      m_usersFile(m_dataFolder + "users.xml") {
    removeStaleSaves();
    load();
}

ProfilesManager::~ProfilesManager() {
    save();
    clearProfiles();
    Log::writeInfo("ProfilesManager destroyed.");
}

uint32_t ProfilesManager::computeChecksum(const std::string& text) {
    // hash_combine over the characters as signed bytes, in 32-bit arithmetic:
    // the stored files carry exactly these numbers.
    uint32_t hash = 0;
    for (char c : text) {
        uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        hash ^= value + 0x9E3779B9u + (hash << 6) + (hash >> 2);
    }
    return hash;
}

uint32_t ProfilesManager::computeChecksum(const XMLDocument::XMLElement& element) {
    return computeChecksum(element.GetString(""));
}

bool ProfilesManager::isValidProfileName(const std::string& name) {
    if (name.size() + std::char_traits<char>::length(kStateFileSuffix) > kMaxFileName) return false;
    if (name.find("..") != std::string::npos) return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

std::string ProfilesManager::getStateFilePath(const std::string& name) const {
    return m_dataFolder + name + kStateFileSuffix;
}

bool ProfilesManager::isCorrupted(const XMLDocument& document, const std::string& elementName) const {
    const int errorId = document.GetErrorId();
    if (errorId != 0 && errorId != 2) return true;

    const XMLDocument::XMLElement& root = *document.GetRoot();
    uint64_t stored = 0;
    for (const auto& child : root.elementList()) {
        if (child->GetName() != "Checksum") continue;
        auto value = child->FindAttribute("Value");
        if (!value) continue;
        // A value that is not a plain number can't match anything.
        if (!parseStoredChecksum(value->value, stored)) return true;
        break;
    }

    // A missing element is checked as the empty text, whose checksum is 0.
    auto checked = lastChildNamed(root, elementName);
    uint32_t actual = checked ? computeChecksum(*checked) : computeChecksum(std::string());
    if (stored == static_cast<uint64_t>(actual)) return false;
    // Files of earlier versions carry the checksum of their escaped text.
    if (!checked) return true;
    const std::string legacy = checked->GetEscapedString("", XMLDocument::XMLElement::Escaping::kLegacy);
    return legacy == checked->GetString("") || stored != static_cast<uint64_t>(computeChecksum(legacy));
}

void ProfilesManager::setAsideCorrupted(const std::string& path) {
    // The file leaves the data folder as the format demands, but into a
    // subfolder rather than away for good: a player's data is never lost to
    // a damaged byte.
    if (!persistence::moveFileInto(path, m_dataFolder + kCorruptedFolder))
        persistence::removeFileIfExists(path);
}

void ProfilesManager::load() {
    XMLDocument users("Players");
    users.Load(m_usersFile);
    m_lastLoadResult.clear();

    do {
        if (users.GetErrorId() == 2) break; // the first start

        if (isCorrupted(users, "Profiles")) {
            m_lastLoadResult = "profiles list corrupted";
            for (const std::string& file : persistence::listFiles(m_dataFolder))
                setAsideCorrupted(file);
            break;
        }

        clearProfiles();
        auto list = lastChildNamed(*users.GetRoot(), "Profiles");
        if (!list) {
            m_lastLoadResult = "profiles list corrupted";
            break;
        }

        // Files of earlier versions may name "" as the current player (such a
        // name was taken then): it is made current again like any other.
        std::string wantedCurrent;
        bool wantsCurrent = false;
        if (auto attribute = list->FindAttribute("CurrentPlayer")) {
            wantedCurrent = attribute->value;
            wantsCurrent = true;
        }

        for (const auto& player : list->elementList()) {
            if (player->GetName() != "Player") continue;
            auto nameAttribute = player->FindAttribute("Name");
            if (!nameAttribute) continue;
            const std::string name = nameAttribute->value;

            bool corrupted = true;
            std::unique_ptr<XMLDocument> state;
            // A name that would leave the data folder is never used as a path.
            const bool usable = isValidProfileName(name);
            if (usable) {
                state.reset(new XMLDocument("GameState"));
                state->Load(getStateFilePath(name));
                corrupted = state->GetErrorId() == 2 || isCorrupted(*state, "Data");
            }

            if (corrupted) {
                Log::writeError("Player %s is corrupted.", name.c_str());
                if (wantsCurrent && wantedCurrent == name) wantsCurrent = false;
                m_lastLoadResult = "profile corrupted:" + name;
                // A missing file has nothing to set aside.
                if (usable && state->GetErrorId() != 2) setAsideCorrupted(getStateFilePath(name));
                continue;
            }

            Profile* profile = new Profile(name, getStateFilePath(name));
            profile->preferences.load(*state);
            m_profiles.push_back(profile);
        }

        if (wantsCurrent) {
            m_current = getProfile(wantedCurrent);
            if (m_current) applyPreferences(m_current->preferences);
        }
    } while (false);

    if (!m_current) {
        Preferences defaults;
        applyPreferences(defaults);
        const std::string defaultName = persistence::environment().getDefaultProfileName();
        if (m_profiles.empty() && !defaultName.empty()) {
            if (Profile* profile = addProfile(defaultName)) {
                m_current = profile;
                applyPreferences(profile->preferences);
            }
        }
    }
}

void ProfilesManager::refreshFromRunningProgram(Preferences& preferences) {
    persistence::ProfilesEnvironment& environment = persistence::environment();
    float music, sound, voice;
    if (environment.getRunningVolumes(music, sound, voice)) {
        preferences.setMusicVolume(music);
        preferences.setSoundVolume(sound);
        preferences.setVoiceVolume(voice);
    }
    bool fullscreen, widescreen;
    if (environment.getRequestedScreenModes(fullscreen, widescreen)) {
        preferences.setFullScreen(fullscreen);
        preferences.setWidescreen(widescreen);
    }
}

bool ProfilesManager::saveStateFile(Profile& profile) {
    XMLDocument document("GameState");
    auto root = document.GetRoot();
    profile.gameState.saveToElement(root);
    profile.preferences.save(root);
    auto checksum = std::make_shared<XMLDocument::XMLElement>("Checksum");
    for (const auto& child : root->elementList())
        if (child->GetName() == "Data")
            checksum->AddAttribute("Value", std::to_string(computeChecksum(*child)));
    root->AddElement(checksum);
    return document.Save(profile.gameState.getPath());
}

// A save killed before its rename leaves its temporary file behind: in the
// data folder (player files) and in the storage root above it (the console
// history). Nothing else writes in either while the game starts.
void ProfilesManager::removeStaleSaves() {
    const std::string storageRoot = m_dataFolder.substr(0, m_dataFolder.size() - std::string("data/").size());
    for (const std::string& folder : {m_dataFolder, storageRoot}) {
        if (folder.empty()) continue;
        for (const std::string& file : persistence::listFiles(folder)) {
            const size_t slash = file.find_last_of('/');
            if (file.compare(slash + 1, 8, ".saving-") == 0) persistence::removeFileIfExists(file);
        }
    }
}

bool ProfilesManager::save() {
    if (m_current) refreshFromRunningProgram(m_current->preferences);
    // A file of the game's own (or of anything else) where the players'
    // folder belongs would make every save fail and the players be lost: it
    // goes aside, kept, and the players are saved where they always are.
    persistence::moveAsideFromFolderName(m_dataFolder);
    // Every listed profile gets its state file, not only the current one: a
    // profile without one would be dropped as corrupted at the next start.
    // They go first, so the list never names a profile whose file was not
    // written yet.
    bool saved = true;
    for (Profile* profile : m_profiles)
        saved = saveStateFile(*profile) && saved;
    if (m_current && std::find(m_profiles.begin(), m_profiles.end(), m_current) == m_profiles.end())
        saved = saveStateFile(*m_current) && saved;
    return saveProfilesList() && saved;
}

bool ProfilesManager::saveProfilesList() {
    XMLDocument users("Players");
    auto root = users.GetRoot();
    auto list = std::make_shared<XMLDocument::XMLElement>("Profiles");
    auto checksum = std::make_shared<XMLDocument::XMLElement>("Checksum");
    root->AddElement(list);
    root->AddElement(checksum);

    if (m_current) list->AddAttribute("CurrentPlayer", m_current->name);
    for (Profile* profile : m_profiles) {
        auto player = std::make_shared<XMLDocument::XMLElement>("Player");
        player->AddAttribute("Name", profile->name);
        list->AddElement(player);
    }

    checksum->AddAttribute("Value", std::to_string(computeChecksum(*list)));
    return users.Save(m_usersFile);
}

Profile* ProfilesManager::getProfile(const std::string& name) const {
    for (Profile* profile : m_profiles)
        if (equalsIgnoringAsciiCase(profile->name, name)) return profile;
    return nullptr;
}

Profile* ProfilesManager::addProfile(const std::string& name) {
    if (Profile* taken = getProfile(name)) {
        Log::writeWarning("ProfilesManager: \"%s\" can't be a profile name: the profile \"%s\" has it.",
                          name.c_str(), taken->name.c_str());
        return nullptr;
    }
    // An empty name (Enter in an empty name field) is refused here only: the
    // load still takes a player of that name from an earlier version's file.
    if (name.empty() || !isValidProfileName(name)) {
        Log::writeWarning("ProfilesManager: \"%s\" can't be a profile name.", name.c_str());
        return nullptr;
    }
    const std::string path = getStateFilePath(name);
    persistence::removeFileIfExists(path);
    Profile* profile = new Profile(name, path);
    refreshFromRunningProgram(profile->preferences);
    m_profiles.push_back(profile);
    return profile;
}

bool ProfilesManager::deleteProfile(const std::string& name) {
    auto it = std::find_if(m_profiles.begin(), m_profiles.end(),
                           [&](Profile* profile) { return profile->name == name; });
    if (it == m_profiles.end()) return false;
    Profile* profile = *it;
    if (profile == m_current) m_current = nullptr;
    m_profiles.erase(it);
    // Kept alive for scripts that hold it, but its game state no longer
    // names the file: a save through it can't bring the file back.
    profile->gameState.detachFromFile();
    m_retired.emplace_back(profile);
    if (!m_current && !m_profiles.empty()) {
        m_current = m_profiles.back();
        applyPreferences(m_current->preferences);
    }
    // The list stops naming the profile before its file goes: a stop between
    // the two must not leave a listed profile without its file, which the
    // next start would report as corrupted.
    const std::string path = getStateFilePath(name);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        save();
        persistence::removeFileIfExists(path);
    }
    return true;
}

void ProfilesManager::setCurrentProfile(Profile* profile) {
    m_current = profile;
    if (profile) applyPreferences(profile->preferences);
}

bool ProfilesManager::ownsGameState(const GameState* state) const {
    for (const Profile* profile : m_profiles)
        if (&profile->gameState == state) return true;
    return false;
}

bool ProfilesManager::ownsProfile(const Profile* profile) const {
    return profile && std::find(m_profiles.begin(), m_profiles.end(), profile) != m_profiles.end();
}

void ProfilesManager::applyPreferences(const Preferences& preferences) {
    persistence::ProfilesEnvironment& environment = persistence::environment();
    environment.applyVolumes(preferences.getMusicVolume(), preferences.getSoundVolume(),
                             preferences.getVoiceVolume());
    environment.applySystemCursorVisible(!preferences.isShowCustomCursor());
    environment.applyScreenModes(preferences.isFullScreen(), preferences.isWidescreen());
}

void ProfilesManager::clearProfiles() {
    // The current profile keeps its place unless it was one of these: a
    // pointer to a deleted profile would be used by the next save.
    if (std::find(m_profiles.begin(), m_profiles.end(), m_current) != m_profiles.end())
        m_current = nullptr;
    for (Profile* profile : m_profiles) delete profile;
    m_profiles.clear();
}

} // namespace QeltEngine
