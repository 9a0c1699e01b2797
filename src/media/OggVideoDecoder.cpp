#include "media/OggVideoDecoder.h"

#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "resources/ResourceManager.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace QeltEngine {

namespace {
const char* const kClass = "OggVideoDecoder";
const char* const kOpen = "QeltEngine::OggVideoDecoder::open";
const int kNotTheora = -21;    // TH_ENOTFORMAT
const int kNotVorbis = -132;   // OV_ENOTVORBIS
} // namespace

OggVideoDecoder::OggVideoDecoder() { buildYuvTables(m_tables); }

OggVideoDecoder::~OggVideoDecoder() {
    close();
    if (m_file) m_file->release();
}

// libtheora refuses an identification header whose colour space it does not
// know before the header reaches us; the byte is read here to say so.
void OggVideoDecoder::warnOfUnknownColourSpace(const ogg_packet& packet) {
    static const unsigned char kIdentification[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    const long kColourSpaceByte = 36;
    if (packet.bytes <= kColourSpaceByte || std::memcmp(packet.packet, kIdentification, sizeof kIdentification) != 0)
        return;
    const int colourSpace = packet.packet[kColourSpaceByte];
    if (colourSpace > TH_CS_ITU_REC_470BG)
        Log::writeWarning("warning: encoder specified unknown colorspace (%d).\n", colourSpace);
}

bool OggVideoDecoder::readPage(ogg_page& page) {
    while (ogg_sync_pageout(&m_sync, &page) != 1) {
        char* buffer = ogg_sync_buffer(&m_sync, 8192);
        if (!buffer) return false;
        // A read error ends the file as its end does.
        const int32_t n = m_file->read(buffer, 8192);
        if (n <= 0) return false;
        ogg_sync_wrote(&m_sync, n);
    }
    return true;
}

void OggVideoDecoder::deliverPage(ogg_page& page) {
    auto it = m_streams.find(ogg_page_serialno(&page));
    if (it != m_streams.end() && it->second->active) ogg_stream_pagein(&it->second->state, &page);
}

bool OggVideoDecoder::readPacket(Stream* stream, ogg_packet& packet) {
    int result;
    while ((result = ogg_stream_packetout(&stream->state, &packet)) != 1) {
        if (result < 0) continue;   // a gap in the stream: the next packet follows
        ogg_page page;
        if (!readPage(page)) return false;
        deliverPage(page);
    }
    return true;
}

bool OggVideoDecoder::open(const char* path) {
    if (m_opened) close();
    m_opened = false;
    if (m_file) m_file->release();
    m_file = path ? ResourceManager::getInstance()->openFile(path) : nullptr;
    if (!m_file) {
        Log::writeError("%s::%s:ERROR: Unable to open '%s' for playback.\n", kClass, kOpen, path ? path : "");
        return false;
    }
    ogg_sync_init(&m_sync);
    m_syncInitialised = true;
    m_granulePosition = 0;
    m_decodedAny = false;
    m_durationKnown = false;

    bool headersDone = false;
    ogg_page page;
    while (!headersDone && readPage(page)) {
        const int serial = ogg_page_serialno(&page);
        if (ogg_page_bos(&page) && m_streams.find(serial) == m_streams.end()) {
            Stream* s = new Stream();
            s->serial = serial;
            ogg_stream_init(&s->state, serial);
            th_info_init(&s->theoraInfo);
            th_comment_init(&s->theoraComment);
            vorbis_info_init(&s->vorbisInfo);
            vorbis_comment_init(&s->vorbisComment);
            m_streams[serial] = s;
        }
        auto it = m_streams.find(serial);
        if (it == m_streams.end()) continue;
        Stream* s = it->second;
        ogg_stream_pagein(&s->state, &page);
        ogg_packet packet;
        int peek;
        while ((peek = ogg_stream_packetpeek(&s->state, &packet)) != 0) {
            if (peek < 0) {
                ogg_stream_packetout(&s->state, &packet);
                continue;
            }
            const int theora = th_decode_headerin(&s->theoraInfo, &s->theoraComment, &s->theoraSetup, &packet);
            if (theora < 0 && theora != kNotTheora) warnOfUnknownColourSpace(packet);
            if (theora > 0) {
                s->type = kTheora;
            } else if (theora != kNotTheora) {
                headersDone = true;   // the first data packet stays for the first frame
                break;
            }
            const int vorbis = vorbis_synthesis_headerin(&s->vorbisInfo, &s->vorbisComment, &packet);
            if (s->type == kVorbis && vorbis == kNotVorbis) {
                headersDone = true;
                break;
            }
            if (vorbis == 0) s->type = kVorbis;
            ogg_stream_packetout(&s->state, &packet);
        }
    }

    bool refused = false;
    for (auto& entry : m_streams) {
        Stream* s = entry.second;
        // The decoder sets up its frames at the size the header gives: a
        // damaged header could ask for gigabytes before the first picture.
        if (s->type == kTheora && !m_videoStream) {
            // Said before the decoder is set up, which refuses such a stream.
            // Read as a plain number: a damaged header holds values the enum
            // does not name, and loading those through the enum type is undefined.
            std::underlying_type_t<th_colorspace> space;
            std::memcpy(&space, &s->theoraInfo.colorspace, sizeof space);
            if (space != TH_CS_UNSPECIFIED && space != TH_CS_ITU_REC_470M && space != TH_CS_ITU_REC_470BG)
                Log::writeWarning("warning: encoder specified unknown colorspace (%d).\n", static_cast<int>(space));
            if (!frameSizeAllowed(path, s->theoraInfo.frame_width, s->theoraInfo.frame_height)) {
                refused = true;
            } else if ((s->theoraDecoder = th_decode_alloc(&s->theoraInfo, s->theoraSetup))) {
                m_videoStream = s;
                continue;
            }
        }
        if (s->type == kVorbis && !m_audioStream) m_audioStream = s;
        // Only the video stream is read; pages of every other stream (the
        // recorded audio stream too) are dropped as they come.
        s->active = false;
    }

    // Without a picture the video would draw nothing and say nothing.
    if (!m_videoStream && !refused) Log::writeError("Video '%s' holds no Theora video stream.", path);
    if (m_videoStream) {
        const th_info& info = m_videoStream->theoraInfo;
        switch (info.pixel_fmt) {
        case TH_PF_420: printf(" 4:2:0 video\n"); break;
        case TH_PF_422: printf(" 4:2:2 video\n"); break;
        case TH_PF_444: printf(" 4:4:4 video\n"); break;
        default: Log::writeWarning("%s::%s:WARNING: video\n  (UNKNOWN Chroma sampling!)\n", kClass, kOpen); break;
        }
        if (info.pic_width != info.frame_width || info.pic_height != info.frame_height)
            Log::writeInfo("%s::%s:  Frame content is %dx%d with offset (%d,%d).\n", kClass, kOpen,
                           static_cast<int>(info.frame_width), static_cast<int>(info.frame_height),
                           static_cast<int>(info.pic_x), static_cast<int>(info.pic_y));
    }
    m_opened = true;
    return true;
}

void OggVideoDecoder::releaseFile() {
    if (m_file) m_file->releaseHandle();
}

void OggVideoDecoder::close() {
    if (m_syncInitialised) ogg_sync_clear(&m_sync);
    m_syncInitialised = false;
    for (auto& entry : m_streams) {
        Stream* s = entry.second;
        ogg_stream_clear(&s->state);
        if (s->theoraSetup) th_setup_free(s->theoraSetup);
        if (s->theoraDecoder) th_decode_free(s->theoraDecoder);
        th_info_clear(&s->theoraInfo);
        th_comment_clear(&s->theoraComment);
        vorbis_comment_clear(&s->vorbisComment);
        vorbis_info_clear(&s->vorbisInfo);
        delete s;
    }
    m_streams.clear();
    m_videoStream = nullptr;
    m_audioStream = nullptr;
    if (m_file) m_file->release();
    m_file = nullptr;
    m_opened = false;
}

bool OggVideoDecoder::decodeOneFrame(th_ycbcr_buffer frame) {
    if (!m_videoStream || !m_file) return false;
    m_granulePosition = 0;
    ogg_packet packet;
    if (readPacket(m_videoStream, packet)) {
        if (th_decode_packetin(m_videoStream->theoraDecoder, &packet, &m_granulePosition) == 0) m_decodedAny = true;
    } else {
        if (!m_looped) return false;
        if (m_file->tell() != m_file->getSize()) return false;
        m_file->seek(0);
        // Header packets met again are refused; the first data packet starts
        // the loop. The end of the file ends the search.
        bool accepted = false;
        while (!accepted && readPacket(m_videoStream, packet))
            accepted = th_decode_packetin(m_videoStream->theoraDecoder, &packet, &m_granulePosition) == 0;
        if (!accepted) return false;
        m_decodedAny = true;
    }
    // Nothing to show before the decoder has produced a picture.
    if (!m_decodedAny) return false;
    return th_decode_ycbcr_out(m_videoStream->theoraDecoder, frame) == 0;
}

VideoFramePlanes OggVideoDecoder::pictureOf(th_ycbcr_buffer frame) const {
    // The encoded frame is a whole number of 16-pixel blocks; the picture is
    // the part inside it the header names, the rest is the encoder's padding.
    const th_info& info = m_videoStream->theoraInfo;
    VideoFramePlanes planes;
    for (int i = 0; i < 3; ++i) {
        const bool chroma = i > 0;
        const int x = static_cast<int>(info.pic_x) >> (chroma && frame[i].width < frame[0].width ? 1 : 0);
        const int y = static_cast<int>(info.pic_y) >> (chroma && frame[i].height < frame[0].height ? 1 : 0);
        planes.planes[i] = frame[i].data + static_cast<ptrdiff_t>(y) * frame[i].stride + x;
        planes.strides[i] = frame[i].stride;
    }
    return planes;
}

bool OggVideoDecoder::decodeNextFrame(VideoFramePlanes* out) {
    th_ycbcr_buffer frame;
    if (!decodeOneFrame(frame)) return false;
    if (out) *out = pictureOf(frame);
    return true;
}

bool OggVideoDecoder::getFrameRGBA(unsigned char** out, const int size[2]) {
    if (!out || !size || size[0] <= 0 || size[1] <= 0) return false;
    th_ycbcr_buffer frame;
    if (!decodeOneFrame(frame)) return false;
    const VideoFramePlanes planes = pictureOf(frame);
    const size_t bytes = static_cast<size_t>(size[0]) * size[1] * 4;
    if (m_rgbaBuffer.size() < bytes) m_rgbaBuffer.resize(bytes);
    // Chroma is read as 4:2:0 whatever the stream's format; the planes are
    // read within the decoded image and written within the buffer.
    int width = getWidth();
    const int height = std::min(getHeight(), size[1]);
    const int pitch = size[0] * 4;
    if (m_alphaChannel) {
        width = std::min(width, size[0] * 2);
        convertYuvToRgbaAlphaHalf(m_tables, planes, width, height, m_rgbaBuffer.data(), pitch);
    } else {
        width = std::min(width, size[0]);
        convertYuvToRgba(m_tables, planes, width, height, m_rgbaBuffer.data(), pitch, m_softEdgesSize);
    }
    *out = m_rgbaBuffer.data();
    return true;
}

// The picture's size; libtheora has checked that it lies inside the frame.
int OggVideoDecoder::getWidth() {
    return m_videoStream ? static_cast<int>(m_videoStream->theoraInfo.pic_width) : 0;
}

int OggVideoDecoder::getHeight() {
    return m_videoStream ? static_cast<int>(m_videoStream->theoraInfo.pic_height) : 0;
}

float OggVideoDecoder::getTimePosition() {
    if (!m_videoStream) return -1.0f;
    return static_cast<float>(th_granule_time(m_videoStream->theoraDecoder, m_granulePosition));
}

float OggVideoDecoder::getDuration() {
    if (!m_videoStream) return -2.0f;
    // Reads the stream to its end without decoding; a later call (nothing left
    // to read) answers the same.
    ogg_packet packet;
    int64_t last = -1;
    while (readPacket(m_videoStream, packet))
        if (packet.granulepos >= 0) last = packet.granulepos;
    if (last >= 0) {
        m_duration = static_cast<float>(th_granule_time(m_videoStream->theoraDecoder, last));
        m_durationKnown = true;
    }
    return m_durationKnown ? m_duration : getTimePosition();
}

size_t OggVideoDecoder::getBufferedBytes() const {
    size_t bytes = 0;
    for (const auto& entry : m_streams) bytes += static_cast<size_t>(entry.second->state.body_storage);
    return bytes;
}

} // namespace QeltEngine
