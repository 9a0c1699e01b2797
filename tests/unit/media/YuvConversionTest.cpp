/*
 * Tests the conversion of 4:2:0 YUV frames to RGBA: the lookup tables filled by buildYuvTables,
 * convertYuvToRgba with its optional alpha ramp at the picture's edges, and
 * convertYuvToRgbaAlphaHalf, which reads a frame's right half as alpha. Frame lays out padded
 * planes and gives per-pixel access to them, and convert builds tables, then converts into a
 * buffer that ends in guard bytes. Results are checked pixel by pixel against reference, which
 * works the same integer formulas out directly, so an error in a table lookup or in the block path
 * shows up as a mismatch.
 */
#include "media/YuvConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace QeltEngine;

namespace {

// A planar frame in which each U and V sample covers a 2x2 block of luma, with zeroed luma and
// neutral chroma to start with.
struct Frame {
    int width, height;
    std::vector<uint8_t> y, u, v;
    int lumaStride, chromaStride;
    Frame(int w, int h) : width(w), height(h) {
        lumaStride = w + 7;   // strides wider than the picture, as decoders give
        chromaStride = (w + 1) / 2 + 5;
        y.assign(static_cast<size_t>(lumaStride) * h, 0);
        // Chroma 128 is neutral, so untouched pixels convert to pure greys.
        u.assign(static_cast<size_t>(chromaStride) * ((h + 1) / 2), 128);
        v.assign(u.size(), 128);
    }
    VideoFramePlanes planes() {
        VideoFramePlanes p;
        p.planes[0] = y.data();
        p.planes[1] = u.data();
        p.planes[2] = v.data();
        p.strides[0] = lumaStride;
        p.strides[1] = chromaStride;
        p.strides[2] = 1;   // never used: chroma rows follow the U stride
        return p;
    }
    uint8_t& Y(int x, int row) { return y[static_cast<size_t>(row) * lumaStride + x]; }
    // U and V halve both coordinates, so writing through any pixel of a 2x2 block sets the one
    // sample the whole block shares.
    uint8_t& U(int x, int row) { return u[static_cast<size_t>(row / 2) * chromaStride + x / 2]; }
    uint8_t& V(int x, int row) { return v[static_cast<size_t>(row / 2) * chromaStride + x / 2]; }
};

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The conversion written straight from the formulas, table entry by entry.
void reference(int Y, int U, int V, int out[3]) {
    // The right shifts floor negative values, so the results match the tables bit for bit.
    const int l = (1192 * (Y - 16)) >> 10;
    out[0] = clamp255(l + ((1634 * (V - 128) + 512) >> 10));
    out[1] = clamp255(l - ((832 * (V - 128) - 512) >> 10) - ((401 * (U - 128)) >> 10));
    out[2] = clamp255(l + ((2066 * (U - 128) + 512) >> 10));
}

std::vector<uint8_t> convert(Frame& f, Vector2f edges = Vector2f(0, 0)) {
    YuvTables t;
    buildYuvTables(t);
    // The 64 extra bytes filled with 0xCD act as a guard, so tests can detect writes past the last
    // row.
    std::vector<uint8_t> out(static_cast<size_t>(f.width) * f.height * 4 + 64, 0xCD);
    convertYuvToRgba(t, f.planes(), f.width, f.height, out.data(), f.width * 4, edges);
    return out;
}

} // namespace

TEST(YuvConversion, TablesMatchTheirFormulas) {
    YuvTables t;
    buildYuvTables(t);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t.luma[i], (1192 * (i - 16)) >> 10) << i;
        EXPECT_EQ(t.redFromV[i], (1634 * (i - 128) + 512) >> 10) << i;
        EXPECT_EQ(t.greenFromU[i], (401 * (i - 128)) >> 10) << i;
        EXPECT_EQ(t.greenFromV[i], (832 * (i - 128) - 512) >> 10) << i;
        EXPECT_EQ(t.blueFromU[i], (2066 * (i - 128) + 512) >> 10) << i;
    }
    // (832 * 0 - 512) >> 10 floors -0.5 to -1, so neutral V adds one to green.
    EXPECT_EQ(t.greenFromV[128], -1);
}

TEST(YuvConversion, KnownGreysAndColours) {
    struct Case { int y, u, v; int r, g, b; };
    const Case cases[] = {
        {16, 128, 128, 0, 1, 0},        // video black
        {235, 128, 128, 254, 255, 254}, // video white
        {128, 128, 128, 130, 131, 130}, // mid grey
        {81, 90, 240, 254, 0, 0},       // saturated red: green and blue clamp to 0
        {255, 0, 0, 74, 255, 20},
    };
    for (const Case& c : cases) {
        // One 2x2 block with a single chroma sample; only the first pixel is read. Video black,
        // for example: l = 0, red = 512 >> 10 = 0, green = 0 - (-1) - 0 = 1, and blue = 0.
        Frame f(2, 2);
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y) f.Y(x, y) = static_cast<uint8_t>(c.y);
        f.U(0, 0) = static_cast<uint8_t>(c.u);
        f.V(0, 0) = static_cast<uint8_t>(c.v);
        std::vector<uint8_t> out = convert(f);
        EXPECT_EQ(out[0], c.r) << c.y << "/" << c.u << "/" << c.v;
        EXPECT_EQ(out[1], c.g) << c.y << "/" << c.u << "/" << c.v;
        EXPECT_EQ(out[2], c.b) << c.y << "/" << c.u << "/" << c.v;
        EXPECT_EQ(out[3], 255);
    }
}

