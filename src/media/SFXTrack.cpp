#include "media/SFXTrack.h"

#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "audio/AudioManager.h"
#include "platform/audio/AudioLibrary.h"
#include "resources/ResourceManager.h"

namespace QeltEngine {

namespace AL = AudioLibrary;

namespace {

AudioManager* soundManager() {
    AudioManager* manager = AudioManager::getCurrent();
    return manager && manager->getStartErrorCode() == 0 ? manager : nullptr;
}

} // namespace

SFXTrack::SFXTrack(const std::string& path) {
    AudioManager* manager = soundManager();
    if (!manager) return;   // no sound: no sample, nothing to read
    // Held only while the file is read: the sample is made from memory, and
    // a game that makes an effect per click and never destroys it must not
    // use up the process's open files (the saves and the log need some).
    RefPtr<DataStream> stream;
    if (DataStream* opened = ResourceManager::getInstance()->openFile(path)) {
        stream = opened;
        opened->release();   // openFile's reference; the RefPtr keeps its own
    }
    if (!stream || !stream->isOpen()) {
        // The same row as a file the library cannot read; the effect stays silent.
        Log::writeError("Can't load sound. Error '%i'.", static_cast<int>(AL::ERROR_FILEOPEN));
        Log::writeError("Sound '%s' stays silent: the file is missing.", path.c_str());
        return;
    }
    // The file's bytes only until the library has decoded them into the
    // sample: the sample is what plays.
    std::string data;
    const bool read = readWholeStream(stream.get(), data);
    stream.reset();   // the file closes here
    if (!read) return;   // the read wrote its row
    m_sample = manager->loadSample(data.data(), static_cast<uint32_t>(data.size()));
    // The library's row has no name; this one says which file it was.
    if (!m_sample) Log::writeError("Sound '%s' stays silent: it is not a sound the engine reads.", path.c_str());
}

SFXTrack::~SFXTrack() {
    if (soundManager() && m_sample && !AL::sampleFree(m_sample))
        Log::writeError("Can't free sample. Error '%i'.", AL::errorGetCode());
}

void SFXTrack::play() {
    if (AudioManager* manager = soundManager()) manager->playSample(m_sample);
}

void SFXTrack::stop() {
    if (soundManager() && !AL::sampleStop(m_sample))
        Log::writeError("Can't stop channel. Error '%i'.", AL::errorGetCode());
}

bool SFXTrack::isPlaying() const {
    return soundManager() && AL::channelIsActive(m_sample) != AL::ACTIVE_STOPPED;
}

} // namespace QeltEngine
