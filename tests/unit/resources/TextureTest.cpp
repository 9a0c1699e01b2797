/*
 * Tests textures read from files or created empty, the pixel buffer, and the check on requested
 * texture sizes. Pictures are written as PNG or JPEG under a temporary resource root. Each texture
 * is either fetched through the manager or built directly and driven through load() and then
 * postLoad() on the test thread, so the log rows both steps write can be captured.
 * ScopedRenderSystem(false) gives padded power-of-two textures and ScopedRenderSystem(true) gives
 * exact sizes, as the expected widths show.
 */
#include "support/ResourceTestSupport.h"
#include "resources/PixelsBuffer.h"
#include "resources/Texture.h"
#include "resources/TextureSize.h"
#include "foundation/Log.h"
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

using namespace QeltEngine;
using namespace QeltTest;

namespace {

class TextureFiles : public testing::Test {
protected:
    // Every test starts with no data package open and the resource root at its own temporary
    // folder, so names under "Data/" are read from the files written there.
    void SetUp() override {
        manager()->closeDataPackage();
        manager()->setResourceRoot(root.slash());
        std::filesystem::create_directories(root.slash() + "Data");
    }
    // A texture decoded on this thread, so its log rows can be captured.
    RefPtr<Texture> decodeHere(const std::string& path) {
        // Built outside the manager's cache and queue, so load() runs on the calling thread. The
        // key comes from makeCacheKey, as a manager lookup would make it.
        RefPtr<Texture> t(new Texture(path, manager()->makeCacheKey(path)));
        t->load();
        return t;
    }
    // ... and finished here too: the decoding is the texture's from its postload on.
    RefPtr<Texture> loadHere(const std::string& path) {
        RefPtr<Texture> t = decodeHere(path);
        // The decoded picture becomes the texture's (size, memory, upload, mask) only at its
        // postload, so checks made between the two steps see none of it.
        t->postLoad();
        return t;
    }
    TempFolder root;
};

// Pixel (x, y) of a 100x60 image: distinct colours so each copy can be traced.
void pixelOf(uint32_t x, uint32_t y, uint8_t* p) {
    // Each channel follows x or y, so any copied pixel can be traced to its source. For example,
    // (99, 59) gives 198, 236, 158, 255; with x < 100 and y < 60 no channel passes 255.
    p[0] = static_cast<uint8_t>(x * 2);
    p[1] = static_cast<uint8_t>(y * 4);
    p[2] = static_cast<uint8_t>(x + y);
    p[3] = 255;
}

} // namespace

TEST_F(TextureFiles, NonPowerOfTwoImageIsPaddedWithItsEdges) {
    std::vector<uint8_t> rgba(100 * 60 * 4);
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 100; ++x) pixelOf(x, y, &rgba[(y * 100 + x) * 4]);
    writeFile(root.slash() + "Data/pad.png", makeRgbaPng(100, 60, rgba));
    {
        ScopedRenderSystem renderSystem(false);
        RefPtr<Texture> t = manager()->getTexture("Data/pad.png", true);
        ASSERT_TRUE(t->isReady());
        // 100x60 is padded to 128x64: memory 128*64*4 = 32768, and the UV scale is 100/128 =
        // 0.78125 across and 60/64 = 0.9375 down.
        EXPECT_EQ(t->getTextureWidth(), 128);
        EXPECT_EQ(t->getTextureHeight(), 64);
        EXPECT_EQ(t->getMemory(), 32768u);
        EXPECT_FLOAT_EQ(t->getUVScale().x, 0.78125f);
        EXPECT_FLOAT_EQ(t->getUVScale().y, 0.9375f);
        std::unique_ptr<PixelsBuffer> content = t->extractContent();
        ASSERT_EQ(content->getWidth(), 128);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 128; ++x) {
                uint8_t expect[4] = {0, 0, 0, 0};
                // Padding repeats the last column and row twice more (x 100..101, y 60..61)
                // through the min() calls; beyond that it is transparent black. So (101, 61)
                // expects pixelOf(99, 59) and (102, 0) expects zeros.
                if (x < 102 && y < 62) pixelOf(std::min(x, 99u), std::min(y, 59u), expect);
                const uint8_t* got = content->getData() + (y * 128 + x) * 4;
                ASSERT_TRUE(std::equal(expect, expect + 4, got)) << "pixel " << x << "," << y;
            }
        int reloaded = 0;
        t->onReloaded.connect([&](Resource*) { ++reloaded; });
        // A reload must fire onReloaded exactly once and keep the padded size.
        t->reload(); // the context-loss rebuild decodes and uploads again
        EXPECT_TRUE(t->isReady());
        EXPECT_EQ(reloaded, 1);
        EXPECT_EQ(t->getTextureWidth(), 128);
    }
    // With non-power-of-two sizes allowed, nothing is padded: 100x60 and 24000 bytes.
    ScopedRenderSystem renderSystem(true);
    RefPtr<Texture> t = loadHere("Data/pad.png");
    EXPECT_EQ(t->getTextureWidth(), 100);
    EXPECT_EQ(t->getTextureHeight(), 60);
    EXPECT_EQ(t->getMemory(), 100u * 60u * 4u);
}

