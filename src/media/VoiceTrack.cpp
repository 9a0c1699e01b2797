/*
 * Builds a voice track: a 0.1 s fade, then the named stream opened as a voice.
 */
#include "media/VoiceTrack.h"

namespace QeltEngine {

VoiceTrack::VoiceTrack(const std::string& name) {
    m_fadeDuration = 0.1f;
    VoiceTrack::open(name);
}

} // namespace QeltEngine
