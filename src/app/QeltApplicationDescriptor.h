#pragma once
#include <string>

struct lua_State;

namespace QeltEngine {

// The engine's settings record: filled by the program entry before the
// application exists, then copied into the application for the whole run.
// There is no configuration file of the engine's own.
struct QeltApplicationDescriptor {
    std::string title = "Qelt Application";
    std::string storageName;
    unsigned int extendedWidth = 0;
    unsigned int extendedHeight = 0;
    bool defaultFullscreen = false;
    bool defaultWidescreen = true;
    float defaultMusicVolume = 0.5f;
    float defaultSoundVolume = 0.5f;
    float defaultVoiceVolume = 0.5f;
    bool singleInstance = true;
    bool consoleEnabled = false;
    int baseWidth = 0;
    int baseHeight = 0;
    bool worldOriginAtBaseRect = false;
    bool optionsMenuButtonEnabled = true;
    bool optionsSoundVolumeEnabled = true;
    bool optionsMusicVolumeEnabled = true;
    bool optionsFullScreenEnabled = true;
    bool optionsWideScreenEnabled = true;
    bool optionsUseCustomCursorEnabled = true;
    bool externalLinksEnabled = true;
    bool forceCustomCursor = false;
    bool extraContent = true;
    bool disableScreensaverWindowed = true;
    bool allowScreenshots = false;
    std::string logFolder;
    bool logEnabled = true;
    bool checkGLErrors = false;
    bool verticalSync = false;
    bool doubleBuffer = true;
    bool useShaders = false;
    unsigned int maxFrameRate = 0;
    unsigned char minAlphaTestedValue = 1;
    // The profile the profiles manager creates when none exists after loading;
    // empty means none is created.
    std::string defaultProfileName;

    // Lua class "QeltApplicationDescriptor": the options switches, read only.
    static void registerLua(lua_State* L);
};

} // namespace QeltEngine
