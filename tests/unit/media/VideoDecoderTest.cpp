/*
 * Tests the WebM and Ogg video decoders directly against colour clips. Each frame's sampled pixel
 * has a known clip colour index, so reading one pixel per frame checks the decoding order. A
 * factory picks the decoder from the file name, and nextColour turns the next decoded frame into
 * that index or a sentinel. The tests cover frame timing, the clip's end and looping, seeking,
 * alpha frames and buffer growth, failed and repeated opens, and broken or truncated files.
 * Standard output is captured around calls that print rows, either to check the exact text or to
 * keep test output quiet.
 */
#include "VideoTestSupport.h"
#include "media/OggVideoDecoder.h"
#include "media/WebmVideoDecoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

using namespace QeltEngine;
using namespace QeltTest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::unique_ptr<VideoDecoder> decoderFor(const std::string& name) {
    // Any name containing ".webm" anywhere gets the WebM decoder; every other name, including
    // unknown extensions such as ".avi", falls to the Ogg decoder.
    if (name.find(".webm") != std::string::npos) return std::unique_ptr<VideoDecoder>(new WebmVideoDecoder());
    return std::unique_ptr<VideoDecoder>(new OggVideoDecoder());
}

// The clip colour of the next frame's centre pixel: -1 for an unknown
// colour, -2 when no frame came.
int nextColour(VideoDecoder& d, int w = 64, int h = 48) {
    unsigned char* rgba = nullptr;
    const int size[2] = {w, h};
    // A false return means no frame and gives -2, which cannot clash with -1 or a real colour
    // index.
    if (!d.getFrameRGBA(&rgba, size)) return -2;
    // Samples row h/2, column w/4: for 64x48 the byte offset is (24*64+16)*4 = 6208.
    return clipColourIndex(rgba + ((h / 2) * w + w / 4) * 4);
}

class VideoDecoders : public testing::Test {
protected:
    // Holds the per-test clip folder; files.path gives a full path inside it for reading and
    // writing fixture bytes.
    VideoFolder files;
};

} // namespace

