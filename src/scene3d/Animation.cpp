/*
 * Stores matrix keys in tracks and cycles through them for replay. An Animation adopts tracks and
 * deletes them when it is destroyed, and each track's m_owner records which animation adopted it.
 */
#include "scene3d/Animation.h"

#include "foundation/Log.h"

namespace QeltEngine {

void AnimationTrack::addKey(const Matrix44& matrix) {
    AnimationFrame key;
    key.matrix = matrix;
    m_keys.push_back(key);
}

const AnimationFrame* AnimationTrack::nextFrame() {
    if (m_keys.empty()) return nullptr;
    // The frame is advanced before it is read, so on a fresh track with 3 keys the calls return
    // keys 1, 2, 0, 1 and so on.
    m_frame += 1;
    // A negative m_frame also restarts at key 0.
    if (m_frame < 0 || static_cast<std::size_t>(m_frame) >= m_keys.size()) {
        m_frame = 0;
        return &m_keys[0];
    }
    return &m_keys[static_cast<std::size_t>(m_frame)];
}

Animation::~Animation() {
    for (AnimationTrack* t : m_tracks) delete t;
}

bool Animation::addTrack(AnimationTrack* track) {
    if (!track) return false;
    // A track can have only one owner, because each owner deletes its tracks in its destructor.
    if (track->m_owner) {
        Log::writeError("Animation track '%s' already belongs to an animation.", track->getName().c_str());
        return false;
    }
    track->m_owner = this;
    m_tracks.push_back(track);
    return true;
}

AnimationTrack* Animation::getTrack(int index) const {
    // The bounds are checked here, unlike AnimationTrack::getKey, which does not check its index.
    if (index < 0 || static_cast<std::size_t>(index) >= m_tracks.size()) {
        Log::writeError("Animation track %d requested; the animation has %d.", index, getTrackCount());
        return nullptr;
    }
    return m_tracks[static_cast<std::size_t>(index)];
}

} // namespace QeltEngine
