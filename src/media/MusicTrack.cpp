/*
 * Opens the track as music, then turns on its fade-out before the end.
 */
#include "media/MusicTrack.h"

namespace QeltEngine {

MusicTrack::MusicTrack(const std::string& name) {
    MusicTrack::open(name);
    m_fadingOnEnd = true;
}

} // namespace QeltEngine