TEST_F(VideoDecoders, ClipsDecodeFrameByFrameWithTheirColours) {
    for (const char* name : {"colours.webm", "colours-sound.webm", "colours.ogv", "colours-sound.ogv"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<VideoDecoder> d = decoderFor(name);
        // Opening prints rows (the Ogg decoder prints its pixel format), captured here only to
        // keep output quiet.
        CaptureStdout();
        ASSERT_TRUE(d->open(name));
        GetCapturedStdout();
        EXPECT_EQ(d->getWidth(), 64);
        EXPECT_EQ(d->getHeight(), 48);
        EXPECT_EQ(d->getFPS(), 0.0f);   // neither muxer writes a frame rate
        float first = 0.0f;
        for (int i = 0; i < kClipFrames; ++i) {
            EXPECT_EQ(nextColour(*d), i) << "frame " << i;
            // Times step by a frame (a muxed sound track may delay the first).
            if (i == 0) first = d->getTimePosition();
            // Only the spacing is checked, against the first frame's time: frame i must lie i/24 s
            // after frame 0, within 2 ms.
            EXPECT_NEAR(d->getTimePosition() - first, i / 24.0f, 0.002f) << "frame " << i;
        }
        // WebM times are the frame's start, Ogg's its end.
        if (std::string(name) == "colours.webm") {
            EXPECT_EQ(first, 0.0f);
        } else if (std::string(name) == "colours.ogv") {
            EXPECT_NEAR(first, 1 / 24.0f, 0.002f);
        }
        // Reading past the end can print a "can't read frame" row, so it is captured.
        CaptureStdout();
        EXPECT_EQ(nextColour(*d), -2);
        GetCapturedStdout();
        d->close();
        EXPECT_FALSE(d->isOpen());
    }
}

TEST_F(VideoDecoders, WebmEndRepeatsTheLastImageOnceAndLoopsWhenAsked) {
    WebmVideoDecoder d;
    ASSERT_TRUE(d.open("colours.webm"));
    EXPECT_NEAR(d.getDuration(), 0.25f, 0.01f);
    int ends = 0;
    d.onEnd.connect([&] { ++ends; });
    for (int i = 0; i < kClipFrames; ++i) ASSERT_EQ(nextColour(d), i);
    CaptureStdout();
    EXPECT_EQ(nextColour(d), -2);
    EXPECT_EQ(ends, 1);
    // The exact row is checked, so any change to the decoder's log prefix breaks this line.
    EXPECT_EQ(GetCapturedStdout(), "WebmVideoDecoder::QeltEngine::WebmVideoDecoder::decodeNextFrame:can't read frame\n");
    // After the first failed read the decoder hands out the last image once more; the read after
    // that fails again and fires onEnd a second time.
    EXPECT_EQ(nextColour(d), 5) << "the last image once more";
    CaptureStdout();
    EXPECT_EQ(nextColour(d), -2);
    GetCapturedStdout();
    EXPECT_EQ(ends, 2);

    // Looped, the end is notified and the same call gives the first frame.
    d.close();
    ASSERT_TRUE(d.open("colours.webm"));
    d.setLooped(true);
    for (int i = 0; i < kClipFrames; ++i) ASSERT_EQ(nextColour(d), i);
    // Looped, the read past frame 5 returns frame 0 and still fires onEnd, taking ends from 2 to
    // 3.
    EXPECT_EQ(nextColour(d), 0);
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(nextColour(d), 1);
    d.close();
}

TEST_F(VideoDecoders, WebmSeekNeedsADecodedFrameAndLastFrameDecodesTheLastCluster) {
    WebmVideoDecoder d;
    ASSERT_TRUE(d.open("colours.webm"));
    // A seek before any frame has been decoded fails and leaves the time position at -1.
    EXPECT_FALSE(d.seek(0.1f));
    EXPECT_EQ(d.getTimePosition(), -1.0f);
    ASSERT_EQ(nextColour(d), 0);
    ASSERT_EQ(nextColour(d), 1);
    EXPECT_TRUE(d.seek(0.0f));
    // Seeking to 0 s after frame 1 restarts at frame 0, the first frame of the cluster holding
    // that time.
    EXPECT_EQ(nextColour(d), 0) << "the cluster's first frame";

    EXPECT_TRUE(d.decodeLastFrame());
    EXPECT_EQ(nextColour(d), 5);
    d.close();
}

TEST_F(VideoDecoders, AlphaHalfAndAGrowingBuffer) {
    WebmVideoDecoder d;
    // The alpha setting is made before open; with it, the 128-wide stored frame is read as a
    // 64-wide picture plus its alpha.
    d.setAlphaChannel(true);
    ASSERT_TRUE(d.open("colours-alpha.webm"));
    EXPECT_EQ(d.getWidth(), 128);
    unsigned char* rgba = nullptr;
    const int half[2] = {64, 48};
    ASSERT_TRUE(d.getFrameRGBA(&rgba, half));
    const uint8_t* opaque = rgba + (24 * 64 + 10) * 4;
    const uint8_t* clear = rgba + (24 * 64 + 50) * 4;
    EXPECT_EQ(clipColourIndex(opaque), 0);
    EXPECT_GE(opaque[3], 250);
    // Column 50 must be fully transparent black: all four bytes zero.
    EXPECT_EQ(clear[0] | clear[1] | clear[2] | clear[3], 0);

    // Without the alpha setting the whole double-width frame is converted:
    // the buffer must grow to hold it.
    d.setAlphaChannel(false);
    const int full[2] = {128, 48};
    // The same rgba pointer is passed again, so 128*48*4 = 24576 bytes must now fit where 64*48*4
    // = 12288 did.
    ASSERT_TRUE(d.getFrameRGBA(&rgba, full));
    EXPECT_EQ(clipColourIndex(rgba + (24 * 128 + 10) * 4), 1);
    // The right-hand column of the full frame is opaque, since no alpha is applied without the
    // setting.
    EXPECT_EQ(rgba[(24 * 128 + 127) * 4 + 3], 255);
    d.close();
}

TEST_F(VideoDecoders, FailedOpensLeakNothingAndALaterOpenWorks) {
    writeBytes(files.path("empty.webm"), {});
    std::vector<uint8_t> bytes = readBytes(files.path("colours.webm"));
    // Keeps only the first half of a valid file, so its headers start but the segment is cut.
    bytes.resize(bytes.size() / 2);
    writeBytes(files.path("half.webm"), bytes);
    WebmVideoDecoder d;
    CaptureStdout();
    EXPECT_FALSE(d.open("missing.webm"));
    EXPECT_FALSE(d.open("empty.webm"));
    EXPECT_FALSE(d.open("half.webm"));
    const std::string rows = GetCapturedStdout();
    // The three failed opens together print exactly these rows.
    EXPECT_EQ(rows, "WebmVideoDecoder::QeltEngine::WebmVideoDecoder::open:ERROR: Unable to open 'missing.webm' for playback.\n"
                    "\n Segment::Load() failed.\n");
    EXPECT_FALSE(d.isOpen());
    CaptureStdout();
    // A decoder whose opens all failed gives no frame.
    EXPECT_EQ(nextColour(d), -2);
    GetCapturedStdout();
    ASSERT_TRUE(d.open("colours.webm"));
    EXPECT_EQ(nextColour(d), 0);
    d.close();
    ASSERT_TRUE(d.open("colours.webm")) << "reopen after close";
    EXPECT_EQ(nextColour(d), 0);
    d.close();

    OggVideoDecoder o;
    EXPECT_FALSE(o.open("missing.ogv"));
    ASSERT_TRUE(o.open("colours.ogv"));
    EXPECT_EQ(nextColour(o), 0);
    o.close();
    writeBytes(files.path("empty.ogv"), {});
    // The Ogg decoder accepts an empty file; it then gives no frame, and its duration reads -2.
    EXPECT_TRUE(o.open("empty.ogv")) << "open without a video stream";
    EXPECT_EQ(nextColour(o), -2);
    EXPECT_EQ(o.getDuration(), -2.0f);
    o.close();
    ASSERT_TRUE(o.open("colours.ogv"));
    EXPECT_EQ(nextColour(o), 0);
    o.close();
}

TEST_F(VideoDecoders, OggLoopsDropsItsSoundPagesAndReadsItsDurationToTheEnd) {
    OggVideoDecoder d;
    CaptureStdout();
    ASSERT_TRUE(d.open("colours-sound.ogv"));
    EXPECT_EQ(GetCapturedStdout(), " 4:2:0 video\n");
    // The Ogg decoder refuses any seek.
    EXPECT_FALSE(d.seek(0.0f));
    d.setLooped(true);
    size_t buffered = 0;
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(nextColour(d), i % kClipFrames) << "frame " << i;
        // The byte count after frame 11, the end of the second pass, is the baseline; after 60
        // frames it must not have grown.
        if (i == 11) buffered = d.getBufferedBytes();
    }
    EXPECT_LE(d.getBufferedBytes(), buffered) << "sound pages pile up over the loops";
    d.close();

    ASSERT_TRUE(d.open("colours.ogv"));
    d.setLooped(false);
    ASSERT_EQ(nextColour(d), 0);
    EXPECT_NEAR(d.getDuration(), 0.25f, 0.002f);
    EXPECT_NEAR(d.getDuration(), 0.25f, 0.002f) << "asked again at the end";
    // Reading the duration reads on to the file's end, so the next read gives nothing.
    EXPECT_EQ(nextColour(d), -2) << "no frame after the duration was read";
    d.close();
}

