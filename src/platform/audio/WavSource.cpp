/*
 * Decodes RIFF WAVE files. open builds a source and readHeader walks the chunks up to "data",
 * recording the sample layout, the data chunk's offset and the frame count, or fails with an error
 * code. read converts up to 65536 frames per call from integer or float samples to interleaved
 * floats, and seek moves the reader to a frame's byte position inside the data chunk. read relies
 * on the reader's position matching m_frame; readHeader leaves it at the start of the data with
 * m_frame 0, and seek moves both together.
 */
#include "platform/audio/WavSource.h"
#include <algorithm>
#include <cstring>

namespace QeltEngine {
namespace AudioLibrary {

namespace {

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t FORMAT_PCM = 1;
constexpr uint32_t FORMAT_FLOAT = 3;
constexpr uint32_t FORMAT_EXTENSIBLE = 0xFFFE;

} // namespace

std::unique_ptr<WavSource> WavSource::open(std::unique_ptr<AudioFileReader> reader, int& error) {
    std::unique_ptr<WavSource> source(new WavSource(std::move(reader)));
    if (!source->readHeader(error)) return nullptr;
    return source;
}

// Moves forward by bytes, by seeking when the reader can, else by reading and discarding 1024-byte
// pieces; false if the file ends or fails first.
bool WavSource::skip(uint64_t bytes) {
    if (bytes == 0) return true;
    if (m_reader->seek(m_reader->tell() + bytes)) return true;
    // A file that cannot seek is read through.
    uint8_t scrap[1024];
    while (bytes > 0) {
        int32_t got = m_reader->read(scrap, static_cast<uint32_t>(std::min<uint64_t>(bytes, sizeof scrap)));
        if (got <= 0) return false;
        bytes -= static_cast<uint32_t>(got);
    }
    return true;
}

bool WavSource::readHeader(int& error) {
    // Every early return of a truncated or malformed chunk reports ERROR_FILEFORM; only the
    // sample-format checks below change it to ERROR_FORMAT.
    error = ERROR_FILEFORM;
    uint8_t riff[12];
    if (m_reader->readFully(riff, 12) != 12) return false;
    bool haveFormat = false;
    uint32_t format = 0;
    for (;;) {
        uint8_t chunk[8];
        if (m_reader->readFully(chunk, 8) != 8) return false;   // no data chunk
        uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return false;
            uint8_t fmt[40] = {};
            // At most 40 bytes of fmt are kept, enough for the extensible sub-format tag at offset
            // 24; e.g. size 41 keeps 40 and skips 1 byte plus 1 pad byte.
            uint32_t want = std::min<uint32_t>(size, sizeof fmt);
            if (m_reader->readFully(fmt, want) != want) return false;
            format = le16(fmt);
            m_channels = le16(fmt + 2);
            m_rate = le32(fmt + 4);
            m_blockAlign = le16(fmt + 12);
            m_bits = le16(fmt + 14);
            if (format == FORMAT_EXTENSIBLE) {
                // The sub-format tag at offset 24 needs at least 26 bytes.
                if (want < 26) return false;
                format = le16(fmt + 24);   // the sub-format GUID starts with the format tag
            }
            // RIFF chunks are padded to an even length, so an odd size has one more byte to skip.
            if (!skip(size - want + (size & 1))) return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Without fmt the frame size is unknown, so a data chunk before it is rejected.
            if (!haveFormat) return false;
            m_dataOffset = m_reader->tell();
            m_dataBytes = size;
            // A length field larger than the file (streamed recorders write 0xFFFFFFFF) is cut to the file.
            uint64_t fileLength = m_reader->getLength();
            // E.g. a 1000-byte file with data at offset 44 and size 0xFFFFFFFF plays 956 bytes; a
            // length of 0 leaves the declared size, and data starting at or past the end plays
            // nothing.
            if (fileLength > m_dataOffset) m_dataBytes = std::min<uint64_t>(m_dataBytes, fileLength - m_dataOffset);
            else if (fileLength != 0) m_dataBytes = 0;
            break;
        } else if (!skip(static_cast<uint64_t>(size) + (size & 1))) {
            return false;
        }
    }
    if (format == FORMAT_PCM) {
        if (m_bits != 8 && m_bits != 16 && m_bits != 24 && m_bits != 32) { error = ERROR_FORMAT; return false; }
    } else if (format == FORMAT_FLOAT) {
        if (m_bits != 32) { error = ERROR_FORMAT; return false; }
        m_float = true;
    } else {
        error = ERROR_FORMAT;
        return false;
    }
    if (m_channels < 1 || m_channels > MAX_CHANNELS || m_rate < 1 || m_rate > MAX_RATE ||
        m_blockAlign != m_channels * (m_bits / 8)) {
        error = ERROR_FORMAT;
        return false;
    }
    // A trailing partial frame is dropped: 1001 bytes at a block align of 4 give 250 frames.
    m_frames = m_dataBytes / m_blockAlign;
    error = ERROR_OK;
    return true;
}

int32_t WavSource::read(float* out, uint32_t frames) {
    if (m_frame >= m_frames) return 0;
    // The 65536-frame cap bounds the scratch buffer and keeps n × m_blockAlign well within 32 bits
    // (at most 65536 × 8 × 4 bytes).
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({frames, m_frames - m_frame, 65536}));
    m_raw.resize(static_cast<size_t>(n) * m_blockAlign);
    uint32_t bytes = m_reader->readFully(m_raw.data(), n * m_blockAlign);
    n = bytes / m_blockAlign;
    if (n == 0) {
        // The file ended before its data chunk did: what was there has played.
        m_frames = m_frame;
        return 0;
    }
    const uint8_t* p = m_raw.data();
    const uint32_t values = n * m_channels;
    for (uint32_t i = 0; i < values; ++i) {
        float v;
        switch (m_bits) {
        // 8-bit WAV samples are unsigned with 128 as silence; wider ones are signed.
        case 8: v = (static_cast<int>(p[0]) - 128) / 128.0f; p += 1; break;
        case 16: v = static_cast<int16_t>(le16(p)) / 32768.0f; p += 2; break;
        case 24:
            // The three bytes fill the top of a 32-bit value so the sign comes from the last byte;
            // bytes 00 00 80 give 0x80000000, which is -1.0.
            v = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<uint32_t>(p[2]) << 24)) /
                2147483648.0f;
            p += 3;
            break;
        default:
            if (m_float) { uint32_t bits = le32(p); std::memcpy(&v, &bits, 4); }
            else v = static_cast<int32_t>(le32(p)) / 2147483648.0f;
            p += 4;
            break;
        }
        out[i] = v;
    }
    m_frame += n;
    return static_cast<int32_t>(n);
}

bool WavSource::seek(uint64_t frame) {
    // frame equal to m_frames is allowed: it seeks to the end and the next read returns 0.
    if (frame > m_frames) return false;
    if (!m_reader->seek(m_dataOffset + frame * m_blockAlign)) return false;
    m_frame = frame;
    return true;
}

} // namespace AudioLibrary
} // namespace QeltEngine
