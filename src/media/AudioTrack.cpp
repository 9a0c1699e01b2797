#include "media/AudioTrack.h"

#include "foundation/Log.h"
#include "audio/AudioManager.h"
#include "audio/FiniteLevel.h"
#include "platform/audio/AudioLibrary.h"

namespace QeltEngine {

namespace AL = AudioLibrary;

namespace {

void logFailure(const char* format) {
    Log::writeError(format, AL::errorGetCode());
}

} // namespace

AudioTrack::AudioTrack() = default;

AudioTrack::~AudioTrack() {
    closeChannel();
    leaveCategory();
    // The library has let go of the stream's file: the data can go now.
    m_stream.reset();
}

AudioManager* AudioTrack::soundManager() {
    AudioManager* manager = AudioManager::getCurrent();
    return manager && manager->getStartErrorCode() == 0 ? manager : nullptr;
}

void AudioTrack::closeChannel() {
    if (!soundManager()) {
        m_channel = 0;
        return;
    }
    if (!AL::channelStop(m_channel)) logFailure("Can't stop channel. Error '%i'.");
    if (!AL::streamFree(m_channel)) logFailure("Can't free stream. Error '%i'.");
    m_channel = 0;
}

void AudioTrack::leaveCategory() {
    AudioManager* manager = AudioManager::getCurrent();
    if (!manager) return;
    switch (m_category) {
    case Category::Music: manager->removeMusicTrack(this); break;
    case Category::Ambient: manager->removeAmbientTrack(this); break;
    case Category::Sound: manager->removeSoundTrack(this); break;
    case Category::Voice: manager->removeVoiceTrack(this); break;
    case Category::None: break;
    }
}

void AudioTrack::open(const std::string& name) {
    openAs(name, Category::None);
}

void AudioTrack::openAs(const std::string& name, Category category) {
    // A second open must not pull the data from under the library's stream.
    if (m_channel) closeChannel();
    leaveCategory();
    m_category = category;
    AudioManager* manager = AudioManager::getCurrent();
    m_channel = manager ? manager->openStream(name, this) : 0;
    // Checked, and its length known: the file waits closed until a play.
    closeFile();
    if (manager) {
        switch (category) {
        case Category::Music: manager->addMusicTrack(this); break;
        case Category::Ambient: manager->addAmbientTrack(this); break;
        case Category::Sound: manager->addSoundTrack(this); break;
        case Category::Voice: manager->addVoiceTrack(this); break;
        case Category::None: break;
        }
        if (category != Category::None) applyVolume();
    }
    m_path = name;
}

void AudioTrack::closeFile() {
    if (m_stream && m_channel)
        if (AudioManager* manager = AudioManager::getCurrent()) manager->closeStream(m_channel, this);
    // Also the data of a file the library refused at the open.
    m_stream.reset();
}

void AudioTrack::closeFileIfSilent() {
    if (m_stream && AL::channelIsActive(m_channel) == AL::ACTIVE_STOPPED) closeFile();
}

bool AudioTrack::reopenFile() {
    // Without a stream there is nothing to give the file to: the play goes
    // on to the library's refusal, as it always did. Damaged data that broke
    // off is not read again: the library refuses that play.
    if (m_stream || !m_channel || streamBrokeOff()) return true;
    AudioManager* manager = soundManager();
    return !manager || manager->reopenStream(m_path, m_channel, this);
}

float AudioTrack::getCategoryVolume() const {
    AudioManager* manager = AudioManager::getCurrent();
    if (!manager) return 1.0f;
    switch (m_category) {
    case Category::Ambient: return manager->getAmbientVolume();
    case Category::Sound: return manager->getSoundVolume();
    case Category::Voice: return manager->getVoiceVolume();
    case Category::Music:
    case Category::None: break;
    }
    return manager->getMusicVolume();
}

void AudioTrack::applyVolume() {
    if (!soundManager()) return;
    const float faded = m_volume * m_fade;
    const float value = faded * getCategoryVolume();
    AL::channelSetAttribute(m_channel, AL::ATTRIB_VOL, value);
}

void AudioTrack::setVolume(float volume) {
    if (!acceptFiniteLevel("AudioTrack:setVolume", volume)) return;
    m_volume = volume;
    applyVolume();
}

void AudioTrack::setFadeDuration(float seconds) {
    // A fade always takes a tenth of a second at least; a fade that never
    // ends (or NaN) is as if none was asked for.
    if (!acceptFiniteLevel("AudioTrack:setFadeDuration", seconds)) seconds = 0.0f;
    m_fadeDuration = seconds >= 0.1f ? seconds : 0.1f;
}

void AudioTrack::setFading(int mode) {
    if (mode == EAudioFadingUp) {
        m_fade = 0.0f;
        m_fading = EAudioFadingUp;
    } else if (mode == EAudioFadingDown) {
        // Nothing to fade out of: the track goes quiet now. (Raising the fade
        // to full first would make a just-started track loud before it fades.)
        if (m_fade < 0.01f) {
            m_fade = 0.0f;
            m_fading = EAudioFadingNone;
            if (m_channel && soundManager() && !AL::channelStop(m_channel))
                logFailure("Can't stop channel. Error '%i'.");
            applyVolume();
            closeFile();
            return;
        }
        m_fading = EAudioFadingDown;
    }
}

void AudioTrack::setRepeated(bool repeated) {
    m_repeated = repeated;
    AL::channelFlags(m_channel, repeated ? AL::SAMPLE_LOOP : 0, AL::SAMPLE_LOOP);
}

// A stream that broke off while playing cannot go back to its start: a play
// refused for that leaves the track stopped, so it neither plays nor ends (and
// finishes) again.
bool AudioTrack::streamBrokeOff() const {
    return AL::channelIsActive(m_channel) == AL::ACTIVE_STOPPED && AL::errorGetCode() == AL::ERROR_DECODE;
}

void AudioTrack::play() {
    const bool sound = soundManager() != nullptr;
    if (m_playing && !m_paused) return;
    // A file gone since the track was made: its row, and the track stays as it was.
    if (sound && !reopenFile()) return;
    if (m_paused) {
        m_paused = false;
        if (sound && !AL::channelPlay(m_channel, false)) logFailure("Can't play channel. Error '%i'.");
        m_playing = true;
    } else {
        if (sound && !AL::channelPlay(m_channel, true)) {
            logFailure("Can't play channel. Error '%i'.");
            if (streamBrokeOff()) return;
        }
        setVolume(m_volume);
        setFading(EAudioFadingUp);
        m_playing = true;
    }
}

void AudioTrack::restart() {
    if (soundManager() && !reopenFile()) return;
    if (soundManager() && !AL::channelPlay(m_channel, true)) {
        logFailure("Can't play channel. Error '%i'.");
        if (streamBrokeOff()) return;
    }
    m_playing = true;
    setFading(EAudioFadingUp);
    setVolume(m_volume);
}

void AudioTrack::pause() {
    if (!m_playing || m_paused) return;
    m_paused = true;
    if (soundManager() && !AL::channelPause(m_channel)) logFailure("Can't pause channel. Error '%i'.");
}

void AudioTrack::stop() {
    m_playing = false;
    m_paused = false;
    // Stopped during the game's pause: the resume must not start it again.
    m_inGamePaused = false;
    setFading(EAudioFadingDown);
}

bool AudioTrack::isPlaying() const {
    return m_playing && soundManager() && AL::channelIsActive(m_channel) != AL::ACTIVE_STOPPED;
}

double AudioTrack::getDuration() const {
    const uint64_t bytes = AL::channelGetLength(m_channel, AL::POS_BYTE);
    const double seconds = AL::channelBytes2Seconds(m_channel, bytes);
    return seconds < 0.0 ? 0.0 : seconds;
}

double AudioTrack::getTimePosition() const {
    if (!soundManager()) return 0.0;
    const uint64_t bytes = AL::channelGetPosition(m_channel, AL::POS_BYTE);
    const double seconds = AL::channelBytes2Seconds(m_channel, bytes);
    return seconds < 0.0 ? 0.0 : seconds;
}

void AudioTrack::setTimePosition(double seconds) {
    if (!soundManager()) return;
    AL::channelSetPosition(m_channel, AL::channelSeconds2Bytes(m_channel, seconds), AL::POS_BYTE);
}

void AudioTrack::stepFade(float dt) {
    if (m_fading == EAudioFadingUp) {
        m_fade += dt / m_fadeDuration;
        if (m_fade >= 1.0f) {
            m_fade = 1.0f;
            m_fading = EAudioFadingNone;
        }
        setVolume(m_volume);
    } else if (m_fading == EAudioFadingDown) {
        m_fade -= dt / m_fadeDuration;
        if (m_fade <= 0.0f) {
            m_fade = 0.0f;
            m_fading = EAudioFadingNone;
            if (soundManager() && !AL::channelStop(m_channel)) logFailure("Can't stop channel. Error '%i'.");
        }
        setVolume(m_volume);
    }
}

void AudioTrack::fadeOutOnEnd() {
    // Unlike stop(), the end is not asked for: a track that has only begun
    // fading in (one shorter than its fade, at its first update) fades out
    // from full volume, so it is heard and ends with its last sample.
    if (m_fade < 0.01f) m_fade = 1.0f;
    m_fading = EAudioFadingDown;
}

void AudioTrack::checkFadeOnEnd() {
    if (!m_fadingOnEnd || m_repeated || m_fading == EAudioFadingDown) return;
    // A stream of unknown length has no end to fade out before.
    const double duration = getDuration();
    if (duration > 0.0 && m_fadeDuration > duration - getTimePosition()) fadeOutOnEnd();
}

void AudioTrack::update(float dt) {
    if (!m_channel) return;
    m_updatedSinceTick = true;
    // A track whose end already lies within its fade is seen before this
    // frame's step, while its fade is still that of play(): how long the
    // first frame took then does not decide whether it is heard.
    if (m_playing && m_fading == EAudioFadingUp && m_fade == 0.0f) checkFadeOnEnd();
    stepFade(dt);
    if (!m_playing) {
        // Stopped: the file goes once the fade-out has reached silence.
        closeFileIfSilent();
        return;
    }
    checkFadeOnEnd();
    // Polled here, on the main thread: the mixer never calls into the track.
    const bool sound = soundManager() != nullptr;
    const bool stopped = !sound || AL::channelIsActive(m_channel) == AL::ACTIVE_STOPPED;
    if (stopped && sound && AL::errorGetCode() == AL::ERROR_DECODE) {
        // The mixer gave up on damaged data (it may have trapped in the
        // decoder on its own thread): the file is named here, where it is
        // known. A looping track has stopped as well, but it never ends by
        // itself, so it tells no one.
        Log::writeError("Can't decode stream track '%s'. Error '%i'.", m_path.c_str(), AL::ERROR_DECODE);
        m_playing = false;
        closeFile();
        if (!m_repeated) onFinish.notify();
        return;
    }
    if (!stopped) return;
    // At its end, or (looping) stopped by a fade: silent either way.
    closeFile();
    if (!m_repeated) {
        m_playing = false;
        onFinish.notify();
    }
}

void AudioTrack::updateUnattended(float dt) {
    // Only the way down to silence: fading in, the end of the fade and the
    // end notification wait until the tree updates the track again.
    if (!m_updatedSinceTick && m_channel) {
        if (m_fading == EAudioFadingDown) stepFade(dt);
        // Faded out, or played to its end while the tree held it: the end
        // is told later, but the file goes now.
        closeFileIfSilent();
    }
    m_updatedSinceTick = false;
}

} // namespace QeltEngine