// Broken files of every kind open or fail, then give no frame or some
// frames, without a crash or a hang.
TEST_F(VideoDecoders, BrokenFilesNeverCrashOrHang) {
    // A fixed seed makes the corrupted variants repeat from run to run.
    std::mt19937 random(1234);
    int opened = 0, failed = 0;
    for (const char* name : {"colours.webm", "colours-alpha.webm", "colours-sound.webm", "colours.ogv",
                             "colours-sound.ogv"}) {
        const std::vector<uint8_t> good = readBytes(files.path(name));
        const std::string ext = std::string(name).find(".webm") != std::string::npos ? ".webm" : ".ogv";
        std::vector<std::vector<uint8_t>> variants;
        variants.push_back({});
        // Truncations at 1, 4 and 40 bytes, a quarter, a half and all but the last byte.
        for (size_t cut : {size_t(1), size_t(4), size_t(40), good.size() / 4, good.size() / 2, good.size() - 1})
            variants.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
        for (int k = 0; k < 40; ++k) {
            std::vector<uint8_t> bad = good;
            // k%4 gives one to four flips; XOR with a value from 1 to 255 always changes the
            // chosen byte.
            for (int flips = 0; flips < 1 + k % 4; ++flips)
                bad[random() % bad.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            variants.push_back(bad);
        }
        for (size_t v = 0; v < variants.size(); ++v) {
            const std::string file = "bad" + std::to_string(v) + ext;
            writeBytes(files.path(file), variants[v]);
            std::unique_ptr<VideoDecoder> d = decoderFor(file);
            // Loop and alpha flags vary with the index so that different settings meet broken
            // data.
            d->setLooped(v % 2 == 0);
            d->setAlphaChannel(v % 3 == 0);
            CaptureStdout();
            if (d->open(file.c_str())) {
                ++opened;
                int frames = 0;
                // The frame count is not checked; only finishing without a crash or a hang
                // matters.
                for (int i = 0; i < 20; ++i) frames += nextColour(*d) != -2 ? 1 : 0;
                d->getDuration();
                d->decodeLastFrame();
                nextColour(*d);
                d->close();
                (void)frames;
            } else {
                ++failed;
            }
            GetCapturedStdout();
        }
    }
    // Both outcomes must occur, so the variants really exercise the open and the decode paths.
    EXPECT_GT(opened, 0);
    EXPECT_GT(failed, 0);
}

TEST_F(VideoDecoders, ZeroLengthAndTruncatedClipsGiveNoFrame) {
    for (const char* ext : {".webm", ".ogv"}) {
        SCOPED_TRACE(ext);
        const std::vector<uint8_t> good = readBytes(files.path(std::string("colours") + ext));
        writeBytes(files.path(std::string("zero") + ext), {});
        // The first 100 bytes of a valid clip: a file whose headers are cut short.
        writeBytes(files.path(std::string("head") + ext), std::vector<uint8_t>(good.begin(), good.begin() + 100));
        for (const char* stem : {"zero", "head"}) {
            const std::string file = stem + std::string(ext);
            std::unique_ptr<VideoDecoder> d = decoderFor(file);
            CaptureStdout();
            const bool open = d->open(file.c_str());
            EXPECT_EQ(nextColour(*d), -2) << file;
            GetCapturedStdout();
            // close is called only after a successful open; nextColour above is called either way.
            if (open) d->close();
        }
    }
}
