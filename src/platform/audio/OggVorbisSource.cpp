#include "platform/audio/OggVorbisSource.h"
#include "platform/audio/DecoderFaultGuard.h"
#include <cerrno>
#include <climits>
#include <cstdio>

namespace QeltEngine {
namespace AudioLibrary {

namespace {

size_t oggRead(void* buffer, size_t size, size_t count, void* user) {
    AudioFileReader* reader = static_cast<AudioFileReader*>(user);
    if (size == 0 || count == 0) return 0;
    size_t bytes = size * count;
    if (bytes > INT32_MAX) bytes = INT32_MAX;
    int32_t got = reader->read(buffer, static_cast<uint32_t>(bytes));
    // vorbisfile tells the end from an error by errno.
    errno = got < 0 ? EIO : 0;
    return got <= 0 ? 0 : static_cast<size_t>(got) / size;
}

int oggSeek(void* user, ogg_int64_t offset, int whence) {
    AudioFileReader* reader = static_cast<AudioFileReader*>(user);
    int64_t target;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<int64_t>(reader->tell()) + offset; break;
    case SEEK_END: target = static_cast<int64_t>(reader->getLength()) + offset; break;
    default: return -1;
    }
    if (target < 0) return -1;
    return reader->seek(static_cast<uint64_t>(target)) ? 0 : -1;
}

long oggTell(void* user) {
    return static_cast<long>(static_cast<AudioFileReader*>(user)->tell());
}

} // namespace

OggVorbisSource::OggVorbisSource(std::unique_ptr<AudioFileReader> reader)
    : m_reader(std::move(reader)) {}

OggVorbisSource::~OggVorbisSource() {
    if (m_opened) ov_clear(&m_file);
}

std::unique_ptr<OggVorbisSource> OggVorbisSource::open(std::unique_ptr<AudioFileReader> reader,
                                                       int& error) {
    std::unique_ptr<OggVorbisSource> source(new OggVorbisSource(std::move(reader)));
    // The caller's file is closed by the reader, not by vorbisfile.
    ov_callbacks callbacks = {oggRead, oggSeek, nullptr, oggTell};
    int opened = -1;
    bool whole = runFaultGuarded([&] {
        opened = ov_open_callbacks(source->m_reader.get(), &source->m_file, nullptr, 0, callbacks);
    });
    if (!whole || opened != 0) {
        // A fault left the decoder half set up: what it holds is still freed.
        source->m_opened = !whole;
        source->m_faulted = !whole;
        error = ERROR_FILEFORM;
        return nullptr;
    }
    source->m_opened = true;
    vorbis_info* info = ov_info(&source->m_file, -1);
    if (!info || info->channels < 1 || static_cast<uint32_t>(info->channels) > MAX_CHANNELS || info->rate < 1 ||
        static_cast<unsigned long>(info->rate) > MAX_RATE) {
        error = ERROR_FORMAT;
        return nullptr;
    }
    source->m_rate = static_cast<uint32_t>(info->rate);
    source->m_channels = static_cast<uint32_t>(info->channels);
    if (ov_seekable(&source->m_file)) {
        // Seeking sets the decoder up (its tables take about a millisecond),
        // here on the opening thread rather than in the mixer's first pass:
        // many streams started together would overrun that pass.
        whole = runFaultGuarded([&] {
            ogg_int64_t total = ov_pcm_total(&source->m_file, -1);
            source->m_length = total < 0 ? -1 : total;
            ov_pcm_seek(&source->m_file, 0);
        });
        if (!whole) {
            source->m_faulted = true;
            error = ERROR_FILEFORM;
            return nullptr;
        }
    }
    return source;
}

int32_t OggVorbisSource::read(float* out, uint32_t frames) {
    uint32_t done = 0;
    int holes = 0;
    while (done < frames) {
        float** planes = nullptr;
        int section = 0;
        long got = OV_EFAULT;
        if (m_faulted || !runFaultGuarded([&] {
                got = ov_read_float(&m_file, &planes, static_cast<int>(frames - done), &section);
            })) {
            // The decoder faulted on this stream's data: it is never asked again.
            m_faulted = true;
            return -1;
        }
        if (got == OV_HOLE && ++holes < 16) continue;   // a gap in the data: decoding goes on after it
        if (got < 0) return done ? static_cast<int32_t>(done) : -1;
        if (got == 0) break;
        // A chained file whose next part has another layout ends here.
        vorbis_info* info = ov_info(&m_file, section);
        if (!info || static_cast<uint32_t>(info->channels) != m_channels ||
            static_cast<uint32_t>(info->rate) != m_rate)
            break;
        for (long i = 0; i < got; ++i)
            for (uint32_t c = 0; c < m_channels; ++c)
                out[(done + i) * m_channels + c] = planes[c][i];
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

bool OggVorbisSource::seek(uint64_t frame) {
    if (m_faulted || !ov_seekable(&m_file)) return false;
    int result = -1;
    if (!runFaultGuarded([&] { result = ov_pcm_seek(&m_file, static_cast<ogg_int64_t>(frame)); })) {
        m_faulted = true;
        return false;
    }
    return result == 0;
}

} // namespace AudioLibrary
} // namespace QeltEngine
