#pragma once
#include "media/VideoDecoder.h"
#include "media/YuvConversion.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <map>
#include <vector>

namespace QeltEngine {

class DataStream;

// Theora video in Ogg files. Other logical streams (a Vorbis sound track
// among them) are recognised in the headers and then dropped: a video's
// sound plays from its own audio track. It has no seek, no rate, no rewind.
class OggVideoDecoder : public VideoDecoder {
public:
    OggVideoDecoder();
    ~OggVideoDecoder() override;

    bool open(const char* path) override;
    void close() override;
    bool decodeNextFrame(VideoFramePlanes* out) override;
    bool getFrameRGBA(unsigned char** out, const int size[2]) override;
    int getWidth() override;
    int getHeight() override;
    float getTimePosition() override;
    float getDuration() override;
    void releaseFile() override;

    // Bytes held by the logical streams' page buffers (memory check).
    size_t getBufferedBytes() const;

private:
    enum StreamType { kVorbis = 0, kTheora = 1, kUnknown = 2 };
    struct Stream {
        int serial = 0;
        ogg_stream_state state;
        int type = kUnknown;
        bool active = true;
        th_info theoraInfo;
        th_comment theoraComment;
        th_setup_info* theoraSetup = nullptr;
        th_dec_ctx* theoraDecoder = nullptr;
        vorbis_info vorbisInfo;
        vorbis_comment vorbisComment;
    };

    bool readPage(ogg_page& page);
    static void warnOfUnknownColourSpace(const ogg_packet& packet);
    VideoFramePlanes pictureOf(th_ycbcr_buffer frame) const;
    bool readPacket(Stream* stream, ogg_packet& packet);
    void deliverPage(ogg_page& page);
    bool decodeOneFrame(th_ycbcr_buffer frame);

    std::map<int, Stream*> m_streams;
    Stream* m_videoStream = nullptr;
    Stream* m_audioStream = nullptr;
    DataStream* m_file = nullptr;
    ogg_sync_state m_sync;
    bool m_syncInitialised = false;
    std::vector<uint8_t> m_rgbaBuffer;
    YuvTables m_tables;
    int64_t m_granulePosition = 0;
    bool m_decodedAny = false;
    bool m_durationKnown = false;
    float m_duration = 0.0f;
};

} // namespace QeltEngine