// Every (U, V) pair with several lumas each, at widths that exercise the
// 16-pixel blocks and the pixels left over after them.
TEST(YuvConversion, EveryChromaPairMatchesTheFormulas) {
    for (int width : {512, 509, 17, 3}) {
        // Gives at least 65536 chroma samples: at width 512 there are 514 rows, so 257 chroma rows
        // of 256 samples each, or 65792.
        const int height = 2 * ((256 * 256 * 2 + width - 1) / width) + 2;
        Frame f(width, height);
        int pair = 0;
        for (int row = 0; row < height; row += 2)
            for (int x = 0; x < width; x += 2, ++pair) {
                // Each block takes a distinct pair, with the low byte as U and the high byte as V;
                // the luma inside the block varies with dx and dy so that the four pixels differ.
                f.U(x, row) = static_cast<uint8_t>(pair & 255);
                f.V(x, row) = static_cast<uint8_t>((pair >> 8) & 255);
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2 && x + dx < width; ++dx)
                        f.Y(x + dx, row + dy) = static_cast<uint8_t>((pair * 7 + dx * 61 + dy * 131) & 255);
            }
        std::vector<uint8_t> out = convert(f);
        int mismatches = 0;
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x) {
                int want[3];
                reference(f.Y(x, row), f.U(x, row), f.V(x, row), want);
                const uint8_t* p = &out[(static_cast<size_t>(row) * width + x) * 4];
                if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || p[3] != 255) ++mismatches;
            }
        EXPECT_EQ(mismatches, 0) << "width " << width;
        // The byte just past width * height * 4 is the first guard byte.
        EXPECT_EQ(out[static_cast<size_t>(width) * height * 4], 0xCD) << "wrote past the last row";
    }
}

TEST(YuvConversion, SoftEdgesRampTheAlpha) {
    Frame f(100, 20);
    std::vector<uint8_t> out = convert(f, Vector2f(10, 0));
    // Each pair is a column and its expected alpha. The ramp is 255 times x / 10 at the left and
    // (100 - x) / 10 at the right, truncated: column 5 gives 127.5, which becomes 127, and column
    // 91 gives 0.9 * 255, which becomes 229.
    const std::pair<int, int> columns[] = {{0, 0}, {1, 25}, {5, 127}, {9, 229}, {10, 255}, {50, 255},
                                           {90, 255}, {91, 229}, {95, 127}, {99, 25}};
    for (int row : {0, 19})
        for (const auto& c : columns) EXPECT_EQ(out[(row * 100 + c.first) * 4 + 3], c.second) << c.first;

    // Both axes: the row factor scales the column ramp.
    out = convert(f, Vector2f(10, 4));
    // The row factor is row / 4 from the top and (20 - row) / 4 from the bottom, so row 0 is
    // transparent and row 19 gets 0.25 * 255 = 63.
    EXPECT_EQ(out[(0 * 100 + 50) * 4 + 3], 0);
    EXPECT_EQ(out[(2 * 100 + 50) * 4 + 3], 127);
    // Column 5 and row 2 each give half, so 0.5 * 255 * 0.5 = 63.75, which becomes 63.
    EXPECT_EQ(out[(2 * 100 + 5) * 4 + 3], static_cast<int>((0.5f * 255.0f) * 0.5f));
    EXPECT_EQ(out[(10 * 100 + 95) * 4 + 3], 127);
    EXPECT_EQ(out[(19 * 100 + 50) * 4 + 3], static_cast<int>(0.25f * 255.0f));

    // Zero or negative widths give no ramp.
    out = convert(f, Vector2f(-3, 0));
    for (int x = 0; x < 100; ++x) ASSERT_EQ(out[x * 4 + 3], 255) << x;
}

TEST(YuvConversion, AlphaHalfReadsTheRightHalfAsAlpha) {
    struct Case { int alphaLuma; int alpha; };
    // Alpha is the clamped luma table entry of the right-hand pixel: 235 gives 261048 >> 10 = 254,
    // while 236 gives 256, which is clamped to 255.
    const Case cases[] = {{235, 254}, {236, 255}, {255, 255}, {17, 1}, {16, 0}, {0, 0}};
    for (int half : {6, 21}) {   // below and above one vector block
        Frame f(half * 2, 2);
        for (int i = 0; i < half; ++i) {
            const Case& c = cases[i % 6];
            for (int row = 0; row < 2; ++row) {
                f.Y(i, row) = 200;
                f.Y(half + i, row) = static_cast<uint8_t>(c.alphaLuma);
            }
            f.U(i, 0) = 100;
            f.V(i, 0) = 160;
        }
        YuvTables t;
        buildYuvTables(t);
        std::vector<uint8_t> out(static_cast<size_t>(half) * 2 * 4 + 16, 0xCD);
        // The source frame is half * 2 wide, but the output rows are only half pixels wide, with a
        // stride of half * 4.
        convertYuvToRgbaAlphaHalf(t, f.planes(), half * 2, 2, out.data(), half * 4);
        int rgb[3];
        reference(200, 100, 160, rgb);
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < half; ++i) {
                const uint8_t* p = &out[(row * half + i) * 4];
                const Case& c = cases[i % 6];
                EXPECT_EQ(p[3], c.alpha) << i;
                // A pixel with zero alpha has its colour cleared to zero, while any other alpha,
                // even 1, keeps the full converted colour.
                if (c.alpha == 0) {
                    EXPECT_EQ(p[0] | p[1] | p[2], 0) << i;
                } else {
                    EXPECT_EQ(p[0], rgb[0]);
                    EXPECT_EQ(p[1], rgb[1]);
                    EXPECT_EQ(p[2], rgb[2]);
                }
            }
        EXPECT_EQ(out[static_cast<size_t>(half) * 2 * 4], 0xCD);
    }
}
