#pragma once
#include "media/VideoDecoder.h"
#include "media/YuvConversion.h"

#include <cstdint>
#include <memory>
#include <vector>

struct vpx_codec_ctx;
struct vpx_image;

namespace QeltEngine {

class MkvReaderEx;

// VP8 video in WebM files. The file is indexed once at open (clusters and
// the video track's blocks with their frames' positions); frames are then
// read one by one and handed to libvpx.
class WebmVideoDecoder : public VideoDecoder {
public:
    WebmVideoDecoder();
    ~WebmVideoDecoder() override;

    bool open(const char* path) override;
    void close() override;
    bool decodeNextFrame(VideoFramePlanes* out) override;
    bool getFrameRGBA(unsigned char** out, const int size[2]) override;
    bool seek(float seconds) override;
    int getWidth() override { return m_width; }
    int getHeight() override { return m_height; }
    float getFPS() override { return m_fps; }
    float getDuration() override;
    void rewind() override;
    float getTimePosition() override;
    bool decodeFrame() override;
    bool decodeLastFrame() override;
    void releaseFile() override;

    struct Frame {
        uint64_t position = 0;
        uint64_t size = 0;
    };
    struct Block {
        int16_t timecode = 0;
        std::vector<Frame> frames;
    };
    struct Cluster {
        uint64_t timecode = 0;
        std::vector<Block> blocks;   // the video track's blocks only
    };
    struct Segment {
        uint64_t timecodeScale = 1000000;
        bool hasDuration = false;
        double duration = 0;
        std::vector<Cluster> clusters;
    };

private:
    struct Image {
        VideoFramePlanes planes;
        int width = 0;
        int height = 0;
    };

    bool findNextFrame(Frame& frame);
    void readKeyFrameSize(const Segment& segment, int& width, int& height);
    bool fetchImage(Image& image);
    bool nextImage(Image& image);
    void keepLastImage();
    int64_t clusterTimeNs(const Cluster& cluster) const;

    std::unique_ptr<MkvReaderEx> m_reader;
    std::unique_ptr<Segment> m_segment;
    int m_cluster = -1;          // -1: none; clusters.size(): past the last
    int m_entry = -1;            // block index within the cluster, -1: none
    int m_frameIndex = -1;       // frame within the block, -1: before its first
    vpx_codec_ctx* m_codec;
    void* m_iterator = nullptr;
    int m_width = 0;
    int m_height = 0;
    float m_fps = 0.0f;
    std::vector<uint8_t> m_blockBuffer;
    std::vector<uint8_t> m_rgbaBuffer;
    YuvTables m_tables;

    // libvpx hands an image out once; the end of a non-looped video shows the
    // last one again, so it is kept here when the end is reached.
    bool m_iteratorCleared = false;
    bool m_lastFetchedValid = false;   // no decode since the last fetched image
    Image m_lastFetched;
    bool m_keptValid = false;
    Image m_kept;
    std::vector<uint8_t> m_keptPixels;
};

} // namespace QeltEngine
