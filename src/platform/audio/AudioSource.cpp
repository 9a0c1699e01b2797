/*
 * Feeds decoders from the caller's file callbacks and turns whole in-memory files into decoded
 * float samples. AudioFileReader wraps the FileProcs and tracks the byte position. It holds the
 * bytes peeked at the start, so open can tell the format from them, and read hands those bytes
 * back before it asks the callbacks for more. open picks the Ogg Vorbis or WAV decoder from the
 * first 12 bytes, and decodeAll runs it over a memory buffer through local callbacks, collecting
 * every frame into shared PcmData. PcmAudioSource plays such PcmData back by frame index.
 */
#include "platform/audio/AudioSource.h"
#include "platform/audio/OggVorbisSource.h"
#include "platform/audio/WavSource.h"
#include <algorithm>
#include <cstring>
#include <new>

namespace QeltEngine {
namespace AudioLibrary {

AudioFileReader::AudioFileReader(const FileProcs& procs, void* user)
    : m_procs(procs), m_user(user) {
    // The length callback is asked only here, once, when the reader is built.
    if (m_procs.length) m_length = m_procs.length(m_user);
}

AudioFileReader::~AudioFileReader() {
    // The callbacks' close runs when the reader is destroyed, so dropping the reader's owner is
    // what ends all use of the file.
    if (m_procs.close) m_procs.close(m_user);
}

int32_t AudioFileReader::read(void* buffer, uint32_t count) {
    if (count == 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // Peeked bytes are returned first. For example, after a 12-byte peek, a 100-byte read copies
    // those 12 bytes and then asks the callbacks for the other 88.
    if (m_peekedRead < m_peeked.size()) {
        done = std::min<uint32_t>(count, static_cast<uint32_t>(m_peeked.size()) - m_peekedRead);
        std::memcpy(out, m_peeked.data() + m_peekedRead, done);
        m_peekedRead += done;
        m_position += done;
        if (done == count) return static_cast<int32_t>(done);
    }
    if (!m_procs.read) return static_cast<int32_t>(done);
    int32_t got = m_procs.read(out + done, count - done, m_user);
    // A callback error is returned only when no peeked bytes were copied; otherwise the bytes
    // already delivered are returned.
    if (got < 0) return done ? static_cast<int32_t>(done) : got;
    got = std::min<int32_t>(got, static_cast<int32_t>(count - done));   // a proc that over-reports
    m_position += static_cast<uint32_t>(got);
    return static_cast<int32_t>(done + static_cast<uint32_t>(got));
}

uint32_t AudioFileReader::readFully(void* buffer, uint32_t count) {
    uint32_t total = 0;
    while (total < count) {
        int32_t got = read(static_cast<uint8_t*>(buffer) + total, count - total);
        // The loop stops at the end of the data or on an error, and the caller sees only a short
        // count.
        if (got <= 0) break;
        total += static_cast<uint32_t>(got);
    }
    return total;
}

bool AudioFileReader::seek(uint64_t offset) {
    // The position and the peek buffer change only when the callback agrees to the seek.
    // Afterwards, all data comes from the callbacks.
    if (!m_procs.seek || !m_procs.seek(offset, m_user)) return false;
    m_position = offset;
    m_peeked.clear();
    m_peekedRead = 0;
    return true;
}

uint32_t AudioFileReader::peek(void* buffer, uint32_t count) {
    // Peeking works only at the very start and only once; any later call returns 0.
    if (m_position != 0 || !m_peeked.empty()) return 0;
    m_peeked.resize(count);
    uint32_t got = 0;
    while (got < count && m_procs.read) {
        int32_t n = m_procs.read(m_peeked.data() + got, count - got, m_user);
        if (n <= 0) break;
        // Each callback result is clamped so that got never passes count, even when a callback
        // over-reports.
        got += static_cast<uint32_t>(std::min<int32_t>(n, static_cast<int32_t>(count - got)));
    }
    m_peeked.resize(got);
    std::memcpy(buffer, m_peeked.data(), got);
    return got;
}

std::unique_ptr<AudioSource> AudioSource::open(std::unique_ptr<AudioFileReader> reader, int& error) {
    uint8_t head[12];
    uint32_t got = reader->peek(head, sizeof head);
    // Zero bytes means the callbacks gave no data at all.
    if (got == 0) {
        error = ERROR_FILEOPEN;
        return nullptr;
    }
    if (got >= 4 && std::memcmp(head, "OggS", 4) == 0)
        return OggVorbisSource::open(std::move(reader), error);
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return WavSource::open(std::move(reader), error);
    error = ERROR_FILEFORM;
    return nullptr;
}

namespace {

struct MemoryFile {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

uint64_t memoryLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

int32_t memoryRead(void* buffer, uint32_t length, void* user) {
    MemoryFile* file = static_cast<MemoryFile*>(user);
    if (file->position >= file->size) return 0;
    // The count is capped at the int32_t maximum so that it fits the return type.
    uint64_t n = std::min<uint64_t>({length, file->size - file->position, 0x7fffffffu});
    std::memcpy(buffer, file->data + file->position, n);
    file->position += n;
    return static_cast<int32_t>(n);
}

bool memorySeek(uint64_t offset, void* user) {
    MemoryFile* file = static_cast<MemoryFile*>(user);
    // Seeking to exactly size is allowed, and a read from there returns 0.
    if (offset > file->size) return false;
    file->position = offset;
    return true;
}

} // namespace

std::shared_ptr<PcmData> AudioSource::decodeAll(const void* data, uint64_t length, int& error) {
    MemoryFile file{static_cast<const uint8_t*>(data), length, 0};
    // There is no close callback because file lives in this frame. source is declared after file,
    // so it is destroyed first and its reader never outlives file.
    static const FileProcs memoryProcs = {nullptr, memoryLength, memoryRead, memorySeek};
    auto source = open(std::make_unique<AudioFileReader>(memoryProcs, &file), error);
    if (!source) return nullptr;
    try {
        auto pcm = std::make_shared<PcmData>();
        pcm->rate = source->getRate();
        pcm->channels = source->getChannels();
        // The declared length is only a hint (a damaged file may claim hours):
        // past a few minutes the samples grow with what really decodes.
        constexpr int64_t kReservedFramesAtMost = int64_t(1) << 24;
        // For example, a claimed length of 2^30 stereo frames reserves only 2^24 × 2 floats.
        if (source->getLength() > 0)
            pcm->samples.reserve(static_cast<size_t>(std::min(source->getLength(), kReservedFramesAtMost)) *
                                 pcm->channels);
        std::vector<float> chunk(4096 * pcm->channels);
        bool failed = false;
        for (;;) {
            // A negative count marks damage and 0 marks the end; either one ends the loop.
            int32_t frames = source->read(chunk.data(), 4096);
            if (frames < 0) failed = true;
            if (frames <= 0) break;
            pcm->samples.insert(pcm->samples.end(), chunk.begin(),
                                chunk.begin() + static_cast<size_t>(frames) * pcm->channels);
        }
        // Damage after some sound keeps what was decoded; nothing at all is a failure.
        if (failed && pcm->samples.empty()) {
            error = ERROR_DECODE;
            return nullptr;
        }
        // This gives back any capacity reserved beyond what actually decoded.
        pcm->samples.shrink_to_fit();
        return pcm;
    } catch (const std::bad_alloc&) {
        error = ERROR_MEM;
        return nullptr;
    }
}

PcmAudioSource::PcmAudioSource(std::shared_ptr<const PcmData> pcm) : m_pcm(std::move(pcm)) {
    m_rate = m_pcm->rate;
    m_channels = m_pcm->channels;
}

int32_t PcmAudioSource::read(float* out, uint32_t frames) {
    uint64_t total = m_pcm->getFrames();
    // A read at or past the end returns 0 frames, which signals the end.
    if (m_frame >= total) return 0;
    uint64_t n = std::min<uint64_t>(frames, total - m_frame);
    // Offsets count floats, not frames: stereo frame 10 starts at float 20.
    std::memcpy(out, m_pcm->samples.data() + m_frame * m_channels, n * m_channels * sizeof(float));
    m_frame += n;
    return static_cast<int32_t>(n);
}

bool PcmAudioSource::seek(uint64_t frame) {
    // Seeking to exactly the frame count is allowed, and the next read then returns 0.
    if (frame > m_pcm->getFrames()) return false;
    m_frame = frame;
    return true;
}

} // namespace AudioLibrary
} // namespace QeltEngine
