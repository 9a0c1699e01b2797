/*
 * Builds audio test inputs in memory: WAV files written byte by byte through the little-endian
 * helpers below, Ogg Vorbis files made by driving the libvorbis encoder and libogg pager, and flat
 * sample vectors for makeWav. makeWav encodes the samples first so the header can state their
 * size. makeOgg follows the encoder's required order: headers, then audio in chunks, then an
 * end-of-stream mark and a final flush. startAudioManager keeps the manager's start-up rows in a
 * LogBatch while it starts.
 */
#include "support/AudioFixtures.h"
#include "audio/AudioManager.h"
#include "foundation/Log.h"
#include <cmath>
#include <cstring>
#include <vorbis/vorbisenc.h>

namespace AudioFixtures {

namespace {

// Little-endian, low byte first; put32 writes the low half and then the high half, so 0x11223344
// becomes 44 33 22 11.
void put16(std::string& s, uint32_t v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); }
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF); put16(s, v >> 16); }

} // namespace

std::string makeWav(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<float>& values,
                    bool floatData, int formatTag) {
    std::string data;
    for (float v : values) {
        if (floatData) {
            uint32_t raw;
            std::memcpy(&raw, &v, 4);
            put32(data, raw);
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned and centred on 128: v = 1 gives 255, v = 0 gives 128
            // and v = -1 gives 1.
            data += char(static_cast<uint8_t>(std::lround(v * 127.0f) + 128));
        } else if (bits == 16) {
            // Signed 16-bit, scaled by 32767 so that v = -1 gives -32767 and v = 0.5 gives
            // lround(16383.5) = 16384.
            put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0f))));
        } else if (bits == 24) {
            // The signed value is kept in 32 bits and only its three low bytes are written, so
            // two's complement keeps negative samples right.
            uint32_t s = static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 8388607.0f)));
            data += char(s & 0xFF); data += char((s >> 8) & 0xFF); data += char((s >> 16) & 0xFF);
        } else {
            put32(data, static_cast<uint32_t>(static_cast<int32_t>(std::llround(v * 2147483647.0))));
        }
    }
    // A negative formatTag picks the standard WAVE tag: 3 for float data, 1 for PCM.
    uint16_t tag = formatTag >= 0 ? static_cast<uint16_t>(formatTag) : (floatData ? 3 : 1);
    std::string out = "RIFF";
    // The RIFF size counts everything after it: "WAVE" (4), the fmt header (8) and body (16), the
    // data header (8) and the samples.
    put32(out, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, tag);
    put16(out, channels);
    put32(out, rate);
    // Byte rate and then block align; bits / 8 is integer division, so 24 bits gives 3 bytes per
    // sample.
    put32(out, rate * channels * (bits / 8));
    put16(out, channels * (bits / 8));
    put16(out, bits);
    out += "data";
    put32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

std::vector<float> constant(uint32_t frames, uint16_t channels, float value) {
    return std::vector<float>(static_cast<size_t>(frames) * channels, value);
}

std::string makeOgg(uint32_t rate, int channels, uint32_t frames,
                    const std::function<float(uint32_t, int)>& value) {
    std::string out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // VBR quality 0.5; when the encoder refuses the rate or channel count, an empty string comes
    // back.
    if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), 0.5f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    ogg_packet header, comments, codebooks;
    // The three header packets go into the stream before any audio, and the flush below forces
    // them out as pages first.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    auto writePage = [&out, &page] {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };
    while (ogg_stream_flush(&os, &page)) writePage();

    // Takes every block the analysis has ready, encodes it, feeds the packets to the stream and
    // writes each page as it fills.
    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) writePage();
            }
        }
    };
    const uint32_t chunk = 1024;
    // Frames go in chunks of 1024: 2500 frames are fed as 1024, 1024 and 452.
    for (uint32_t done = 0; done < frames; done += chunk) {
        uint32_t n = std::min(chunk, frames - done);
        float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) buffer[c][i] = value(done + i, c);
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        drain();
    }
    // Writing zero frames marks the end of the stream, so the last blocks are encoded; the final
    // flush writes the partial page that remains.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    while (ogg_stream_flush(&os, &page)) writePage();

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::unique_ptr<QeltEngine::AudioManager> startAudioManager() {
    // Rows written during start-up go into this batch instead of the log.
    QeltEngine::LogBatch quiet;
    auto manager = std::make_unique<QeltEngine::AudioManager>();
    manager->init(0);
    return manager;
}

} // namespace AudioFixtures
