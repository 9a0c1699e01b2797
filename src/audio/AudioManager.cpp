#include "audio/AudioManager.h"

#include "foundation/HostSettings.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "audio/FiniteLevel.h"
#include "audio/IAudioTrack.h"
#include "platform/audio/AudioLibrary.h"
#include "resources/ResourceManager.h"
#include <algorithm>

namespace QeltEngine {

namespace {

constexpr uint32_t OUTPUT_FREQUENCY = 44100;
constexpr uint32_t SAMPLE_MAX_PLAYS = 3;

// The library reads a track's stream through these, on its mixing thread.
// The track owns the stream and releases it after freeing the library's
// stream, so close has nothing to do.
void streamClose(void*) {}

uint64_t streamLength(void* user) {
    return static_cast<DataStream*>(user)->getSize();
}

int32_t streamRead(void* buffer, uint32_t length, void* user) {
    return static_cast<DataStream*>(user)->read(buffer, length);
}

bool streamSeek(uint64_t offset, void* user) {
    return static_cast<DataStream*>(user)->seek(static_cast<uint32_t>(offset));
}

const AudioLibrary::FileProcs s_streamProcs = {streamClose, streamLength, streamRead, streamSeek};

// The whole of a stream that cannot be repositioned (a compressed entry of
// the data package), held in memory so that the library can loop it, seek
// in it and tell its length.
class BufferedDataStream : public DataStream {
public:
    BufferedDataStream(std::string&& bytes, const std::string& name)
        : DataStream(name), m_bytes(std::move(bytes)),
          m_memory(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())) {}
    bool isOpen() const override { return true; }
    uint32_t getSize() const override { return m_memory.getSize(); }
    int32_t read(void* buffer, uint32_t count) override { return m_memory.read(buffer, count); }
    bool seek(uint32_t position) override { return position <= getSize() && m_memory.seek(position); }
    uint32_t tell() const override { return m_memory.tell(); }

private:
    std::string m_bytes;
    MemoryDataStream m_memory;
};

} // namespace

AudioManager* AudioManager::s_current = nullptr;

AudioManager::AudioManager() {
    s_current = this;
}

AudioManager::~AudioManager() {
    if (s_current == this) s_current = nullptr;
    AudioLibrary::free();
}

void AudioManager::update(float dt) {
    for (const TrackList* list : {&m_soundTracks, &m_musicTracks, &m_ambientTracks, &m_voiceTracks})
        for (std::size_t i = 0; i < list->size(); ++i) (*list)[i]->updateUnattended(dt);
}

void AudioManager::init(int device) {
    uint32_t version = AudioLibrary::getVersion();
    if ((version >> 16) != (AudioLibrary::VERSION >> 16)) {
        Log::writeError("An incorrect version of BASS was loaded. Error '%i'.",
                        AudioLibrary::errorGetCode());
        return;
    }
    // SDL's output needs no window; the device follows the process, not the window.
    if (!AudioLibrary::init(device, OUTPUT_FREQUENCY, 0, nullptr, nullptr)) {
        Log::writeError("Can't initialize audio device. Error '%i'.", AudioLibrary::errorGetCode());
        m_errorCode = AudioLibrary::errorGetCode();
        AudioLibrary::free();
        return;
    }
    Log::writeInfo("AudioManager init %i", static_cast<int>(version));
    m_ready = true;
}

void AudioManager::showSoundNotAvailableMessage() {
    if (HostSettings* host = HostSettings::get())
        host->displayLocalizedMessage("SOUND_IS_NOT_AVAILABLE", "Sound is not available.");
}

void AudioManager::start() {
    if (m_errorCode != 0 || !m_ready) return;
    if (!AudioLibrary::start())
        Log::writeError("AudioManager::start. Error '%i'.", AudioLibrary::errorGetCode());
}

void AudioManager::pause() {
    // Before the device started (or after a failed version check) there is
    // no output to pause, and the library would only report that.
    if (m_errorCode != 0 || !m_ready) return;
    if (!AudioLibrary::pause())
        Log::writeError("AudioManager::pause. Error '%i'.", AudioLibrary::errorGetCode());
}

void AudioManager::applyVolume(const TrackList& tracks, float categoryVolume) {
    for (IAudioTrack* track : tracks)
        AudioLibrary::channelSetAttribute(track->getChannel(), AudioLibrary::ATTRIB_VOL,
                                          track->getVolume() * categoryVolume);
}

void AudioManager::setMusicVolume(float volume) {
    if (acceptFiniteLevel("AudioManager:setMusicVolume", volume) && volume >= 0.0f) m_musicVolume = volume;
    if (m_errorCode == 0) applyVolume(m_musicTracks, m_musicVolume);
}

void AudioManager::setAmbientVolume(float volume) {
    if (acceptFiniteLevel("AudioManager:setAmbientVolume", volume) && volume >= 0.0f) m_ambientVolume = volume;
    // Tracks without sound have channel 0, which the library refuses quietly.
    applyVolume(m_ambientTracks, m_ambientVolume);
}

void AudioManager::setSoundVolume(float volume) {
    const bool finite = acceptFiniteLevel("AudioManager:setSoundVolume", volume);
    // A negative value keeps the ambience's volume too, without a second row.
    setAmbientVolume(finite ? volume : -1.0f);
    if (finite && volume >= 0.0f) m_soundVolume = volume;
    if (m_errorCode == 0) applyVolume(m_soundTracks, m_soundVolume);
}

void AudioManager::setVoiceVolume(float volume) {
    if (acceptFiniteLevel("AudioManager:setVoiceVolume", volume) && volume >= 0.0f) m_voiceVolume = volume;
    if (m_errorCode == 0) applyVolume(m_voiceTracks, m_voiceVolume);
}

