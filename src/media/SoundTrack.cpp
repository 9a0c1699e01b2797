/*
 * Sets the fade to 0.1 s, then opens the track in the sound category.
 */
#include "media/SoundTrack.h"

namespace QeltEngine {

SoundTrack::SoundTrack(const std::string& name) {
    m_fadeDuration = 0.1f;
    SoundTrack::open(name);
}

} // namespace QeltEngine
