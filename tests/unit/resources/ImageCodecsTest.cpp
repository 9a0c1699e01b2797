/*
 * Tests the engine's PNG and JPEG decoders, and its BMP, JPEG and PNG writers, against small files
 * that the test support helpers build in memory. Each decode helper wraps the bytes in a
 * MemoryDataStream and puts the returned buffer in a Decoded record. Tests then compare the
 * reported format, the image and texture sizes, the byte count and the pixels. PNG layouts run
 * once with non-power-of-two textures on and once with them off, which checks padding and the
 * zeroed margin. Broken, cut or oversized files must give no pixels and a specific log row.
 * Writers are checked by reading the written file back.
 */
#include "support/ResourceTestSupport.h"
#include "foundation/DataStream.h"
#include "resources/ImageCodecs.h"
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <zlib.h>

using namespace QeltEngine;
using namespace QeltTest;

namespace {

// Holds one decode's outputs. pixels owns the returned buffer. image is the picture's size and
// texture is the allocated size, which can be wider. memory is the byte count the decoder reports
// for the whole texture.
struct Decoded {
    std::unique_ptr<uint8_t[]> pixels;
    TextureSize image, texture;
    TexturePixelFormat format = TPF_NOT_SET;
    uint32_t memory = 0;
};

// The decoder fills image, texture, format and memory through references.
Decoded decodePng(const std::vector<uint8_t>& bytes) {
    MemoryDataStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream.retain();
    Decoded d;
    // A null return means the decoder refused the file; the broken-file tests rely on this. reset
    // hands the buffer to the unique_ptr, so it is freed with the Decoded.
    d.pixels.reset(decodePngImage(&stream, d.image, d.texture, d.format, d.memory));
    return d;
}

// The rgb flag selects 3 bytes per pixel when true and 4 when false, as the JPEG tests check. No
// pixel format comes back from this decoder.
Decoded decodeJpeg(const std::vector<uint8_t>& bytes, bool rgb) {
    MemoryDataStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream.retain();
    Decoded d;
    d.pixels.reset(decodeJpegImage(&stream, d.image, d.texture, rgb, d.memory));
    return d;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop the line being parsed as a function
    // declaration. A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 2x2 image in every colour type and depth: the expected first two pixels
// after decoding (the format says how many bytes each has).
struct PngCase {
    const char* name;
    // Gets its width and height from the test, not from pngCases.
    PngLayout layout;
    TexturePixelFormat format;
    // Raw decoded bytes for pixels 0 and 1 of the first row. For RGBA this is 8 bytes.
    std::vector<uint8_t> firstTwoPixels;
};

// Each case's rows hold two rows of raw samples for a 2-pixel width, one row after the other. The
// test later sets the size and may widen the rows.
std::vector<PngCase> pngCases() {
    std::vector<PngCase> cases;
    // Only the colour type, depth and rows are set here. Palette and transparency fields are set
    // on cases.back() right after the call.
    auto add = [&](const char* name, int type, int depth, std::vector<uint8_t> rows, TexturePixelFormat format,
                   std::vector<uint8_t> expect) {
        PngCase c{name, PngLayout(), format, std::move(expect)};
        c.layout.colorType = type;
        c.layout.bitDepth = depth;
        c.layout.rows = std::move(rows);
        cases.push_back(std::move(c));
    };
    // Grey: the value becomes the texture's alpha; lower depths expand to 8 bits.
    add("grey8", PNG_COLOR_TYPE_GRAY, 8, {10, 20, 30, 40}, TPF_ALPHA, {10, 20});
    // Each 16-bit sample is two big-endian bytes, so 0x0A0A and 0x1414 come out as 10 and 20. The
    // second row is zero.
    add("grey16", PNG_COLOR_TYPE_GRAY, 16, {0x0A, 0x0A, 0x14, 0x14, 0, 0, 0, 0}, TPF_ALPHA, {10, 20});
    // At 1 bit, 0x80 puts a set bit in pixel 0 and a clear bit in pixel 1, which gives 255 and 0.
    add("grey1", PNG_COLOR_TYPE_GRAY, 1, {0x80, 0x40}, TPF_ALPHA, {255, 0});
    // 0x40 is the 2-bit values 1 then 0. Scaled to 8 bits, 1 × 85 gives 85.
    add("grey2", PNG_COLOR_TYPE_GRAY, 2, {0x40, 0x80}, TPF_ALPHA, {85, 0});
    // 0xF1 is the 4-bit values 15 and 1. Scaled by 17 these give 255 and 17.
    add("grey4", PNG_COLOR_TYPE_GRAY, 4, {0xF1, 0x00}, TPF_ALPHA, {255, 17});
    // Grey with alpha becomes RGBA.
    add("greyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 200, 20, 100, 0, 0, 0, 0}, TPF_RGBA,
        {10, 10, 10, 200, 20, 20, 20, 100});
    // The grey and alpha samples are doubled bytes (10,10 then 200,200), so the 16-bit case
    // expects the same bytes as the 8-bit one.
    add("greyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16,
        {10, 10, 200, 200, 20, 20, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0}, TPF_RGBA,
        {10, 10, 10, 200, 20, 20, 20, 100});
    // Three bytes per pixel become four, with alpha filled in as 255.
    add("rgb8", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}, TPF_RGBA, {1, 2, 3, 255, 4, 5, 6, 255});
    add("rgb16", PNG_COLOR_TYPE_RGB, 16, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        TPF_RGBA, {1, 2, 3, 255, 4, 5, 6, 255});
    add("rgba8", PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}, TPF_RGBA,
        {1, 2, 3, 4, 5, 6, 7, 8});
    add("rgba16", PNG_COLOR_TYPE_RGBA, 16,
        {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, TPF_RGBA,
        {1, 2, 3, 4, 5, 6, 7, 8});
    // 1 << (8 - depth) puts palette index 1 in the top bits of the first byte: 0x80 at depth 1,
    // 0x40 at 2 and 0x10 at 4. Pixel 0 is therefore index 1 and pixel 1 is index 0.
    for (int depth : {1, 2, 4, 8}) {
        // Palette index 1 then 0 in the first row.
        std::vector<uint8_t> rows = depth == 8 ? std::vector<uint8_t>{1, 0, 0, 0}
                                               : std::vector<uint8_t>{static_cast<uint8_t>(1 << (8 - depth)), 0};
        add(depth == 8 ? "palette8" : depth == 4 ? "palette4" : depth == 2 ? "palette2" : "palette1",
            PNG_COLOR_TYPE_PALETTE, depth, rows, TPF_RGBA, {40, 50, 60, 255, 10, 20, 30, 255});
        // Palette entry 1 is 40,50,60, so the expected first pixel is that entry with alpha 255.
        cases.back().layout.palette = {{10, 20, 30}, {40, 50, 60}};
    }
    // With tRNS alphas {0, 128}, index 1 gets alpha 128 and index 0 becomes fully transparent.
    add("paletteTrns", PNG_COLOR_TYPE_PALETTE, 8, {1, 0, 0, 0}, TPF_RGBA, {40, 50, 60, 128, 10, 20, 30, 0});
    cases.back().layout.palette = {{10, 20, 30}, {40, 50, 60}};
    cases.back().layout.trnsAlpha = {0, 128};
    // The grey value 10 is marked transparent, so grey turns into RGBA here: 10 gets alpha 0 and
    // 20 keeps 255.
    add("greyTrns", PNG_COLOR_TYPE_GRAY, 8, {10, 20, 30, 40}, TPF_RGBA, {10, 10, 10, 0, 20, 20, 20, 255});
    cases.back().layout.trnsColor = true;
    cases.back().layout.trnsValue.gray = 10;
    // The transparent colour 4,5,6 matches only pixel 1, which gets alpha 0.
    add("rgbTrns", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}, TPF_RGBA, {1, 2, 3, 255, 4, 5, 6, 0});
    cases.back().layout.trnsColor = true;
    cases.back().layout.trnsValue.red = 4;
    cases.back().layout.trnsValue.green = 5;
    cases.back().layout.trnsValue.blue = 6;
    // Expects the same bytes as rgba8, so the decoder must de-interlace into normal row order.
    add("rgbaInterlaced", PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}, TPF_RGBA,
        {1, 2, 3, 4, 5, 6, 7, 8});
    cases.back().layout.interlaced = true;
    return cases;
}

} // namespace

