#pragma once
#include "resources/XMLDocument.h"
#include <memory>

struct lua_State;

namespace QeltEngine {

// A player's settings. Plain values: changing one applies nothing; the
// profiles manager applies them when a profile becomes current.
class Preferences {
public:
    // The settings of a new profile: the application's default volumes,
    // fullscreen, not wide, the game's own cursor.
    Preferences();

    float getMusicVolume() const { return m_musicVolume; }
    // NaN and the infinities are refused with a Warning row (acceptFiniteLevel).
    void setMusicVolume(float volume) { setVolume(m_musicVolume, volume, "Preferences:setMusicVolume"); }
    float getSoundVolume() const { return m_soundVolume; }
    void setSoundVolume(float volume) { setVolume(m_soundVolume, volume, "Preferences:setSoundVolume"); }
    float getVoiceVolume() const { return m_voiceVolume; }
    void setVoiceVolume(float volume) { setVolume(m_voiceVolume, volume, "Preferences:setVoiceVolume"); }
    bool isFullScreen() const { return m_fullScreen; }
    void setFullScreen(bool on) { m_fullScreen = on; }
    bool isWidescreen() const { return m_widescreen; }
    void setWidescreen(bool on) { m_widescreen = on; }
    bool isShowCustomCursor() const { return m_showCustomCursor; }
    void setShowCustomCursor(bool on) { m_showCustomCursor = on; }

    // Writes the "Preferences" element into the "Data" children of a state
    // document's root.
    void save(const std::shared_ptr<XMLDocument::XMLElement>& root) const;
    // Reads it back; a missing or unreadable value keeps the field as it was,
    // and so does a stored volume that is NaN or infinite, with a Warning row.
    void load(const XMLDocument& document);

    static std::string formatVolume(float volume);

    static void registerLua(lua_State* L);

private:
    static void setVolume(float& field, float volume, const char* call);

    float m_musicVolume;
    float m_soundVolume;
    float m_voiceVolume;
    bool m_fullScreen = true;
    bool m_widescreen = false;
    bool m_showCustomCursor = true;
};

} // namespace QeltEngine
