#pragma once
#include "foundation/Notification.h"

namespace QeltEngine {

// Names under which the preferences are stored. "Widescreem" is what the
// saved files have always said; keep it.
constexpr const char kPrefMusicVolume[] = "MusicVolume";
constexpr const char kPrefSoundVolume[] = "SoundVolume";
constexpr const char kPrefVoiceVolume[] = "VoiceVolume";
constexpr const char kPrefFullscreen[] = "Fullscreen";
constexpr const char kPrefWidescreen[] = "Widescreem";
constexpr const char kPrefCustomCursor[] = "CustomCursor";
constexpr const char kPrefPreferences[] = "Preferences";
constexpr const char kPrefData[] = "Data";

// Tag of the game-state methods called without one (Lua DEFAULT_TAG_NAME).
constexpr const char kDefaultTagName[] = "Default";

// Special keys of the on-screen keyboard.
constexpr const char kKeyShift[] = "shift";
constexpr const char kKeyTab[] = "tab";
constexpr const char kKeyDelete[] = "<del";
constexpr const char kKeySpace[] = "space";
constexpr const char kKeyEnter[] = "enter";

// What the debug console's empty command line shows.
constexpr const char kConsolePrompt[] = "/>";

} // namespace QeltEngine