void AudioManager::inGamePause() {
    if (m_errorCode != 0) return;
    for (const TrackList* list : {&m_soundTracks, &m_voiceTracks})
        for (IAudioTrack* track : *list)
            if (track->getPlayingFlag()) {
                track->pause();
                track->setInGamePaused(true);
            }
}

void AudioManager::inGameResume() {
    if (m_errorCode != 0) return;
    for (const TrackList* list : {&m_soundTracks, &m_voiceTracks})
        for (IAudioTrack* track : *list)
            if (track->isInGamePaused()) {
                track->play();
                track->setInGamePaused(false);
            }
}

uint32_t AudioManager::loadSample(const void* data, uint32_t length) {
    if (m_errorCode != 0) return 0;
    uint32_t sample = AudioLibrary::sampleLoad(true, data, 0, length, SAMPLE_MAX_PLAYS,
                                               AudioLibrary::SAMPLE_OVER_POS);
    if (!sample) Log::writeError("Can't load sound. Error '%i'.", AudioLibrary::errorGetCode());
    return sample;
}

void AudioManager::playSample(uint32_t sample) {
    if (m_errorCode != 0) return;
    uint32_t channel = AudioLibrary::sampleGetChannel(sample, false);
    if (!channel) {
        Log::writeError("Can't get channel. Error '%i'.", AudioLibrary::errorGetCode());
        return;
    }
    AudioLibrary::channelSetAttribute(channel, AudioLibrary::ATTRIB_VOL, m_soundVolume);
    if (!AudioLibrary::channelPlay(channel, false))
        Log::writeError("Can't play channel. Error '%i'.", AudioLibrary::errorGetCode());
}

namespace {

// The named resource, opened for a stream; null when nothing answers.
RefPtr<DataStream> openResource(const std::string& name) {
    RefPtr<DataStream> stream;
    if (DataStream* opened = ResourceManager::getInstance()->openFile(name)) {
        stream = opened;
        opened->release();   // openFile hands over one reference; the holder keeps its own
    }
    return stream;
}

// Data the library can read a stream from: a stream that cannot go back
// (a compressed entry of the data package) is held whole in memory. Null,
// after the row naming the file, when there is no data at all: the library's
// file callbacks would have nothing to read.
RefPtr<DataStream> streamData(const std::string& name, DataStream* stream) {
    if (!stream || !stream->isOpen()) {
        Log::writeError("Can't load SreamTrack '%s'. Error '%i'.", name.c_str(),
                        static_cast<int>(AudioLibrary::ERROR_FILEOPEN));
        return nullptr;
    }
    RefPtr<DataStream> data(stream);
    if (!stream->seek(0)) {
        std::string bytes;
        if (readWholeStream(stream, bytes)) data = new BufferedDataStream(std::move(bytes), stream->getName());
    }
    return data;
}

} // namespace

uint32_t AudioManager::openStream(const std::string& name, IAudioTrack* track) {
    if (m_errorCode != 0) return 0;
    RefPtr<DataStream> stream = openResource(name);
    return openStream(name, stream.get(), track);
}

uint32_t AudioManager::openStream(const std::string& name, DataStream* stream, IAudioTrack* track) {
    // Held before anything else, so a stream handed over without sound is
    // still released.
    RefPtr<DataStream> holder(stream);
    if (m_errorCode != 0) return 0;
    RefPtr<DataStream> data = streamData(name, stream);
    if (!data) {
        if (track) track->setStream(stream);
        return 0;
    }
    if (track) track->setStream(data.get());
    uint32_t channel = AudioLibrary::streamCreateFileUser(AudioLibrary::STREAMFILE_BUFFER, 0,
                                                          &s_streamProcs, data.get());
    if (!channel)
        Log::writeError("Can't load SreamTrack '%s'. Error '%i'.", name.c_str(),
                        AudioLibrary::errorGetCode());
    return channel;
}

bool AudioManager::reopenStream(const std::string& name, uint32_t channel, IAudioTrack* track) {
    if (m_errorCode != 0) return false;
    RefPtr<DataStream> stream = openResource(name);
    RefPtr<DataStream> data = streamData(name, stream.get());
    if (!data) return false;
    // The track keeps the data only once the library reads it: a failure
    // leaves no file open.
    if (!AudioLibrary::streamReopenFile(channel, AudioLibrary::STREAMFILE_BUFFER, &s_streamProcs, data.get())) {
        Log::writeError("Can't load SreamTrack '%s'. Error '%i'.", name.c_str(), AudioLibrary::errorGetCode());
        return false;
    }
    if (track) track->setStream(data.get());
    return true;
}

void AudioManager::closeStream(uint32_t channel, IAudioTrack* track) {
    // The library lets go of the data first; then the track may release it.
    if (m_errorCode == 0) AudioLibrary::streamCloseFile(channel);
    if (track) track->setStream(nullptr);
}

void AudioManager::removeTrack(TrackList& tracks, IAudioTrack* track) {
    auto it = std::find(tracks.begin(), tracks.end(), track);
    if (it != tracks.end()) tracks.erase(it);
}

void AudioManager::removeSoundTrack(IAudioTrack* track) { removeTrack(m_soundTracks, track); }
void AudioManager::removeMusicTrack(IAudioTrack* track) { removeTrack(m_musicTracks, track); }
void AudioManager::removeAmbientTrack(IAudioTrack* track) { removeTrack(m_ambientTracks, track); }
void AudioManager::removeVoiceTrack(IAudioTrack* track) { removeTrack(m_voiceTracks, track); }

} // namespace QeltEngine
