#pragma once
#include "platform/audio/AudioSource.h"
#include <vorbis/vorbisfile.h>

namespace QeltEngine {
namespace AudioLibrary {

// Ogg Vorbis through libvorbisfile, reading the caller's file. A file that
// cannot seek still plays from its start, but has no length and cannot loop.
class OggVorbisSource : public AudioSource {
public:
    // Null with error set when the data is not a playable Vorbis stream.
    static std::unique_ptr<OggVorbisSource> open(std::unique_ptr<AudioFileReader> reader, int& error);
    ~OggVorbisSource() override;

    int32_t read(float* out, uint32_t frames) override;
    bool seek(uint64_t frame) override;
    int64_t getLength() const override { return m_length; }

private:
    explicit OggVorbisSource(std::unique_ptr<AudioFileReader> reader);

    std::unique_ptr<AudioFileReader> m_reader;
    OggVorbis_File m_file;
    bool m_opened = false;
    bool m_faulted = false;   // libvorbis trapped on this data (see DecoderFaultGuard.h)
    int64_t m_length = -1;
};

} // namespace AudioLibrary
} // namespace QeltEngine
