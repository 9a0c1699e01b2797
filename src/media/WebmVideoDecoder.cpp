/*
 * Plays VP8 video from a WebM file through libwebm and libvpx. open() parses the whole file once
 * with IndexBuilder into a Segment of clusters, blocks and frame positions, checks the frame size
 * and starts the VP8 codec; each frame's bytes are read from the file again when it is decoded. A
 * cursor (m_cluster, m_entry, m_frameIndex) walks that index: findNextFrame advances it,
 * decodeFrame reads and decodes the frame it names, and fetchImage takes the codec's picture. At
 * the stream's end the last picture is copied so one more fetch can still show it, and onEnd is
 * told before a looped decoder starts again.
 */
#include "media/WebmVideoDecoder.h"

#include "foundation/Log.h"
#include "media/MkvReaderEx.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <webm/callback.h>
#include <webm/webm_parser.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstring>

namespace QeltEngine {

namespace {

const char* const kClass = "WebmVideoDecoder";

// Builds the decoder's index of the file: the segment's timing, the video
// track's size and rate, and for each cluster the blocks of the video track
// (the last video track, as for the size) with their frames' positions.
class IndexBuilder : public webm::Callback {
public:
    // The builder writes straight into the caller's Segment, which must outlive the parse. open()
    // keeps that Segment in a local unique_ptr until every check has passed.
    explicit IndexBuilder(WebmVideoDecoder::Segment& segment) : m_segment(segment) {}

    // Set once the parser enters a segment. open() fails quietly without it, before it even looks
    // at the parse status.
    bool sawSegment = false;
    // Blocks are indexed only after a video track entry has been seen, and open() refuses a file
    // that never shows one.
    bool sawVideoTrack = false;
    uint64_t videoTrack = 0;
    int width = 0;
    int height = 0;
    // Zero when the track declares no frame rate.
    float fps = 0.0f;

