#pragma once
#include "ui/ControlSoundEffects.h"

namespace QeltEngine {

// The controls' sound effects are sound-effect tracks: loaded whole, played
// on a new channel at the sound volume of the moment.
class ApplicationControlSoundEffects : public ControlSoundEffects {
public:
    Entity* createSoundEffect(const std::string& path) override;
    bool isSoundEffect(Entity* entity) override;
    void playSoundEffect(Entity* track) override;
};

} // namespace QeltEngine
