#pragma once
#include "scene/Entity.h"

#include <cstdint>
#include <string>

struct lua_State;

namespace QeltEngine {

// A short sound effect held whole in memory and played as often as wanted,
// at most three plays sounding at once (a fourth takes over the one that has
// played longest). Every play sounds at the sound volume of its start. An
// entity so that controls can own it as a child and scripts can hold it; it
// has no per-frame behaviour.
class SFXTrack : public Entity {
public:
    // Reads the whole resource and makes the sample; a missing, damaged or
    // unknown file leaves a silent effect after an Error row.
    explicit SFXTrack(const std::string& path);
    ~SFXTrack() override;

    void play();
    // Silences every play of the effect.
    void stop();
    bool isPlaying() const;
    uint32_t getSample() const { return m_sample; }

    static void registerLua(lua_State* L);

private:
    uint32_t m_sample = 0;
};

} // namespace QeltEngine
