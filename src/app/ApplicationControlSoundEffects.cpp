#include "app/ApplicationControlSoundEffects.h"

#include "media/SFXTrack.h"

namespace QeltEngine {

// A file that cannot be read still gives a (silent) track after its error
// row, so a button keeps the same children whatever the content folder holds.
Entity* ApplicationControlSoundEffects::createSoundEffect(const std::string& path) { return new SFXTrack(path); }

bool ApplicationControlSoundEffects::isSoundEffect(Entity* entity) {
    return dynamic_cast<SFXTrack*>(entity) != nullptr;
}

void ApplicationControlSoundEffects::playSoundEffect(Entity* track) {
    if (SFXTrack* effect = dynamic_cast<SFXTrack*>(track)) effect->play();
}

} // namespace QeltEngine