    webm::Status OnSegmentBegin(const webm::ElementMetadata&, webm::Action* action) override {
        sawSegment = true;
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override {
        // timecodeScale is nanoseconds per timecode tick, and every time in the index is scaled by
        // it.
        m_segment.timecodeScale = info.timecode_scale.value();
        // Duration is optional, and getDuration() converts it only when it is present.
        m_segment.hasDuration = info.duration.is_present();
        m_segment.duration = info.duration.value();
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& track) override {
        // Each video track entry overwrites the previous one, so the last video track in the file
        // is the one indexed.
        if (track.track_type.value() == webm::TrackType::kVideo) {
            const webm::Video& video = track.video.value();
            sawVideoTrack = true;
            videoTrack = track.track_number.value();
            // The element is narrowed through uint32_t. In open(), the key frame header may
            // replace this declared size.
            width = static_cast<int>(static_cast<uint32_t>(video.pixel_width.value()));
            height = static_cast<int>(static_cast<uint32_t>(video.pixel_height.value()));
            fps = video.frame_rate.is_present() ? static_cast<float>(video.frame_rate.value()) : 0.0f;
        }
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster,
                                webm::Action* action) override {
        // A cluster entry is added even when it never gets a video block. findNextFrame passes
        // such clusters over.
        m_segment.clusters.emplace_back();
        m_segment.clusters.back().timecode = cluster.timecode.value();
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnClusterEnd(const webm::ElementMetadata&, const webm::Cluster& cluster) override {
        // The timecode reported at the cluster's end replaces the one taken at its start, so the
        // index keeps the later value.
        if (!m_segment.clusters.empty()) m_segment.clusters.back().timecode = cluster.timecode.value();
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                    webm::Action* action) override {
        // Block timecodes are signed 16-bit offsets from their cluster's timecode.
        beginBlock(block.track_number, block.timecode);
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& block,
                              webm::Action* action) override {
        // Blocks inside a BlockGroup are indexed exactly like SimpleBlocks.
        beginBlock(block.track_number, block.timecode);
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnFrame(const webm::FrameMetadata& metadata, webm::Reader* reader,
                         std::uint64_t* bytesRemaining) override {
        // Only the frame's file offset and length are kept, and the base callback deals with its
        // bytes. m_block is null for blocks that are not indexed, so their frames are dropped.
        if (m_block) m_block->frames.push_back({metadata.position, metadata.size});
        return webm::Callback::OnFrame(metadata, reader, bytesRemaining);
    }

private:
    void beginBlock(uint64_t track, int16_t timecode) {
        // Cleared first, so frames of a skipped block never land in the previous video block.
        m_block = nullptr;
        // Tracks precede the clusters in every file this engine plays; a block
        // of any other track never reaches the VP8 decoder.
        if (!sawVideoTrack || track != videoTrack || m_segment.clusters.empty()) return;
        std::vector<WebmVideoDecoder::Block>& blocks = m_segment.clusters.back().blocks;
        blocks.emplace_back();
        blocks.back().timecode = timecode;
        // m_block points into the cluster's vector. It is used only until the next block begins,
        // and that resets it.
        m_block = &blocks.back();
    }

    WebmVideoDecoder::Segment& m_segment;
    WebmVideoDecoder::Block* m_block = nullptr;
};

} // namespace

// The codec context starts zeroed and is initialised only by open(). The YUV-to-RGBA tables used
// by getFrameRGBA are built once per decoder.
WebmVideoDecoder::WebmVideoDecoder() : m_reader(new MkvReaderEx()), m_codec(new vpx_codec_ctx_t()) {
    std::memset(m_codec, 0, sizeof(vpx_codec_ctx_t));
    buildYuvTables(m_tables);
}

WebmVideoDecoder::~WebmVideoDecoder() {
    // The owner closes first; a decoder left open still gives back libvpx's memory.
    if (m_opened) vpx_codec_destroy(m_codec);
    delete m_codec;
}

bool WebmVideoDecoder::open(const char* path) {
    static const char* const kMethod = "QeltEngine::WebmVideoDecoder::open";
    // Reopening first drops the previous index and codec.
    if (m_opened) close();
    m_opened = false;
    if (m_reader->Open(path) < 0) {
        printf("%s::%s:ERROR: Unable to open '%s' for playback.\n", kClass, kMethod, path ? path : "");
        return false;
    }
    std::unique_ptr<Segment> segment(new Segment());
    IndexBuilder builder(*segment);
    webm::WebmParser parser;
    // One Feed call parses the whole file, so the index of every frame is complete before anything
    // is decoded.
    const webm::Status status = parser.Feed(&builder, m_reader.get());
    if (!builder.sawSegment) {
        m_reader->Close();
        return false;
    }
    if (!status.completed_ok()) {
        printf("\n Segment::Load() failed.\n");
        m_reader->Close();
        return false;
    }
    m_width = builder.width;
    m_height = builder.height;
    m_fps = builder.fps;
    if (!builder.sawVideoTrack) {
        m_width = m_height = 0;
        Log::writeError("Video '%s' holds no video track.", path ? path : "");
        m_reader->Close();
        return false;
    }
    if (segment->clusters.empty()) {
        printf("\t\tSegment has no clusters.\n");
        m_reader->Close();
        return false;
    }
    // The size the track declares is only a label: the decoder gives frames
    // of the size their own key frame header holds. That size is what the
    // pictures and their buffers need; a declared one is kept only when no
    // key frame says otherwise.
    readKeyFrameSize(*segment, m_width, m_height);
    // The limits are checked against the key frame size, the size the decoded pictures will really
    // have.
    if (!frameSizeAllowed(path, m_width, m_height)) {
        m_width = m_height = 0;
        m_reader->Close();
        return false;
    }
    // The codec is set up last, so every earlier failure needs only the reader closed. After a
    // failed init m_opened stays false, and neither close() nor the destructor destroys the
    // context.
    if (vpx_codec_dec_init(m_codec, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) {
        printf("%s::%s:ERROR: Failed to initialize decoder\n", kClass, kMethod);
        m_reader->Close();
        return false;
    }
    // The index becomes the decoder's only once everything has succeeded. The rewind places the
    // cursor so that the first decodeFrame reads the first frame.
    m_segment = std::move(segment);
    m_iterator = nullptr;
    m_iteratorCleared = false;
    m_lastFetchedValid = false;
    m_keptValid = false;
    rewind();
    m_opened = true;
    return true;
}

// Only the reader's file handle goes. The index, codec state and cursor stay as they are.
void WebmVideoDecoder::releaseFile() { m_reader->releaseFile(); }

void WebmVideoDecoder::close() {
    if (!m_opened) return;
    m_segment.reset();
    m_reader->Close();
    if (vpx_codec_destroy(m_codec) != VPX_CODEC_OK)
        printf("%s::%s:ERROR: Failed to destroy codec\n", kClass, "QeltEngine::WebmVideoDecoder::close");
    // A zeroed context lets a later open() initialise it from scratch.
    std::memset(m_codec, 0, sizeof(vpx_codec_ctx_t));
    m_iterator = nullptr;
    m_lastFetchedValid = false;
    m_keptValid = false;
    rewind();
    m_opened = false;
}

void WebmVideoDecoder::readKeyFrameSize(const Segment& segment, int& width, int& height) {
    const Frame* first = nullptr;
    // Finds the first frame of the first block that has any frame, across all clusters.
    for (const Cluster& cluster : segment.clusters) {
        for (const Block& block : cluster.blocks)
            if (!block.frames.empty()) {
                first = &block.frames.front();
                break;
            }
        if (first) break;
    }
    // A VP8 key frame: a 3-byte tag whose lowest bit is 0, the start code
    // 9d 01 2a, then 14-bit width and height (the top 2 bits are scaling).
    uint8_t head[10];
    // With no frame, a frame shorter than the 10 header bytes, or a failed read, the declared size
    // stays.
    if (!first || first->size < sizeof head ||
        m_reader->Read(static_cast<int64_t>(first->position), sizeof head, head) < 0)
        return;
    // An inter frame (lowest tag bit 1) or a different start code also leaves the declared size.
    if ((head[0] & 1) != 0 || head[3] != 0x9d || head[4] != 0x01 || head[5] != 0x2a) return;
    // Each field is 16-bit little-endian masked to 14 bits. Bytes 0x80 0x47 give 0x4780 & 0x3fff =
    // 0x0780, which is 1920.
    width = (head[6] | (head[7] << 8)) & 0x3fff;
    height = (head[8] | (head[9] << 8)) & 0x3fff;
}

bool WebmVideoDecoder::findNextFrame(Frame& frame) {
    if (!m_segment) return false;
    const std::vector<Cluster>& clusters = m_segment->clusters;
    const int count = static_cast<int>(clusters.size());
    // Inside a block, the next laced frame comes first. After seek or decodeLastFrame (m_entry 0,
    // m_frameIndex -1), this branch returns that block's frame 0.
    if (m_cluster >= 0 && m_cluster < count && m_entry >= 0) {
        const Block& block = clusters[m_cluster].blocks[m_entry];
        ++m_frameIndex;
        if (m_frameIndex < static_cast<int>(block.frames.size())) {
            frame = block.frames[m_frameIndex];
            return true;
        }
    }
    // After rewind, the walk starts just before the first block of cluster 0.
    if (m_cluster < 0) {
        m_cluster = 0;
        m_entry = -1;
    }
    // Clusters without a block of the video track are passed over.
    while (m_cluster < count) {
        const Cluster& cluster = clusters[m_cluster];
        const int next = m_entry + 1;
        if (next < static_cast<int>(cluster.blocks.size())) {
            m_entry = next;
            m_frameIndex = -1;
            if (cluster.blocks[next].frames.empty()) return false;
            m_frameIndex = 0;
            frame = cluster.blocks[next].frames[0];
            return true;
        }
        ++m_cluster;
        m_entry = -1;
    }
    // Past the last cluster m_cluster stays at count, so later calls keep answering false until
    // rewind, seek or decodeLastFrame moves it.
    return false;
}

void WebmVideoDecoder::keepLastImage() {
    // At most one copy per end: nothing is copied without a fetched picture, or when a copy
    // already exists.
    if (!m_lastFetchedValid || m_keptValid) return;
    const Image& src = m_lastFetched;
    // Chroma is 4:2:0, half size rounded up. A 5x3 picture keeps 15 luma bytes and two 3x2 chroma
    // planes of 6 bytes each, 27 bytes in all.
    const int chromaWidth = (src.width + 1) / 2;
    const int chromaHeight = (src.height + 1) / 2;
    const size_t lumaSize = static_cast<size_t>(src.width) * src.height;
    const size_t chromaSize = static_cast<size_t>(chromaWidth) * chromaHeight;
    m_keptPixels.resize(lumaSize + 2 * chromaSize);
    uint8_t* y = m_keptPixels.data();
    uint8_t* u = y + lumaSize;
    uint8_t* v = u + chromaSize;
    // Rows are copied one at a time because the codec's strides may exceed the width. The copy is
    // packed, with strides equal to its widths.
    for (int row = 0; row < src.height; ++row)
        std::memcpy(y + static_cast<size_t>(row) * src.width, src.planes.planes[0] + static_cast<ptrdiff_t>(row) * src.planes.strides[0], src.width);
    for (int row = 0; row < chromaHeight; ++row) {
        std::memcpy(u + static_cast<size_t>(row) * chromaWidth, src.planes.planes[1] + static_cast<ptrdiff_t>(row) * src.planes.strides[1], chromaWidth);
        std::memcpy(v + static_cast<size_t>(row) * chromaWidth, src.planes.planes[2] + static_cast<ptrdiff_t>(row) * src.planes.strides[2], chromaWidth);
    }
    // Image() clears the alpha plane and every other field before the copy's pointers are set.
    m_kept = Image();
    m_kept.planes.planes[0] = y;
    m_kept.planes.planes[1] = u;
    m_kept.planes.planes[2] = v;
    m_kept.planes.strides[0] = src.width;
    m_kept.planes.strides[1] = chromaWidth;
    m_kept.planes.strides[2] = chromaWidth;
    m_kept.width = src.width;
    m_kept.height = src.height;
    m_keptValid = true;
}

bool WebmVideoDecoder::decodeFrame() {
    static const char* const kMethod = "QeltEngine::WebmVideoDecoder::_decodeNextFrame";
    if (!m_opened) return false;
    // A fresh iterator for the frame about to be decoded. The cleared flag lets fetchImage fall
    // back on the kept picture once.
    m_iterator = nullptr;
    m_iteratorCleared = true;
    Frame frame;
    if (!findNextFrame(frame)) {
        // The last picture is copied before onEnd runs. VideoEntity's end handling calls stop(),
        // whose frame upload then gets this copy through fetchImage instead of no picture.
        keepLastImage();
        onEnd.notify();
        // The end handler may have closed, reopened or rewound this decoder.
        if (!m_opened || !m_looped) return false;
        // A looped decoder starts again from the first frame within this same call, so the call
        // still decodes a frame.
        rewind();
        if (!findNextFrame(frame)) return false;
    }
    int64_t total = 0;
    m_reader->Length(&total, nullptr);
    // A frame longer than the whole file cannot be read.
    if (frame.size > static_cast<uint64_t>(total)) {
        printf("%s::%s:Failed to read complete frame\n", kClass, kMethod);
        return false;
    }
    // The block buffer only grows, to the largest frame read so far.
    if (frame.size > m_blockBuffer.size()) m_blockBuffer.resize(frame.size);
    if (m_reader->Read(static_cast<int64_t>(frame.position), static_cast<long>(frame.size), m_blockBuffer.data()) < 0) {
        printf("%s::%s:Failed to read complete frame\n", kClass, kMethod);
        return false;
    }
    // Once new data goes to the codec, neither the last fetched picture nor its copy stands for
    // the current frame.
    m_lastFetchedValid = false;
    m_keptValid = false;
    // Decoding only feeds the codec; fetchImage takes the resulting picture afterwards.
    if (vpx_codec_decode(m_codec, m_blockBuffer.data(), static_cast<unsigned int>(frame.size), nullptr, 0) != VPX_CODEC_OK) {
        printf("%s::%s:Failed to decode frame\n", kClass, kMethod);
        return false;
    }
    return true;
}

bool WebmVideoDecoder::fetchImage(Image& image) {
    if (!m_opened) return false;
    // Keeping the iterator makes a second fetch after the same decode return no picture rather
    // than the same one again.
    vpx_codec_iter_t iterator = m_iterator;
    vpx_image_t* img = vpx_codec_get_frame(m_codec, &iterator);
    m_iterator = const_cast<void*>(iterator);
    if (img) {
        image = Image();
        for (int i = 0; i < 4; ++i) {
            // Plane pointers and strides point into the codec's memory; no pixels are copied here.
            image.planes.planes[i] = img->planes[i];
            image.planes.strides[i] = img->stride[i];
        }
        image.width = static_cast<int>(img->d_w);
        image.height = static_cast<int>(img->d_h);
        // Remembered so that keepLastImage can copy it if the stream ends next.
        m_lastFetched = image;
        m_lastFetchedValid = true;
        m_iteratorCleared = false;
        return true;
    }
    // A cleared iterator gives the last image once more, after the end too.
    if (m_iteratorCleared && m_keptValid) {
        m_iteratorCleared = false;
        image = m_kept;
        return true;
    }
    m_iteratorCleared = false;
    return false;
}

bool WebmVideoDecoder::nextImage(Image& image) {
    bool fetched = fetchImage(image);
    // A frame the encoder marked as not shown (an alternate reference) gives
    // no image: the following frames are decoded until one does, so the
    // picture does not stop there.
    for (int tries = 0; !fetched && tries < 8 && decodeFrame(); ++tries) fetched = fetchImage(image);
    // False when 8 more frames gave no picture, or when decodeFrame failed or reached a non-looped
    // end.
    return fetched;
}

bool WebmVideoDecoder::decodeNextFrame(VideoFramePlanes* out) {
    Image image;
    const bool fetched = nextImage(image);
    if (!fetched) {
        printf("%s::%s:can't read frame\n", kClass, "QeltEngine::WebmVideoDecoder::decodeNextFrame");
        return false;
    }
    // The planes are passed on unconverted, pointing into the codec's memory or the kept copy.
    if (out) *out = image.planes;
    return true;
}

bool WebmVideoDecoder::getFrameRGBA(unsigned char** out, const int size[2]) {
    // size is the texture's size in pixels, and a zero or negative side gives no frame.
    if (!out || !size || size[0] <= 0 || size[1] <= 0) return false;
    Image image;
    if (!nextImage(image)) {
        printf("%s::%s:can't read frame\n", kClass, "QeltEngine::WebmVideoDecoder::decodeNextFrame");
        return false;
    }
    const size_t bytes = static_cast<size_t>(size[0]) * size[1] * 4;
    // The RGBA buffer only grows, and it is sized to the texture, not to the picture.
    if (m_rgbaBuffer.size() < bytes) m_rgbaBuffer.resize(bytes);
    // Planes are read within the image's own size and written within the buffer's.
    int width = std::min(m_width, image.width);
    // Output is clipped to the size checked at open, the picture and the texture. A 1000x600
    // picture going into a 1024x1024 texture writes 1000x600 pixels with a row pitch of 4096
    // bytes.
    const int height = std::min({m_height, image.height, size[1]});
    const int pitch = size[0] * 4;
    if (m_alphaChannel) {
        // The source may be up to twice the texture's width here, since VideoEntity halves the
        // texture width of an alpha video: a 1280-wide picture fills a 640-wide texture.
        width = std::min(width, size[0] * 2);
        convertYuvToRgbaAlphaHalf(m_tables, image.planes, width, height, m_rgbaBuffer.data(), pitch);
    } else {
        width = std::min(width, size[0]);
        // Soft edges apply only to videos without an alpha channel.
        convertYuvToRgba(m_tables, image.planes, width, height, m_rgbaBuffer.data(), pitch, m_softEdgesSize);
    }
    *out = m_rgbaBuffer.data();
    return true;
}

bool WebmVideoDecoder::seek(float seconds) {
    // Any seek drops the cursor's place within a laced block.
    m_frameIndex = -1;
    if (!m_segment) return false;
    const std::vector<Cluster>& clusters = m_segment->clusters;
    const int count = static_cast<int>(clusters.size());
    // Only a cursor inside the clusters moves. After rewind or past the end, the seek answers
    // false and the cluster stays.
    if (m_cluster < 0 || m_cluster >= count) return false;
    // Seconds become nanoseconds so they compare with cluster times.
    const int64_t ns = static_cast<int64_t>(static_cast<double>(seconds) * 1000000000.0);
    // The last cluster starting at or before the time; the first for earlier times.
    int found = 0;
    // With timecodeScale 1000000 and clusters at 0, 5000 and 10000, seek(7.2) gives 7.2e9 ns. The
    // loop stops on the cluster at 5000 ticks (5e9 ns), since 10e9 is later.
    for (int i = 0; i < count; ++i) {
        if (clusterTimeNs(clusters[i]) <= ns) found = i;
        else break;
    }
    m_cluster = found;
    // Block 0 with m_frameIndex -1 means the next findNextFrame returns that block's first frame.
    // Nothing is decoded here.
    m_entry = clusters[found].blocks.empty() ? -1 : 0;
    return m_entry >= 0;
}

void WebmVideoDecoder::rewind() {
    // -1 everywhere means before the first frame, and getTimePosition answers -1 until a frame is
    // found.
    m_cluster = -1;
    m_entry = -1;
    m_frameIndex = -1;
}

int64_t WebmVideoDecoder::clusterTimeNs(const Cluster& cluster) const {
    // Cluster timecodes count ticks of timecodeScale nanoseconds.
    return static_cast<int64_t>(cluster.timecode * m_segment->timecodeScale);
}

float WebmVideoDecoder::getDuration() {
    if (!m_segment) return 0.0f;
    int64_t ns = -1;
    if (m_segment->hasDuration)
        ns = static_cast<int64_t>(m_segment->duration * static_cast<double>(m_segment->timecodeScale));
    return static_cast<float>(static_cast<double>(ns) / 1000000000.0);
}

float WebmVideoDecoder::getTimePosition() {
    // -1 before the first frame, past the end or with no index. VideoEntity compares this against
    // the sound's clock.
    if (!m_segment || m_cluster < 0 || m_cluster >= static_cast<int>(m_segment->clusters.size()) || m_entry < 0)
        return -1.0f;
    const Cluster& cluster = m_segment->clusters[m_cluster];
    // The block's signed offset is added to its cluster's timecode: 5000 + 40 ticks at 1000000 ns
    // per tick give 5.04 s.
    const int64_t timecode = static_cast<int64_t>(cluster.timecode) + cluster.blocks[m_entry].timecode;
    const int64_t ns = timecode * static_cast<int64_t>(m_segment->timecodeScale);
    return static_cast<float>(static_cast<double>(ns) / 1000000000.0);
}

bool WebmVideoDecoder::decodeLastFrame() {
    // Decodes from the start of the last cluster up to its last block, so that block's picture is
    // decoded after the blocks before it in the cluster. The picture is taken later by a fetch.
    m_frameIndex = -1;
    if (!m_segment) return false;
    const int count = static_cast<int>(m_segment->clusters.size());
    m_cluster = count - 1;
    // With no clusters, m_cluster becomes count, the position past the end, and nothing is
    // decoded.
    if (m_cluster < 0) m_cluster = count;
    if (m_cluster >= count) {
        m_entry = -1;
        return true;
    }
    const int last = static_cast<int>(m_segment->clusters[m_cluster].blocks.size()) - 1;
    // With three one-frame blocks in the last cluster, m_entry 0 and m_frameIndex -1 make the
    // decodes read blocks 0, 1 and 2. The loop then stops with m_entry == last after 3 decodes,
    // within a budget of 4.
    m_entry = last >= 0 ? 0 : -1;
    const int target = m_cluster;
    // Every block from the cluster's first to its last; bounded in case the
    // end is met and a looped decoder starts again.
    size_t budget = 1;
    for (const Block& b : m_segment->clusters[target].blocks) budget += b.frames.size();
    // The loop also stops if the decoder closes or the budget runs out, and a failed decode makes
    // the call answer false.
    while (m_opened && !(m_cluster == target && m_entry == last) && budget-- > 0) {
        if (!decodeFrame()) return false;
    }
    return true;
}

} // namespace QeltEngine
