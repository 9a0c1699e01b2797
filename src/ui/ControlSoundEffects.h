#pragma once
#include <string>

namespace QeltEngine {

class Entity;

// What controls need of sound effects, which live in the media layer above:
// the application installs an implementation over its sound-effect tracks.
// A track is an entity, so a control can own it as a child.
class ControlSoundEffects {
public:
    virtual ~ControlSoundEffects() = default;
    // A new sound-effect track of the file (loaded whole); null when none can
    // be made.
    virtual Entity* createSoundEffect(const std::string& path) = 0;
    // Whether the entity is a sound-effect track.
    virtual bool isSoundEffect(Entity* entity) = 0;
    // Plays the track once more (a new channel at the sound volume).
    virtual void playSoundEffect(Entity* track) = 0;

    // Null until the application installs one: controls then stay silent.
    static void install(ControlSoundEffects* effects);
    static ControlSoundEffects* get();
};

} // namespace QeltEngine