// Runs every case with the render system's non-power-of-two flag on and off. With it off, the
// 3-pixel-wide image needs a 4-pixel texture.
TEST(PngDecoder, EveryColourTypeAndDepthLaidOutForTheTexture) {
    for (bool npot : {true, false}) {
        ScopedRenderSystem renderSystem(npot);
        for (PngCase& c : pngCases()) {
            SCOPED_TRACE(std::string(c.name) + (npot ? " npot" : " pot"));
            c.layout.width = 2;
            c.layout.height = 2;
            // The comma operator sets both fields inside one if.
            if (!npot) c.layout.width = 3, c.layout.height = 2; // 3x2 pads to 4x2
            // Widen the rows for the 3-pixel case by re-encoding the same first row bytes.
            if (!npot) {
                // Both rows in a case have the same length, so half the vector is one row. For
                // grey1, {0x80,0x40}, this is 1 byte.
                const size_t rowBytes = c.layout.rows.size() / 2;
                // Palette and grey count one sample per pixel, so only the three multi-sample
                // colour types multiply the depth.
                const size_t bitsPerPixel = c.layout.bitDepth *
                    (c.layout.colorType == PNG_COLOR_TYPE_RGB ? 3 : c.layout.colorType == PNG_COLOR_TYPE_RGBA ? 4
                     : c.layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1);
                // Rounds 3 pixels up to whole bytes. For rgb16, (3 × 48 + 7) / 8 = 18; for grey1,
                // (3 + 7) / 8 = 1.
                const size_t wide = (3 * bitsPerPixel + 7) / 8;
                std::vector<uint8_t> rows(wide * 2, 0);
                // Only the original first row is copied to the start. The third pixel and the
                // whole second row stay zero, so the expected first two pixels are unchanged.
                std::copy(c.layout.rows.begin(), c.layout.rows.begin() + rowBytes, rows.begin());
                c.layout.rows = rows;
            }
            Decoded d = decodePng(makePng(c.layout));
            ASSERT_TRUE(d.pixels);
            EXPECT_EQ(d.format, c.format);
            EXPECT_EQ(d.image.width, c.layout.width);
            // A width of 2 already fits. A width of 3 pads to the next power of two, 4.
            EXPECT_EQ(d.texture.width, npot ? 2u : 4u);
            const uint32_t bpp = bytesPerPixel(c.format);
            // The count covers the whole texture, not just the image. For RGBA padded to 4 × 2
            // that is 32 bytes.
            EXPECT_EQ(d.memory, d.texture.width * d.texture.height * bpp);
            std::vector<uint8_t> first(d.pixels.get(), d.pixels.get() + 2 * bpp);
            EXPECT_EQ(first, c.firstTwoPixels);
            // The texture margin beyond the image stays zero.
            if (!npot) {
                // Byte 3*bpp starts the fourth pixel of the first row. That pixel is the padding
                // column between image width 3 and texture width 4.
                for (uint32_t b = 0; b < bpp; ++b) EXPECT_EQ(d.pixels[3 * bpp + b], 0) << "margin byte " << b;
            }
        }
    }
}

