/*
 * Holds one player's three volumes and three display flags, and moves them to and from the
 * "Preferences" element inside the "Data" children of a state document. The constructor takes the
 * volumes from the profiles environment, and volume setters go through acceptFiniteLevel. save
 * rewrites existing field elements in place when any "Data" already holds a "Preferences";
 * otherwise it appends a complete new one. load reads fields back strictly and leaves a field as
 * it was when its text does not parse, so save and load must keep the same names and the "0"/"1"
 * flag form.
 */
#include "persistence/Preferences.h"
#include "persistence/ProfilesEnvironment.h"
#include "audio/FiniteLevel.h"
#include "foundation/Log.h"
#include <charconv>
#include <cmath>
#include <cstdio>

namespace QeltEngine {

namespace {

const char* const kPreferences = "Preferences";
const char* const kData = "Data";
const char* const kMusicVolume = "MusicVolume";
const char* const kSoundVolume = "SoundVolume";
const char* const kVoiceVolume = "VoiceVolume";
const char* const kFullscreen = "Fullscreen";
// The stored files have always spelled it this way.
const char* const kWidescreen = "Widescreem";
const char* const kCustomCursor = "CustomCursor";

// Produces exactly the two texts that parseFlag accepts.
const char* flag(bool on) { return on ? "1" : "0"; }

// The whole text must be consumed: "0.75" gives 0.75, but "0.75x", " 0.75" and "" fail, and `out`
// is left unchanged. from_chars also accepts "inf" and "nan", which parseVolume checks for next.
bool parseFloat(const std::string& text, float& out) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end) return false;
    out = value;
    return true;
}

// A stored volume that is no number (inf, nan: written by an earlier version
// that took them) keeps the field, the default for a player just loaded:
// applied, it would make every later start play NaN samples. A number past
// the float range does not convert and is kept out as well.
void parseVolume(const std::string& name, const std::string& text, float& out) {
    float value = 0.0f;
    if (!parseFloat(text, value)) return;
    if (!std::isfinite(value)) {
        // The message shows `out`, the value that stays in force, not the rejected text's value.
        Log::writeWarning("Preferences: the stored %s '%s' is no volume; %s is kept.", name.c_str(), text.c_str(),
                          Preferences::formatVolume(out).c_str());
        return;
    }
    out = value;
}

// Only the exact texts "0" and "1" are accepted; "true", " 1" or "" leave the flag unchanged.
bool parseFlag(const std::string& text, bool& out) {
    if (text == "0") out = false;
    else if (text == "1") out = true;
    else return false;
    return true;
}

} // namespace

Preferences::Preferences() {
    // With no host environment installed, each volume starts at 0.5.
    persistence::environment().getDefaultVolumes(m_musicVolume, m_soundVolume, m_voiceVolume);
}

void Preferences::setVolume(float& field, float volume, const char* call) {
    // A rejected value leaves the field unchanged; `call` names the setter in the Warning row.
    if (acceptFiniteLevel(call, volume)) field = volume;
}

std::string Preferences::formatVolume(float volume) {
    char text[64];
    // Nine significant digits are enough for a float to read back unchanged: 0.1f is written as
    // "0.100000001".
    std::snprintf(text, sizeof text, "%.*g", 9, static_cast<double>(volume));
    return text;
}

void Preferences::save(const std::shared_ptr<XMLDocument::XMLElement>& root) const {
    using Element = XMLDocument::XMLElement;
    const std::pair<const char*, std::string> fields[] = {
        {kMusicVolume, formatVolume(m_musicVolume)},
        {kSoundVolume, formatVolume(m_soundVolume)},
        {kVoiceVolume, formatVolume(m_voiceVolume)},
        {kFullscreen, flag(m_fullScreen)},
        {kWidescreen, flag(m_widescreen)},
        {kCustomCursor, flag(m_showCustomCursor)},
    };

    // Set once any "Data" holds a "Preferences"; after that nothing new is appended anywhere, not
    // even to other "Data" children that lack one.
    bool found = false;
    for (const auto& data : root->elementList()) {
        if (data->GetName() != kData) continue;
        for (const auto& preferences : data->elementList()) {
            if (preferences->GetName() != kPreferences) continue;
            found = true;
            // Only field elements that already exist are updated; a field missing from a stored
            // element is not added here.
            for (const auto& child : preferences->elementList())
                for (const auto& field : fields)
                    if (child->GetName() == field.first) child->SetValue(field.second);
            break;
        }
    }
    if (found) return;

    // Reached only when no "Preferences" exists. A new one is appended to every "Data" child; a
    // root with no "Data" child gets nothing.
    for (const auto& data : root->elementList()) {
        if (data->GetName() != kData) continue;
        auto preferences = std::make_shared<Element>(kPreferences);
        for (const auto& field : fields) {
            auto child = std::make_shared<Element>(field.first);
            child->SetValue(field.second);
            preferences->AddElement(child);
        }
        data->AddElement(preferences);
    }
}

void Preferences::load(const XMLDocument& document) {
    // Each "Data" child is read in turn, so a field in a later one overrides the same field read
    // earlier.
    for (const auto& data : document.GetRoot()->elementList()) {
        if (data->GetName() != kData) continue;
        for (const auto& preferences : data->elementList()) {
            if (preferences->GetName() != kPreferences) continue;
            for (const auto& child : preferences->elementList()) {
                const std::string& name = child->GetName();
                const std::string& text = child->GetValue();
                if (name == kMusicVolume) parseVolume(name, text, m_musicVolume);
                else if (name == kSoundVolume) parseVolume(name, text, m_soundVolume);
                else if (name == kVoiceVolume) parseVolume(name, text, m_voiceVolume);
                else if (name == kFullscreen) parseFlag(text, m_fullScreen);
                else if (name == kWidescreen) parseFlag(text, m_widescreen);
                else if (name == kCustomCursor) parseFlag(text, m_showCustomCursor);
            }
            // Only the first "Preferences" in each "Data" is read.
            break;
        }
    }
}

} // namespace QeltEngine
