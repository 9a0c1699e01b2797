#pragma once
#include "platform/audio/AudioSource.h"
#include <vector>

namespace QeltEngine {
namespace AudioLibrary {

// RIFF WAVE with integer PCM (8, 16, 24 or 32 bits) or 32-bit float data.
class WavSource : public AudioSource {
public:
    // Null with error set when the header is not one we can play.
    static std::unique_ptr<WavSource> open(std::unique_ptr<AudioFileReader> reader, int& error);

    int32_t read(float* out, uint32_t frames) override;
    bool seek(uint64_t frame) override;
    int64_t getLength() const override { return static_cast<int64_t>(m_frames); }

private:
    explicit WavSource(std::unique_ptr<AudioFileReader> reader) : m_reader(std::move(reader)) {}
    bool readHeader(int& error);
    bool skip(uint64_t bytes);

    std::unique_ptr<AudioFileReader> m_reader;
    bool m_float = false;
    uint32_t m_bits = 0;
    uint32_t m_blockAlign = 0;
    uint64_t m_dataOffset = 0;
    uint64_t m_dataBytes = 0;
    uint64_t m_frames = 0;
    uint64_t m_frame = 0;
    std::vector<uint8_t> m_raw;
};

} // namespace AudioLibrary
} // namespace QeltEngine