TEST_F(TextureFiles, WrongExtensionsMissingAndBrokenFiles) {
    std::vector<uint8_t> rgb(8 * 8 * 3, 77);
    // The decoder is chosen by the file's content, not its extension. A JPEG named .png is still
    // decoded (width 8) after the PNG header row, and each mismatch logs the extension the file
    // should have.
    writeFile(root.slash() + "Data/photo.png", makeJpeg(8, 8, JCS_RGB, 3, rgb));
    std::vector<uint8_t> rgba(4 * 4 * 4, 200);
    writeFile(root.slash() + "Data/image.jpg", makeRgbaPng(4, 4, rgba));
    writeFile(root.slash() + "Data/image.tga", makeRgbaPng(4, 4, rgba));
    std::vector<uint8_t> png = makeRgbaPng(4, 4, rgba);
    // Half of a valid PNG's bytes, so the header matches but the data ends early.
    writeFile(root.slash() + "Data/cut.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2));

    struct Case {
        const char* path;
        int width;
        std::vector<std::string> rows;
        std::string absent;
    };
    // width is the original width after loading (0 for a failure); every entry of rows must appear
    // in the log, and a non-empty absent must not.
    const Case cases[] = {
        {"Data/photo.png", 8,
         {"Invalid PNG file '" + root.slash() + "Data/photo.png': wrong header.",
          "Invalid file extension: 'Data/photo.png' should be 'jpg'."},
         ""},
        {"Data/image.jpg", 4, {"Invalid file extension: 'Data/image.jpg' should be 'png'."}, ""},
        {"Data/image.tga", 4, {"Invalid file extension: 'Data/image.tga' should be 'png'."}, ""},
        // Missing is said as such: no unknown format for a file that is not there.
        {"Data/missing.png", 0, {"File not exists or can't be opened: 'Data/missing.png'"}, "unknown format"},
        {"Data/cut.png", 0, {"Texture 'Data/cut.png' was not loaded, unknown format."}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        RefPtr<Texture> t = loadHere(c.path);
        const std::string text = log.text();
        EXPECT_EQ(t->getOriginalWidth(), c.width);
        for (const std::string& row : c.rows) EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
        if (!c.absent.empty()) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }
    }
    // Through the manager a broken file still ends as a ready, empty texture.
    RefPtr<Texture> cut = manager()->getTexture("Data/cut.png", true);
    EXPECT_TRUE(cut->isReady());
    EXPECT_EQ(cut->getTextureWidth(), 0);
}

// A JPEG the decoder refuses writes the decoder's rows and the texture's, and
// no PNG row: only a PNG named as a JPEG is handed to the PNG decoder. The
// refused ones are a progressive file whose header claims 9,500 x 9,500
// pixels its few scans cannot hold, and one cut short before its picture.
TEST_F(TextureFiles, ARefusedJpegWritesOnlyItsOwnRows) {
    std::vector<uint8_t> rgb(64 * 64 * 3);
    // Varying bytes give the encoder real data to spread over several progressive scans.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    std::vector<uint8_t> huge = makeJpeg(64, 64, JCS_RGB, 3, rgb, 95, true);
    bool patched = false;
    // Finds the progressive frame header (FF C2). After its two length bytes and one precision
    // byte come the height and then the width, big-endian. 9500 is written as 37, 28 (37*256 +
    // 28). The bound i + 8 < size keeps both writes inside the buffer.
    for (size_t i = 0; i + 8 < huge.size() && !patched; ++i) {
        if (huge[i] != 0xFF || huge[i + 1] != 0xC2) continue;
        huge[i + 5] = huge[i + 7] = 9500 >> 8;
        huge[i + 6] = huge[i + 8] = 9500 & 0xFF;
        patched = true;
    }
    ASSERT_TRUE(patched);
    writeFile(root.slash() + "Data/huge.jpg", huge);
    const std::vector<uint8_t> whole = makeJpeg(64, 64, JCS_RGB, 3, rgb);
    // Only the first 20 bytes of a baseline JPEG, cut before any picture data.
    writeFile(root.slash() + "Data/cut.jpeg", std::vector<uint8_t>(whole.begin(), whole.begin() + 20));

    struct Case {
        const char* path;
        std::string decoderRow;
    };
    const Case cases[] = {
        {"Data/huge.jpg", "JPEG '" + root.slash() + "Data/huge.jpg' claims 9500 x 9500 but its data ends early: refused."},
        {"Data/cut.jpeg", "Error decoding '" + root.slash() + "Data/cut.jpeg'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        RefPtr<Texture> t = loadHere(c.path);
        const std::string text = log.text();
        EXPECT_EQ(t->getOriginalWidth(), 0);
        EXPECT_NE(text.find(c.decoderRow), std::string::npos) << text;
        EXPECT_NE(text.find("Texture '" + std::string(c.path) + "' was not loaded, unknown format."), std::string::npos)
            << text;
        // No "PNG" anywhere shows a refused JPEG is never retried with the PNG decoder.
        EXPECT_EQ(text.find("PNG"), std::string::npos) << text;
    }
}

TEST_F(TextureFiles, GreyIsAlphaOnlyAndMaskTestsAreClamped) {
    PngLayout grey;
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    grey.rows = {0, 255, 255, 0};
    writeFile(root.slash() + "Data/grey.png", makePng(grey));
    {
        LogCapture log;
        RefPtr<Texture> t = loadHere("Data/grey.png");
        // A grey PNG is loaded as a one-channel alpha texture, which the padding step does not
        // expand and for which no hit mask is built.
        EXPECT_EQ(t->getPixelFormat(), TPF_ALPHA);
        EXPECT_NE(log.text().find("ExpandNonPotBitmapLines doesn't support non-RGBA textures yet - texture 'Data/grey.png'"),
                  std::string::npos);
        EXPECT_TRUE(t->isOpaqueAt(Vector2f(0, 0))); // no mask for non-RGBA textures
    }
    // 4 x 12, only column 0 of row 10 opaque.
    std::vector<uint8_t> rgba(4 * 12 * 4, 0);
    // Alpha of pixel (0, 10): index (10*4 + 0)*4 + 3 = 163.
    rgba[(10 * 4 + 0) * 4 + 3] = 255;
    writeFile(root.slash() + "Data/mask.png", makeRgbaPng(4, 12, rgba));
    RefPtr<Texture> t = loadHere("Data/mask.png");
    // Coordinates are clamped to the picture and cut toward zero. -3.7 becomes column 0 and 10.2
    // becomes row 10 (opaque), 9.9 becomes row 9, and 1e9 ends at (3, 11), which is transparent.
    EXPECT_TRUE(t->isOpaqueAt(Vector2f(-3.7f, 10.2f)));
    EXPECT_FALSE(t->isOpaqueAt(Vector2f(1.0f, 10.0f)));
    EXPECT_FALSE(t->isOpaqueAt(Vector2f(0.0f, 9.9f)));
    EXPECT_FALSE(t->isOpaqueAt(Vector2f(1e9f, 1e9f)));
}

TEST_F(TextureFiles, AlphaMaskFollowsEveryPixelAtAnyWidthAndRowPadding) {
    // Widths around the mask's 8-pixel bytes and 16-pixel runs, rows starting
    // inside a byte, with and without padded rows (power-of-two textures);
    // alpha values on both sides of the threshold.
    struct Case {
        uint32_t width, height;
        bool npot;
    };
    const Case cases[] = {{1, 3, true},  {7, 5, false},  {8, 2, true},  {9, 9, false},
                          {13, 7, true}, {33, 3, false}, {37, 5, true}, {70, 4, false}};
    const int threshold = manager()->getMinAlphaTestedValue();
    auto alphaOf = [threshold](uint32_t x, uint32_t y) {
        const uint32_t k = (x * 7 + y * 3) % 5;
        // k cycles over threshold-1, threshold, 255, 0 and threshold+1, so both sides of the rule
        // "opaque when alpha >= threshold" occur in every row. For example, (1, 0) gives k = 7 % 5
        // = 2, which is 255. The clamp keeps threshold-1 and threshold+1 inside a byte.
        const int a = k == 0 ? threshold - 1 : k == 1 ? threshold : k == 2 ? 255 : k == 3 ? 0 : threshold + 1;
        return static_cast<uint8_t>(std::clamp(a, 0, 255));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> rgba(static_cast<size_t>(c.width) * c.height * 4, 200);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) rgba[(y * c.width + x) * 4 + 3] = alphaOf(x, y);
        const std::string path = "Data/mask" + std::to_string(c.width) + ".png";
        writeFile(root.slash() + path, makeRgbaPng(c.width, c.height, rgba));
        // false pads each width to a power of two, so mask rows are checked with and without
        // padding.
        ScopedRenderSystem renderSystem(c.npot);
        RefPtr<Texture> t = loadHere(path);
        ASSERT_EQ(t->getOriginalWidth(), c.width);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(t->isOpaqueAt(Vector2f(static_cast<float>(x), static_cast<float>(y))),
                          alphaOf(x, y) >= threshold)
                    << "pixel " << x << "," << y;
    }
}

TEST_F(TextureFiles, OversizeIsWarnedAndStillUploaded) {
    ScopedRenderSystem renderSystem(true);
    std::vector<uint8_t> rgba(4096 * 4, 9);
    writeFile(root.slash() + "Data/wide.png", makeRgbaPng(4096, 1, rgba));
    // The log is captured only around postLoad: the 4096-wide warning comes from that step, and
    // the upload still happens.
    RefPtr<Texture> t = decodeHere("Data/wide.png");
    LogCapture log;
    t->postLoad();
    EXPECT_NE(log.text().find("Texture Data/wide.png size greater 2048!"), std::string::npos);
    EXPECT_TRUE(t->hasTextureHandle());
}

TEST(CreatedTextures, ReadyAtOnceAndAccessIsBoundsChecked) {
    ScopedRenderSystem renderSystem(false);
    // A created texture needs no load task and is ready at once. Its name ends with the given
    // suffix, and 100x50 is padded to 128x64 (32768 bytes).
    RefPtr<Texture> t = manager()->createTexture(" for RTT", 100, 50, TPF_RGBA);
    EXPECT_TRUE(t->isReady());
    EXPECT_EQ(t->getLoadTask(), nullptr);
    const std::string& name = t->getRelativePath();
    EXPECT_EQ(name.substr(name.size() - 8), " for RTT");
    EXPECT_EQ(t->getTextureWidth(), 128);
    EXPECT_EQ(t->getMemory(), 128u * 64u * 4u);
    RefPtr<Texture> alpha = manager()->createTexture(" for TTF rendering", 3, 3, TPF_ALPHA);
    // A 3x3 alpha texture is padded to 4x4 at one byte per pixel, giving 16 bytes.
    EXPECT_EQ(alpha->getMemory(), 4u * 4u);

    // A 2x2 buffer placed at (126, 62), which fills exactly the bottom-right corner of the 128x64
    // texture.
    PixelsBuffer buffer(2, 2, 126, 62);
    buffer.setPixel(1, 1, Colorf(255.0f, 1.9f, 256.0f, -1.0f));
    const Colorf c = buffer.getPixel(1, 1);
    EXPECT_EQ(c.r, 255.0f);
    // Channels are stored as bytes: 1.9 is cut to 1.
    EXPECT_EQ(c.g, 1.0f);
    EXPECT_EQ(c.b, 0.0f);   // low byte of 256
    EXPECT_EQ(c.a, 255.0f); // low byte of -1
    {
        LogCapture log;
        // Writes outside the 2x2 buffer (x = 2 or x = -1) are logged and dropped, and an outside
        // read gives alpha 0.
        buffer.setPixel(2, 0, Colorf(1, 1, 1, 1));
        buffer.setPixel(-1, 0, Colorf(1, 1, 1, 1));
        EXPECT_EQ(buffer.getPixel(0, 2).a, 0.0f);
        EXPECT_NE(log.text().find("outside the 2x2 buffer"), std::string::npos);
    }
    t->updateContent(buffer);
    std::unique_ptr<PixelsBuffer> back = t->extractContent(126, 62, 2, 2);
    EXPECT_EQ(back->getPixel(1, 1).r, 255.0f);
    EXPECT_EQ(back->getPixel(0, 0).r, 0.0f);

    const int uploads = renderSystem.fake.uploads;
    LogCapture log;
    // 127 + 2 = 129 passes the 128-pixel width and x = -1 is negative. Neither call uploads, and
    // extracting 129 columns gives an empty buffer.
    t->updateContent(PixelsBuffer(2, 2, 127, 0));   // one column past the edge
    t->updateContent(PixelsBuffer(4, 4, -1, 0));
    EXPECT_EQ(renderSystem.fake.uploads, uploads);
    EXPECT_EQ(t->extractContent(0, 0, 129, 1)->getWidth(), 0);
    EXPECT_NE(log.text().find("Texture::updateContent - rectangle (127, 0, 2, 2) is outside texture"), std::string::npos);

    // After destroy() the buffer has no size, and reads behave as outside reads.
    buffer.destroy();
    EXPECT_EQ(buffer.getWidth(), 0);
    EXPECT_EQ(buffer.getPixel(0, 0).a, 0.0f);
}

// The console's texture listing: largest first, padded sizes named beside the
// original ones; every texture it lists is held while the rows are written.
TEST(CreatedTextures, MemoryUsageListsTheLargestFirst) {
    ScopedRenderSystem renderSystem(false);
    RefPtr<Texture> small = manager()->createTexture(" small one", 16, 16, TPF_RGBA);
    // 300x200 is padded to 512x256, so it lists first with its original size beside it.
    RefPtr<Texture> large = manager()->createTexture(" large one", 300, 200, TPF_RGBA);
    LogCapture log;
    manager()->logTextureMemoryUsage();
    const std::string text = log.text();
    const auto largeRow = text.find(" large one'  512x256  (from 300x200)");
    const auto smallRow = text.find(" small one'  16x16");
    ASSERT_NE(largeRow, std::string::npos) << text;
    ASSERT_NE(smallRow, std::string::npos) << text;
    EXPECT_LT(largeRow, smallRow);
    EXPECT_NE(text.find("Overall:"), std::string::npos);
    // The listing's own references are gone once it returns, so the count is back to the test's
    // one.
    EXPECT_EQ(small->getRefCount(), 1); // the listing let go of its references
}

namespace {

// Sizes scripts ask textures, render targets and rendered files of, often
// computed (a division by zero gives inf): past the largest side they are an
// error at once, where they once became 16384-pixel sides drawn for seconds.
TEST(RequestedTextureSize, PastTheLargestSideIsRefusedAtOnce) {
    struct Case {
        double width, height;
        bool accepted;
        uint32_t cutWidth, cutHeight;
    };
    const Case cases[] = {
        {100.9, 50.2, true, 100, 50},      // cut toward zero
        {16384.0, 1.0, true, 16384, 1},    // the largest side itself
        {16384.9, 8.0, true, 16384, 8},
        {0.0, 8.0, true, 0, 8},            // empty sides stay what they were: 0
        {-5.0, 0.5, true, 0, 0},
        {16385.0, 8.0, false, 0, 0},
        {8.0, 3e9, false, 0, 0},
        {1e300, 8.0, false, 0, 0},
        {INFINITY, 8.0, false, 0, 0},
        {8.0, -INFINITY, false, 0, 0},
        {NAN, 8.0, false, 0, 0},
    };
    for (const Case& c : cases) {
        LogBatch rows;
        // out starts at 7x7 to show it is overwritten even when the size is refused (0x0). Sizes
        // are cut toward zero, and negative or zero sides become 0 and are accepted. Only a
        // refusal writes a row naming the caller.
        TextureSize out{7, 7};
        EXPECT_EQ(cutRequestedTextureSize("createEmptyTexture", c.width, c.height, out), c.accepted)
            << c.width << "x" << c.height;
        EXPECT_EQ(out.width, c.cutWidth) << c.width;
        EXPECT_EQ(out.height, c.cutHeight) << c.height;
        const std::string text = rows.takeText();
        EXPECT_EQ(text.find("createEmptyTexture: the size ") != std::string::npos, !c.accepted) << text;
    }
    LogBatch rows;
    TextureSize out;
    // The refusal row uses the caller's name and prints the two sides as "inf" and "3e+09" joined
    // by "x".
    cutRequestedTextureSize("renderToFile", INFINITY, 3e9, out);
    EXPECT_NE(rows.takeText().find("renderToFile: the size infx3e+09 is past the largest texture side (16384)."),
              std::string::npos);
}

} // namespace