TEST(PngDecoder, BrokenFilesGiveErrorRowAndNoImage) {
    std::vector<uint8_t> rgba(16 * 16 * 4);
    // i * 7 wraps modulo 256 when cast, which gives varied but repeatable pixels.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> good = makeRgbaPng(16, 16, rgba);
    // Checks that the uncut file decodes, so every failure below comes from the damage.
    ASSERT_TRUE(decodePng(good).pixels);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> broken;
    broken.emplace_back("empty", std::vector<uint8_t>());
    // Keeps the 8-byte PNG signature and nothing after it.
    broken.emplace_back("signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8));
    // The cut at 33 ends just after the 25-byte IHDR chunk (8 + 25). The cut at 20 falls inside
    // IHDR. size - 13 drops IEND's 12 bytes plus the last byte before it.
    for (size_t cut : {20ul, 33ul, 45ul, good.size() / 2, good.size() - 13})
        broken.emplace_back("cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut));
    std::vector<uint8_t> corrupt = good;
    // XORs every third byte from offset 45 up to 20 bytes before the end. This damages data past
    // the header while leaving the tail alone.
    for (size_t i = 45; i < corrupt.size() - 20; i += 3) corrupt[i] ^= 0x5A;
    broken.emplace_back("corrupt data", corrupt);
    // The start of a JPEG file (start-of-image marker, then a JFIF segment), which fails the PNG
    // signature check.
    std::vector<uint8_t> jpegHeader = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    broken.emplace_back("not a png", jpegHeader);

    for (auto& b : broken) {
        SCOPED_TRACE(b.first);
        LogCapture log;
        Decoded d = decodePng(b.second);
        EXPECT_FALSE(d.pixels);
        const std::string rows = log.text();
        // Either row is accepted, because the stage where decoding stops depends on where the file
        // is damaged.
        EXPECT_TRUE(rows.find("Invalid PNG file '(memory)': wrong header.") != std::string::npos ||
                    rows.find("Error decoding '(memory)' with png_") != std::string::npos)
            << rows;
    }
}

// Declares a size far too large while the file still holds a single pixel of data. The expected
// log row names png_init_io().
TEST(PngDecoder, HugeDeclaredSizeIsRefusedBeforeAllocating) {
    PngLayout layout;
    layout.width = 1;
    layout.height = 1;
    layout.rows = {1, 2, 3, 4};
    // PNG stores numbers big-endian, so bytes are written high first.
    std::vector<uint8_t> png = makePng(layout);
    // Patch IHDR to 60000 x 60000 and fix its CRC.
    auto put32 = [&](size_t at, uint32_t v) {
        png[at] = v >> 24; png[at + 1] = (v >> 16) & 0xFF; png[at + 2] = (v >> 8) & 0xFF; png[at + 3] = v & 0xFF;
    };
    // Offsets 16 and 20 are IHDR's width and height: 8 signature bytes, then the 4-byte length and
    // the 4-byte type.
    put32(16, 60000);
    put32(20, 60000);
    // A chunk's CRC covers its type and data, which is 4 + 13 bytes from offset 12, and sits right
    // after them at 29. Without the new CRC the file would fail its checksum instead of its size.
    put32(29, static_cast<uint32_t>(crc32(0, &png[12], 17)));
    LogCapture log;
    EXPECT_FALSE(decodePng(png).pixels);
    EXPECT_NE(log.text().find("Error decoding '(memory)' with png_init_io()"), std::string::npos);
}

// 8 × 8 is already a power of two, so the texture is 8 wide even with non-power-of-two textures
// off.
TEST(JpegDecoder, ColourGreyAndCmykToRgbaAndRgb) {
    ScopedRenderSystem renderSystem(false);
    const uint32_t w = 8, h = 8;
    struct Case {
        const char* name;
        J_COLOR_SPACE space;
        int components;
        std::vector<uint8_t> sample;
        std::vector<uint8_t> expectRgb;
    };
    std::vector<Case> cases = {
        {"rgb", JCS_RGB, 3, {200, 100, 50}, {200, 100, 50}},
        {"grey", JCS_GRAYSCALE, 1, {120}, {120, 120, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> samples;
        // Repeats the one sample for all 64 pixels, so every decoded pixel should be close to it.
        for (uint32_t i = 0; i < w * h; ++i) samples.insert(samples.end(), c.sample.begin(), c.sample.end());
        const std::vector<uint8_t> file = makeJpeg(w, h, c.space, c.components, samples);
        ASSERT_FALSE(file.empty());
        for (bool rgb : {false, true}) {
            Decoded d = decodeJpeg(file, rgb);
            ASSERT_TRUE(d.pixels);
            const uint32_t bpp = rgb ? 3 : 4;
            EXPECT_EQ(d.texture.width, 8u);
            EXPECT_EQ(d.memory, 8u * 8u * bpp);
            // (3 * 8 + 5) is the pixel at row 3, column 5 of the 8-wide texture.
            const uint8_t* p = &d.pixels[(3 * 8 + 5) * bpp];
            // A tolerance of 3 allows for JPEG being lossy. Grey is expected as equal R, G and B.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.expectRgb[k], 3) << k;
            if (!rgb) {
                // Only the 4-byte output has an alpha byte, and it is always opaque.
                EXPECT_EQ(p[3], 255);
            }
        }
    }
}

TEST(JpegDecoder, CmykComesOutAsRgb) {
    // libjpeg writes an Adobe marker with CMYK, so the ink values are stored
    // inverted: 255 means no ink.
    const uint32_t w = 8, h = 8;
    std::vector<uint8_t> samples;
    // Cyan, yellow and black at 255 mean no ink, so the test expects them to pass through as 255
    // for R and B, with magenta's 55 as G.
    for (uint32_t i = 0; i < w * h; ++i) samples.insert(samples.end(), {255, 55, 255, 255}); // magenta ink only
    const std::vector<uint8_t> file = makeJpeg(w, h, JCS_CMYK, 4, samples);
    ASSERT_FALSE(file.empty());
    for (bool rgb : {false, true}) {
        Decoded d = decodeJpeg(file, rgb);
        ASSERT_TRUE(d.pixels);
        // Pixel (2,2) of the 8-wide image; the stride depends on the output mode.
        const uint8_t* p = &d.pixels[(2 * 8 + 2) * (rgb ? 3 : 4)];
        EXPECT_NEAR(p[0], 255, 3);
        EXPECT_NEAR(p[1], 55, 3);
        EXPECT_NEAR(p[2], 255, 3);
    }
}

TEST(JpegDecoder, TruncatedFileDecodesAndGarbageIsRefused) {
    const uint32_t w = 64, h = 64;
    std::vector<uint8_t> samples(w * h * 3);
    // A hash of the index gives pixels that compress poorly, which the size check below relies on.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    const std::vector<uint8_t> file = makeJpeg(w, h, JCS_RGB, 3, samples);
    // Makes sure the file is big enough that cutting off a quarter lands inside the scan data.
    ASSERT_GT(file.size(), 4000u);
    // Cut inside the scan: libjpeg fills in the rest after its warning.
    std::vector<uint8_t> truncated(file.begin(), file.end() - file.size() / 4);
    {
        LogCapture log;
        Decoded d = decodeJpeg(truncated, false);
        ASSERT_TRUE(d.pixels);
        EXPECT_EQ(d.image.width, 64u);
        // The warning row must appear even though pixels come back.
        EXPECT_NE(log.text().find("ends before its image does"), std::string::npos);
    }
    {
        LogCapture log;
        EXPECT_TRUE(decodeJpeg(file, false).pixels);
        EXPECT_EQ(log.text().find("Warning"), std::string::npos); // a whole file is silent
    }
    // A small file whose frame header claims a huge picture: refused before
    // the picture's memory is taken (up to a gigabyte), because its data ends
    // long before such a picture does.
    for (const uint32_t side : {8192u, 16384u}) {
        SCOPED_TRACE(side);
        // Only the first half is kept, so the data ends long before the claimed picture.
        std::vector<uint8_t> claimed(file.begin(), file.begin() + file.size() / 2);
        for (size_t i = 0; i + 8 < claimed.size(); ++i) {
            // Finds the baseline frame marker. Its height sits at offsets 5 and 6 and its width at
            // 7 and 8, big-endian after the length and precision bytes.
            if (claimed[i] == 0xFF && claimed[i + 1] == 0xC0) {
                claimed[i + 5] = claimed[i + 7] = static_cast<uint8_t>(side >> 8);
                claimed[i + 6] = claimed[i + 8] = static_cast<uint8_t>(side);
                break;
            }
        }
        LogCapture log;
        // Uses 3-byte output only for 16384, so both output modes are checked.
        Decoded d = decodeJpeg(claimed, side == 16384u);
        const std::string rows = log.text();
        EXPECT_FALSE(d.pixels);
        const std::string size = std::to_string(side) + " x " + std::to_string(side);
        EXPECT_NE(rows.find("claims " + size + " but its data ends early: refused"), std::string::npos) << rows;
    }

    // In order: nothing at all, only the start-of-image marker, headers cut at 30 bytes, and a PNG
    // signature.
    std::vector<std::vector<uint8_t>> broken = {
        {},
        {0xFF, 0xD8},
        std::vector<uint8_t>(file.begin(), file.begin() + 30), // cut inside the headers
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0},
    };
    std::vector<uint8_t> badHeader = file;
    // Overwrites bytes 2 to 39 with 0xFF, which wipes out the markers after start-of-image.
    for (size_t i = 2; i < 40 && i < badHeader.size(); ++i) badHeader[i] = 0xFF;
    broken.push_back(badHeader);
    for (size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        LogCapture log;
        EXPECT_FALSE(decodeJpeg(broken[i], false).pixels);
        // Every case must log the generic error row, with no pixels.
        EXPECT_NE(log.text().find("Error decoding '(memory)'."), std::string::npos);
    }
}

// A small, whole file whose frame header claims a huge picture: the scans
// hold 64 x 64 pixels, the rest would be made up. Such a picture is refused
// before libjpeg or the texture takes its memory: by its side, by what the
// coefficients of a file of several scans would take, or because its scans
// stop short. A progressive file of a normal size decodes as the same
// picture written in one scan does.
TEST(JpegDecoder, HugeClaimsOfWholeFilesAreRefusedBeforeTheirMemoryIsTaken) {
    const uint32_t w = 64, h = 64;
    std::vector<uint8_t> samples(w * h * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    const std::vector<uint8_t> baseline = makeJpeg(w, h, JCS_RGB, 3, samples);
    // The extra arguments make a progressive encoding of the same samples.
    const std::vector<uint8_t> progressive = makeJpeg(w, h, JCS_RGB, 3, samples, 95, true);
    // Makes sure the two encodings really differ, so the equal-pixels check means something.
    ASSERT_NE(baseline, progressive);
    {
        Decoded one = decodeJpeg(baseline, false);
        Decoded several = decodeJpeg(progressive, false);
        ASSERT_TRUE(one.pixels && several.pixels);
        // Compares the full 64 × 64 × 4 bytes, since both decodes use 4-byte output.
        EXPECT_EQ(0, std::memcmp(one.pixels.get(), several.pixels.get(), size_t{w} * h * 4));
    }
    struct Claim {
        bool progressive;
        uint32_t side;
        const char* row;
    };
    // Each claim is paired with the refusal row it must produce: a side outside 1 to 16384, the
    // decode memory check for progressive files, or data that ends early.
    const Claim claims[] = {
        {false, 16384, "claims 16384 x 16384 but its data ends early: refused"},
        {true, 8192, "claims 8192 x 8192 but its data ends early: refused"},
        {true, 16384, "(16384 x 16384, several scans) needs 768 MB to decode, more than 512 MB: refused"},
        {true, 30000, "claims 30000 x 30000, outside 1 to 16384 a side: refused"},
        {false, 65000, "claims 65000 x 65000, outside 1 to 16384 a side: refused"},
    };
    for (const Claim& c : claims) {
        SCOPED_TRACE(std::to_string(c.side) + (c.progressive ? " progressive" : " baseline"));
        std::vector<uint8_t> file = c.progressive ? progressive : baseline;
        // 0xC0 marks a baseline frame and 0xC2 a progressive one. Each file is patched at its own
        // kind of frame header.
        const uint8_t frame = c.progressive ? 0xC2 : 0xC0;
        bool patched = false;
        // The !patched test stops after the first frame header.
        for (size_t i = 0; i + 8 < file.size() && !patched; ++i) {
            if (file[i] != 0xFF || file[i + 1] != frame) continue;
            file[i + 5] = file[i + 7] = static_cast<uint8_t>(c.side >> 8);
            file[i + 6] = file[i + 8] = static_cast<uint8_t>(c.side);
            patched = true;
        }
        // Fails early if the marker was not found, rather than reporting a misleading refusal.
        ASSERT_TRUE(patched);
        LogCapture log;
        EXPECT_FALSE(decodeJpeg(file, true).pixels);
        EXPECT_NE(log.text().find(c.row), std::string::npos) << log.text();
    }
}

TEST(ImageWriters, BmpHeaderRowsPaddingAndOrder) {
    TempFolder folder;
    const std::string path = folder.slash() + "out.bmp";
    // 3x2, top row red green blue, bottom row white black grey.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
    // A 3 × 2 picture of 24-bit pixels has 9-byte rows. Each row pads to 12 bytes, a multiple of
    // 4, so the file is 54 + 2 × 12 = 78 bytes.
    ASSERT_TRUE(writeBmpFile(rgb.data(), 3, 2, path));
    const std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), 78u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // BMP fields are little-endian, and each value here fits in its low byte. Offset 2 is the file
    // size, 10 the pixel offset, 14 the info header size, 18 and 22 the width and height, 26 the
    // planes and 28 the bits per pixel.
    EXPECT_EQ(bytes[2], 78);
    EXPECT_EQ(bytes[10], 54);
    EXPECT_EQ(bytes[14], 40);
    EXPECT_EQ(bytes[18], 3);
    EXPECT_EQ(bytes[22], 2);
    EXPECT_EQ(bytes[26], 1);
    EXPECT_EQ(bytes[28], 24);
    // First stored row is the buffer's last, in B,G,R, padded with three zeros.
    const std::vector<uint8_t> row0(bytes.begin() + 54, bytes.begin() + 66);
    EXPECT_EQ(row0, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0}));
    const std::vector<uint8_t> row1(bytes.begin() + 66, bytes.begin() + 78);
    // Red 255,0,0 is stored as 0,0,255 because of the B,G,R order.
    EXPECT_EQ(row1, (std::vector<uint8_t>{0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}));
}

TEST(ImageWriters, JpegWritesLastRowFirstAndPngRoundTrips) {
    TempFolder folder;
    const uint32_t w = 16, h = 16;
    std::vector<uint8_t> rgb(w * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(y * w + x) * 3];
            // Only the red channel differs between the two halves, so pixel byte 0 tells them
            // apart.
            p[0] = y < 8 ? 250 : 10; // buffer top half red, bottom half dark
            p[1] = p[2] = 10;
        }
    const std::string jpegPath = folder.slash() + "shot.jpg";
    ASSERT_TRUE(writeJpegFile(rgb.data(), w, h, jpegPath));
    Decoded j = decodeJpeg(readBytes(jpegPath), true);
    ASSERT_TRUE(j.pixels);
    // Byte 0 is the red value of the file's top-left pixel.
    EXPECT_LT(j.pixels[0], 40);                    // file's top row = buffer's last row
    // (15 * 16) * 3 is the first pixel of the file's last row, in 3-byte output.
    EXPECT_GT(j.pixels[(15 * 16) * 3], 200);       // file's bottom row = buffer's first row

    std::vector<uint8_t> rgba(5 * 3 * 4);
    // i * 5 wraps past 255, so the alpha bytes vary too.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 5);
    const std::string pngPath = folder.slash() + "tex.png";
    ASSERT_TRUE(write_png_file(rgba.data(), 5, 3, pngPath));
    Decoded p = decodePng(readBytes(pngPath));
    ASSERT_TRUE(p.pixels);
    // Takes the first 60 bytes as the whole image, so it expects rows that are not padded to a
    // wider texture.
    EXPECT_EQ(std::vector<uint8_t>(p.pixels.get(), p.pixels.get() + rgba.size()), rgba);

    // A folder that does not exist: a logged failure, never a crash.
    const std::string bad = folder.slash() + "missing/x";
    // Each writer must return false for an unwritable path.
    EXPECT_FALSE(write_png_file(rgba.data(), 5, 3, bad + ".png"));
    EXPECT_FALSE(writeJpegFile(rgb.data(), w, h, bad + ".jpg"));
    EXPECT_FALSE(writeBmpFile(rgb.data(), w, h, bad + ".bmp"));
}
