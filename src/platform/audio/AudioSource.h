#pragma once
#include "platform/audio/AudioLibrary.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace QeltEngine {
namespace AudioLibrary {

// A caller's file seen through its FileProcs. The procs have no "tell", so
// the position is kept here. The first bytes can be peeked to recognise the
// format and are handed out again by read, so a file that cannot seek still
// decodes from its start.
class AudioFileReader {
public:
    AudioFileReader(const FileProcs& procs, void* user);
    ~AudioFileReader();   // closes the file through its procs
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Bytes read (fewer at the end, 0 at the end, negative on an error).
    int32_t read(void* buffer, uint32_t count);
    // Reads until count bytes or the end; the number read (never negative).
    uint32_t readFully(void* buffer, uint32_t count);
    bool seek(uint64_t offset);
    uint64_t tell() const { return m_position; }
    uint64_t getLength() const { return m_length; }
    // Only at the start of the file: up to count bytes into buffer, kept to
    // be read again.
    uint32_t peek(void* buffer, uint32_t count);

private:
    FileProcs m_procs;
    void* m_user;
    uint64_t m_position = 0;
    uint64_t m_length = 0;
    std::vector<uint8_t> m_peeked;
    uint32_t m_peekedRead = 0;
};

// Decoded audio of a whole sample, shared by all its channels.
struct PcmData {
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<float> samples;   // interleaved
    uint64_t getFrames() const { return channels ? samples.size() / channels : 0; }
};

// What any decoder accepts: more channels or a faster rate is a damaged header.
constexpr uint32_t MAX_CHANNELS = 8;
constexpr uint32_t MAX_RATE = 384000;

// A decoder giving interleaved float frames of its own rate and channel count.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    uint32_t getRate() const { return m_rate; }
    uint32_t getChannels() const { return m_channels; }

    // Up to frames frames into out (frames × getChannels() floats); 0 at the
    // end, negative on an error of the data.
    virtual int32_t read(float* out, uint32_t frames) = 0;
    // To an absolute frame; false when the file cannot go there.
    virtual bool seek(uint64_t frame) = 0;
    // In frames; -1 when the file cannot tell.
    virtual int64_t getLength() const = 0;

    // Recognises the format from the first bytes and opens its decoder; null
    // with error set (ERROR_FILEOPEN, ERROR_FILEFORM, ERROR_FORMAT) otherwise.
    static std::unique_ptr<AudioSource> open(std::unique_ptr<AudioFileReader> reader, int& error);
    // Decodes a whole file in memory; null with error set.
    static std::shared_ptr<PcmData> decodeAll(const void* data, uint64_t length, int& error);

protected:
    uint32_t m_rate = 0;
    uint32_t m_channels = 0;
};

// Plays a decoded sample.
class PcmAudioSource : public AudioSource {
public:
    explicit PcmAudioSource(std::shared_ptr<const PcmData> pcm);

    int32_t read(float* out, uint32_t frames) override;
    bool seek(uint64_t frame) override;
    int64_t getLength() const override { return static_cast<int64_t>(m_pcm->getFrames()); }

private:
    std::shared_ptr<const PcmData> m_pcm;
    uint64_t m_frame = 0;
};

} // namespace AudioLibrary
} // namespace QeltEngine
