/*
 * Adapts an AudioTrack, a sound or a voice track, to the VideoSoundTrack interface a video uses
 * for its sound. The track is held through a WatchedPtr, and every call asks track() first. When
 * it yields null, queries answer as a silent track (0, false) and commands do nothing. Finish
 * handlers connected here are remembered so the destructor can cut them.
 */
#include "media/AudioTrackVideoSound.h"

#include "audio/AudioManager.h"
#include "media/AudioTrack.h"
#include "media/SoundTrack.h"
#include "media/VoiceTrack.h"

namespace QeltEngine {

AudioTrackVideoSound::AudioTrackVideoSound(AudioTrack* track) : m_track(track) {}

AudioTrackVideoSound::~AudioTrackVideoSound() {
    for (Connection& c : m_connections) c.remove();
}

VideoSoundTrack* AudioTrackVideoSound::create(const std::string& path, bool voice) {
    // The cast gives both branches of the conditional the same pointer type.
    AudioTrack* track = voice ? static_cast<AudioTrack*>(new VoiceTrack(path)) : new SoundTrack(path);
    return new AudioTrackVideoSound(track);
}

Entity* AudioTrackVideoSound::getEntity() { return track(); }

bool AudioTrackVideoSound::isClockReady() {
    // A track without a channel reads position 0 for good: following it would
    // hold the picture still.
    AudioManager* manager = AudioManager::getCurrent();
    return track() && track()->getChannel() != 0 && manager && manager->getStartErrorCode() == 0;
}

double AudioTrackVideoSound::getTimePosition() { return track() ? track()->getTimePosition() : 0.0; }
double AudioTrackVideoSound::getChannelLength() { return track() ? track()->getDuration() : 0.0; }
bool AudioTrackVideoSound::isPlaying() { return track() && track()->isPlaying(); }

void AudioTrackVideoSound::play() {
    if (AudioTrack* t = track()) t->play();
}
void AudioTrackVideoSound::pause() {
    if (AudioTrack* t = track()) t->pause();
}
void AudioTrackVideoSound::stop() {
    if (AudioTrack* t = track()) t->stop();
}
void AudioTrackVideoSound::restart() {
    if (AudioTrack* t = track()) t->restart();
}

void AudioTrackVideoSound::connectFinish(const std::function<void()>& handler) {
    // Each connection is stored so the destructor can remove it. Nothing is connected once the
    // track is gone.
    if (AudioTrack* t = track()) m_connections.push_back(t->onFinish.connect(handler));
}

} // namespace QeltEngine
