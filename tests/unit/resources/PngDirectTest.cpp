// The direct PNG path: the files it takes decode to their source pixels,
// and every file that needs libpng's judgement it leaves to libpng.
#include "support/ResourceTestSupport.h"
#include "foundation/DataStream.h"
#include "resources/ImageCodecs.h"
#include "resources/PngDirect.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <zlib.h>

using namespace QeltEngine;
using namespace QeltTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v big-endian, high byte first, as PNG lengths and CRCs need.
void put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Builds a chunk: length, type, data, then a CRC. The CRC covers the type and data but not the
// length, hence the + 4 offset and the data size + 4.
Bytes chunk(const char* type, const Bytes& data) {
    Bytes out;
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(data.size() + 4))));
    return out;
}

// Writes depth 8, with compression, filter and interlace all 0. Colour 6 is RGBA and 2 is RGB.
Bytes ihdr(uint32_t w, uint32_t h, uint8_t colour) {
    Bytes data;
    put32(data, w);
    put32(data, h);
    data.insert(data.end(), {8, colour, 0, 0, 0});
    return chunk("IHDR", data);
}

Bytes zlibOf(const Bytes& raw) {
    // compressBound gives enough room for any input. The buffer is trimmed to the size compress2
    // writes back.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(size);
    return out;
}

// Puts the PNG signature in front of the chunks exactly as given, with no checks, so tests can
// build bad chunk orders.
Bytes file(const std::vector<Bytes>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// The same seed always gives the same bytes. Each byte is the top 8 bits of the updated state.
Bytes noise(size_t n, uint32_t seed) {
    Bytes out(n);
    for (uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

// Picks whichever of a (left), b (up) and c (up-left) is closest to a + b - c, with ties going to
// a, then b. For example, a=10, b=20, c=15 gives p=15, pa=5, pb=5, pc=0, so c is chosen.
uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The encoder's side of the row filters, written out plainly: each row gets
// its filter byte, then the differences.
Bytes filterRows(const Bytes& pixels, uint32_t w, uint32_t h, uint32_t bpp, const std::vector<uint8_t>& filters) {
    // Filter types take turns with y % filters.size(). Neighbours come from the unfiltered pixels
    // and count as 0 left of the first pixel and above the first row.
    const size_t rowBytes = static_cast<size_t>(w) * bpp;
    Bytes out;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t f = filters[y % filters.size()];
        out.push_back(f);
        for (size_t i = 0; i < rowBytes; ++i) {
            const int x = pixels[y * rowBytes + i];
            const int a = i >= bpp ? pixels[y * rowBytes + i - bpp] : 0;
            const int b = y > 0 ? pixels[(y - 1) * rowBytes + i] : 0;
            const int c = y > 0 && i >= bpp ? pixels[(y - 1) * rowBytes + i - bpp] : 0;
            // 0 is none, 1 left, 2 up, 3 the floored average, and any other value Paeth. The cast
            // below wraps negative differences modulo 256.
            const int predicted = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
            out.push_back(static_cast<uint8_t>(x - predicted));
        }
    }
    return out;
}

Bytes toRgba(const Bytes& pixels, bool alpha) {
    if (alpha) return pixels;
    Bytes out;
    // Turns RGB into RGBA with opaque alpha, the layout both decoders produce.
    for (size_t i = 0; i < pixels.size(); i += 3) out.insert(out.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 255});
    return out;
}

// The direct path alone: false when it declines the file.
bool decodeDirect(const Bytes& png, Bytes& rgba) {
    pngdirect::PlainPng plain;
    // Returns false as soon as the parser declines the file, before any decode is tried.
    if (!pngdirect::parsePlainPng(png.data(), png.size(), kMaxDecodedImageSide, plain)) return false;
    // 0xCD in every byte means any byte the decoder skips shows up as a mismatch.
    rgba.assign(static_cast<size_t>(plain.width) * plain.height * 4, 0xCD);
    // The stride is width × 4, so rows are packed with no padding.
    return pngdirect::decodePlainPng(plain, rgba.data(), static_cast<size_t>(plain.width) * 4);
}

// The decoder the engine calls (the direct path, then libpng).
std::unique_ptr<uint8_t[]> decodeEngine(const Bytes& png, TextureSize& image) {
    MemoryDataStream stream(png.data(), static_cast<uint32_t>(png.size()));
    // retain is called before the decoder reads the stream, as in the other decode helpers.
    stream.retain();
    TextureSize texture;
    TexturePixelFormat format = TPF_NOT_SET;
    uint32_t memory = 0;
    return std::unique_ptr<uint8_t[]>(decodePngImage(&stream, image, texture, format, memory));
}

// A plain file: IHDR, one IDAT, IEND.
Bytes plainFile(uint32_t w, uint32_t h, bool alpha, const Bytes& filtered) {
    // Colour type 6 or 2 depending on alpha, as in ihdr.
    return file({ihdr(w, h, alpha ? 6 : 2), chunk("IDAT", zlibOf(filtered)), chunk("IEND", {})});
}

} // namespace

TEST(PngDirect, EveryFilterAndWidthDecodesToTheSourcePixels) {
    // Non-power-of-two textures are on, so the engine's rows are packed like decodeDirect's and
    // the bytes compare directly.
    ScopedRenderSystem renderSystem(true);
    for (bool alpha : {true, false}) {
        const uint32_t bpp = alpha ? 4 : 3;
        for (uint32_t w : {1u, 2u, 3u, 5u, 8u, 37u}) {
            // Five rows, the filters in turn, so each filter also meets the
            // first row; then Paeth on every row (decoded two rows at a time,
            // the fifth alone).
            for (uint8_t first = 0; first < 6; ++first) {
                SCOPED_TRACE(std::string(alpha ? "rgba" : "rgb") + " width " + std::to_string(w) + " filters from " +
                             std::to_string(first));
                const uint32_t h = 5;
                // Each width and filter start gets its own seed, so cases don't share pixels.
                const Bytes pixels = noise(static_cast<size_t>(w) * h * bpp, w * 31 + first);
                std::vector<uint8_t> filters;
                // For first below 5 the filter types rotate; first = 3 gives 3,4,0,1,2. For first
                // = 5 every row uses Paeth.
                for (uint8_t f = 0; f < 5; ++f) filters.push_back(static_cast<uint8_t>(first == 5 ? 4 : (first + f) % 5));
                const Bytes png = plainFile(w, h, alpha, filterRows(pixels, w, h, bpp, filters));
                Bytes rgba;
                ASSERT_TRUE(decodeDirect(png, rgba));
                EXPECT_EQ(rgba, toRgba(pixels, alpha));
                TextureSize image;
                std::unique_ptr<uint8_t[]> viaEngine = decodeEngine(png, image);
                ASSERT_TRUE(viaEngine);
                // The engine must agree with the direct path byte for byte.
                EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), viaEngine.get()));
            }
        }
    }
}

TEST(PngDirect, LibpngWrittenFilesAndHarmlessChunksAreTaken) {
    ScopedRenderSystem renderSystem(true);
    // libpng's own adaptive filters, its image data split into 8 KB chunks.
    const uint32_t w = 61, h = 47;
    Bytes pixels = noise(static_cast<size_t>(w) * h * 4, 7);
    // The first half is a slow ramp and the second half noise, so the file has both smooth and
    // noisy rows.
    for (size_t i = 0; i < pixels.size() / 2; ++i) pixels[i] = static_cast<uint8_t>(i / 97); // smooth half
    const Bytes written = makeRgbaPng(w, h, pixels);
    Bytes rgba;
    ASSERT_TRUE(decodeDirect(written, rgba));
    EXPECT_EQ(rgba, pixels);

    // Filter types cycle Paeth, left, average over the rows.
    const Bytes filtered = filterRows(pixels, w, h, 4, {4, 1, 3});
    const Bytes z = zlibOf(filtered);
    Bytes badText = chunk("tEXt", {'a', 0, 'b'});
    badText.back() ^= 1; // libpng warns and skips an ancillary chunk with a bad CRC
    std::vector<Bytes> splitIdat = {ihdr(w, h, 6)};
    // Splits the compressed stream into IDAT chunks of 100 bytes each; the last may be shorter.
    // The direct path must join them.
    for (size_t at = 0; at < z.size(); at += 100)
        splitIdat.push_back(chunk("IDAT", Bytes(z.begin() + at, z.begin() + std::min(z.size(), at + 100))));
    const std::vector<std::pair<const char*, Bytes>> taken = {
        {"ancillary chunk with a bad CRC", file({ihdr(w, h, 6), badText, chunk("IDAT", z), chunk("IEND", {})})},
        {"suggested palette", file({ihdr(w, h, 6), chunk("PLTE", {1, 2, 3}), chunk("IDAT", z), chunk("IEND", {})})},
        {"image data in 100-byte chunks", file(splitIdat)},
        {"file ends after the image data", file({ihdr(w, h, 6), chunk("IDAT", z)})},
        {"chunk after the data cut short", [&] {
             Bytes f = file({ihdr(w, h, 6), chunk("IDAT", z), chunk("tEXt", {'a', 0, 'b', 'c'})});
             // Drops the tEXt chunk's 4-byte CRC and one data byte. The image data before it is
             // still whole.
             f.resize(f.size() - 5);
             return f;
         }()},
    };
    for (const auto& [name, png] : taken) {
        SCOPED_TRACE(name);
        // decodeDirect reassigns rgba each time, so reusing the buffer from above is harmless.
        ASSERT_TRUE(decodeDirect(png, rgba));
        EXPECT_EQ(rgba, pixels);
    }
}

TEST(PngDirect, FilesNeedingLibpngAreLeftToIt) {
    ScopedRenderSystem renderSystem(true);
    const uint32_t w = 9, h = 6;
    // A 9 × 6 RGBA image filtered with all five filter types in turn.
    const Bytes pixels = noise(static_cast<size_t>(w) * h * 4, 3);
    const Bytes filtered = filterRows(pixels, w, h, 4, {0, 1, 2, 3, 4});
    const Bytes z = zlibOf(filtered);
    auto withIdat = [&](const Bytes& data) { return file({ihdr(w, h, 6), chunk("IDAT", data), chunk("IEND", {})}); };

    Bytes badFilter = filtered;
    // Each filtered row is 1 + 36 = 37 bytes, so index 74 is row 2's filter byte. 5 is past the
    // defined 0 to 4.
    badFilter[(w * 4 + 1) * 2] = 5;
    Bytes damaged = z;
    // XORs every fifth byte from 4 onward but leaves the last 6 bytes untouched.
    for (size_t i = 4; i + 6 < damaged.size(); i += 5) damaged[i] ^= 0x33;
    Bytes badIdatCrc = withIdat(z);
    // IEND's 12 bytes end the file, so size - 13 is the last byte of IDAT's CRC.
    badIdatCrc[badIdatCrc.size() - 13] ^= 1;
    Bytes longStream = filtered;
    // Appends another copy of the first filtered row (37 bytes), so the stream inflates past the
    // image.
    longStream.insert(longStream.end(), filtered.begin(), filtered.begin() + w * 4 + 1);
    // Rows that repeat every fourth row (matches 640 bytes back) under a
    // header declaring a 256-byte window: zlib refuses what libdeflate would
    // decode.
    const uint32_t repeatW = 40, repeatH = 20;
    Bytes repeating = noise(repeatW * 4 * 4, 5);
    while (repeating.size() < repeatW * 4 * repeatH) repeating.insert(repeating.end(), repeating.begin(), repeating.begin() + repeatW * 4 * 4);
    Bytes smallWindow = zlibOf(filterRows(repeating, repeatW, repeatH, 4, {0}));
    // CMF 0x08 means deflate with a window field of 0, which is a 256-byte window.
    smallWindow[0] = 0x08;
    // The zlib header check needs CMF × 256 + FLG to be a multiple of 31. 2048 % 31 = 2, so FLG =
    // 29 and 2077 = 31 × 67.
    smallWindow[1] = static_cast<uint8_t>(31 - (0x08 * 256) % 31);
    PngLayout interlaced;
    interlaced.width = w;
    interlaced.height = h;
    interlaced.rows = pixels;
    interlaced.interlaced = true;
    PngLayout rgbTrns;
    rgbTrns.colorType = PNG_COLOR_TYPE_RGB;
    rgbTrns.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    rgbTrns.trnsColor = true;
    PngLayout rgba16;
    rgba16.bitDepth = 16;
    rgba16.rows = Bytes(32, 9);

    // What the engine's decoder makes of each: libpng's own verdict.
    struct Case {
        const char* name;
        Bytes png;
        // Whether libpng decodes the file, which the engine's result must match.
        bool libpngDecodes;
    };
    const std::vector<Case> cases = {
        {"interlaced", makePng(interlaced), true},
        {"RGB with a transparent colour", makePng(rgbTrns), true},
        {"16 bits per sample", makePng(rgba16), true},
        {"grey", makePng(PngLayout{2, 2, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, false, {}, {1, 2, 3, 4}}), true},
        {"window smaller than the image", file({ihdr(repeatW, repeatH, 6), chunk("IDAT", smallWindow), chunk("IEND", {})}),
         false},
        {"stream longer than the image", withIdat(zlibOf(longStream)), true},
        {"filter byte out of range", withIdat(zlibOf(badFilter)), false},
        {"damaged stream", withIdat(damaged), false},
        {"image data CRC wrong", badIdatCrc, false},
        {"stream shorter than the image", withIdat(zlibOf(Bytes(filtered.begin(), filtered.end() - 10))), false},
        {"unknown critical chunk", file({ihdr(w, h, 6), chunk("ZZZZ", {}), chunk("IDAT", z), chunk("IEND", {})}),
         false},
        {"chunk name not letters", file({ihdr(w, h, 6), chunk("ab1d", {}), chunk("IDAT", z), chunk("IEND", {})}),
         false},
        {"no image data", file({ihdr(w, h, 6), chunk("IEND", {})}), false},
        {"image data cut short", [&] {
             Bytes f = withIdat(z);
             f.resize(f.size() - 30);
             return f;
         }(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rgba;
        // The direct path declines every one of these files.
        EXPECT_FALSE(decodeDirect(c.png, rgba));
        LogCapture log;
        TextureSize image;
        // The engine must give the result libpng gives once the direct path declines.
        EXPECT_EQ(decodeEngine(c.png, image) != nullptr, c.libpngDecodes);
        if (!c.libpngDecodes) {
            EXPECT_NE(log.text().find("Error decoding '(memory)'"), std::string::npos);
        }
    }
}

namespace {

// What a decoder made of a file: its result, pixels and rows.
struct Outcome {
    // Whether any pixels came back.
    bool decoded = false;
    TextureSize image, texture;
    TexturePixelFormat format = TPF_NOT_SET;
    uint32_t memory = 0;
    // A copy of the returned buffer, memory bytes long, taken before the buffer is freed.
    Bytes pixels;
    // The log rows written during the one decode.
    std::string rows;
};

// engine chooses decodePngImage; otherwise libpng alone decodes, with the same outputs.
Outcome decodeThrough(bool engine, const Bytes& png) {
    MemoryDataStream stream(png.data(), static_cast<uint32_t>(png.size()));
    stream.retain();
    Outcome o;
    LogCapture log;
    std::unique_ptr<uint8_t[]> pixels(engine ? decodePngImage(&stream, o.image, o.texture, o.format, o.memory)
                                             : decodePngImageWithLibpng(&stream, o.image, o.texture, o.format, o.memory));
    o.decoded = pixels != nullptr;
    // Copied because the unique_ptr frees the buffer when the function returns.
    if (pixels) o.pixels.assign(pixels.get(), pixels.get() + o.memory);
    o.rows = log.text();
    return o;
}

// Puts sizes, format, byte count and log rows into one string, so one EXPECT_EQ shows every
// difference together.
std::string describe(const Outcome& o) {
    if (!o.decoded) return "nothing; rows:\n" + o.rows;
    return std::to_string(o.image.width) + " x " + std::to_string(o.image.height) + " in " +
           std::to_string(o.texture.width) + " x " + std::to_string(o.texture.height) + ", format " +
           std::to_string(o.format) + ", " + std::to_string(o.memory) + " bytes; rows:\n" + o.rows;
}

void expectSameOutcome(const Outcome& engine, const Outcome& libpng) {
    EXPECT_EQ(describe(engine), describe(libpng));
    EXPECT_TRUE(engine.pixels == libpng.pixels) << "the pixels differ";
}

// A deflate writer for streams no library writes: codes given by their
// lengths, each symbol sent as the case says.
struct BitWriter {
    // Deflate packs bits from each byte's lowest bit upward. bits() sends value's low n bits
    // lowest first, so bits(2, 2) sends 0 then 1.
    Bytes out;
    // Holds the bits of the byte not yet full; count says how many.
    uint32_t pending = 0;
    int count = 0;
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            pending |= ((value >> i) & 1) << count;
            if (++count == 8) {
                out.push_back(static_cast<uint8_t>(pending));
                pending = 0;
                count = 0;
            }
        }
    }
    // Huffman codewords go in from their top bit.
    void code(uint32_t codeword, int length) {
        // Deflate sends Huffman codewords top bit first, the reverse of plain values.
        for (int i = length - 1; i >= 0; --i) bits(codeword >> i, 1);
    }
    Bytes finish() {
        // A partial last byte is sent with its unused high bits zero.
        if (count) out.push_back(static_cast<uint8_t>(pending));
        return out;
    }
};

// Gives canonical deflate codes: count symbols per length, find each length's first code, then
// number symbols in order. Lengths {1,1} give codes 0 and 1.
std::vector<uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    int perLength[16] = {};
    for (int l : lengths) ++perLength[l];
    // Length 0 means the symbol is unused. Clearing its count stops unused symbols from shifting
    // the codes.
    perLength[0] = 0;
    uint32_t next[16] = {}, code = 0;
    for (int l = 1; l < 16; ++l) next[l] = code = (code + perLength[l - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// Lengths that use every codeword of n symbols.
std::vector<int> completeLengths(int n) {
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    std::vector<int> lengths(n, bits);
    // The first 2^bits - n symbols get one bit less, so the code is exactly full. For n = 257: 255
    // symbols of 8 bits and 2 of 9, and 255/256 + 2/512 = 1.
    std::fill(lengths.begin(), lengths.begin() + ((1 << bits) - n), bits - 1);
    return lengths;
}

struct Code {
    std::vector<int> lengths;
    std::vector<uint32_t> codes;
    // Codes come from lengths in the constructor, so codes must be declared after lengths.
    explicit Code(std::vector<int> l) : lengths(std::move(l)), codes(canonicalCodes(lengths)) {}
    void send(BitWriter& w, int symbol) const { w.code(codes[symbol], lengths[symbol]); }
};

// A dynamic block's header; the code lengths go through a code of 4 bits
// for each of 0 to 15.
void dynamicHeader(BitWriter& w, const Code& literals, const Code& distances, bool final) {
    w.bits(final, 1);
    w.bits(2, 2);
    w.bits(static_cast<uint32_t>(literals.lengths.size() - 257), 5);
    w.bits(static_cast<uint32_t>(distances.lengths.size() - 1), 5);
    w.bits(19 - 4, 4);
    // The order deflate uses for code-length code lengths. 16, 17 and 18 get length 0, so no runs
    // are used.
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int symbol : kOrder) w.bits(symbol < 16 ? 4 : 0, 3);
    for (const Code* code : {&literals, &distances})
        for (int l : code->lengths) w.code(static_cast<uint32_t>(l), 4);
}

Bytes zlibStream(const Bytes& deflate, const Bytes& raw) {
    // 0x78 0x01 is a valid zlib header, since 0x7801 = 31 × 991, with a 32 KB window.
    Bytes out = {0x78, 0x01};
    out.insert(out.end(), deflate.begin(), deflate.end());
    // The trailer is the Adler-32 of the inflated bytes, big-endian.
    put32(out, static_cast<uint32_t>(adler32(1, raw.data(), static_cast<uInt>(raw.size()))));
    return out;
}

} // namespace

// Deflate streams that libdeflate decodes and zlib refuses, and a palette
// libpng refuses in any colour type: whichever path reads such a file, it
// gets libpng's verdict, pixels and rows.
TEST(PngDirect, FilesLibpngRefusesGetItsVerdictOnBothPaths) {
    ScopedRenderSystem renderSystem(true);
    // 2 x 2 RGBA, both rows unfiltered; bytes 3 to 5 repeat byte 2.
    const Bytes raw = {0, 10, 10, 10, 10, 10, 10, 10, 10, 0, 20, 21, 22, 23, 24, 25, 26, 27};
    auto png = [](uint32_t w, uint32_t h, const Bytes& z) {
        return file({ihdr(w, h, 6), chunk("IDAT", z), chunk("IEND", {})});
    };
    // The image's bytes in one dynamic block; with a match, bytes 3 to 5 are
    // a copy of length 3 at distance 1 whose distance codeword is sent as given.
    auto dynamic = [&](const Code& literals, const Code& distances, int matchDistanceBits = -1) {
        BitWriter w;
        dynamicHeader(w, literals, distances, true);
        for (size_t i = 0; i < raw.size(); ++i) {
            // Symbol 257 means length 3. The distance is sent as raw bits at least 1 wide, even
            // when the distance code has no codeword.
            if (matchDistanceBits >= 0 && i == 3) {
                literals.send(w, 257);
                w.bits(static_cast<uint32_t>(matchDistanceBits), std::max(1, distances.lengths[0]));
                // With the loop's ++i, this skips the 3 copied bytes.
                i += 2;
                continue;
            }
            literals.send(w, raw[i]);
        }
        literals.send(w, 256);
        return png(2, 2, zlibStream(w.finish(), raw));
    };
    // literals257 covers only bytes and end of block; literals258 adds symbol 257 for the copy.
    // twoDistances has two 1-bit codewords.
    const Code literals257(completeLengths(257)), literals258(completeLengths(258)), twoDistances({1, 1});

    // A first block whose literal/length code holds the end of block alone.
    auto endOnlyBlockFirst = [&](uint32_t endBit) {
        std::vector<int> endOnly(257, 0);
        // Only symbol 256 has a codeword, the single bit 0. Sending 1 uses a codeword the code
        // lacks.
        endOnly[256] = 1;
        BitWriter w;
        dynamicHeader(w, Code(endOnly), twoDistances, false);
        w.bits(endBit, 1);
        // The final block is an ordinary one with all the image's bytes as literals.
        dynamicHeader(w, literals257, twoDistances, true);
        for (uint8_t b : raw) literals257.send(w, b);
        literals257.send(w, 256);
        return png(2, 2, zlibStream(w.finish(), raw));
    };
    // Fixed codes: 65 x 1 RGBA of 7s, the last 258 bytes one copy sent as
    // the literal/length symbol given.
    auto fixedCopy = [&](int symbol) {
        std::vector<int> fixedLengths(288);
        // Deflate's fixed code lengths: 8 bits for 0 to 143, 9 for 144 to 255, 7 for 256 to 279
        // and 8 for 280 to 287.
        for (int s = 0; s < 288; ++s) fixedLengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        const Code fixed(fixedLengths);
        // A filter byte 0 followed by 260 bytes of 7.
        Bytes image(1 + 65 * 4, 7);
        image[0] = 0;
        BitWriter w;
        // BFINAL 1, then block type 1 for fixed codes.
        w.bits(1, 1);
        w.bits(1, 2);
        // Three literals (filter 0, 7, 7) plus one 258-byte copy make the 261 bytes. Symbol 285
        // means length 258 with no extra bits; 286 lies beyond the 0 to 285 that deflate defines.
        for (int s : {0, 7, 7}) fixed.send(w, s);
        fixed.send(w, symbol);
        w.code(0, 5); // distance 1
        fixed.send(w, 256);
        return png(65, 1, zlibStream(w.finish(), image));
    };
    // 2 × 2 RGB rows, each a filter byte 0 and 6 samples.
    const Bytes rgbRows = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12};

    struct Case {
        const char* name;
        Bytes png;
        bool libpngDecodes;
    };
    const std::vector<Case> cases = {
        {"empty palette in an RGB file",
         file({ihdr(2, 2, 2), chunk("PLTE", {}), chunk("IDAT", zlibOf(rgbRows)), chunk("IEND", {})}), false},
        {"287 literal/length codes", dynamic(Code(completeLengths(287)), twoDistances), false},
        {"31 distance codes", dynamic(literals257, Code(completeLengths(31))), false},
        {"one distance codeword, sent as bit 1", dynamic(literals258, Code({1}), 1), false},
        {"no distance codeword, a copy sent", dynamic(literals258, Code({0}), 0), false},
        {"end of block the one codeword, sent as bit 1", endOnlyBlockFirst(1), false},
        {"fixed literal/length symbol 286", fixedCopy(286), false},
        // zlib takes these; the direct path leaves them to libpng all the same.
        {"one distance codeword, sent as bit 0", dynamic(literals258, Code({1}), 0), true},
        {"end of block the one codeword, sent as bit 0", endOnlyBlockFirst(0), true},
        {"fixed literal/length symbol 285", fixedCopy(285), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file goes through both paths.
        const Outcome engine = decodeThrough(true, c.png), libpng = decodeThrough(false, c.png);
        EXPECT_EQ(libpng.decoded, c.libpngDecodes) << libpng.rows;
        // Refused or not, both paths must report the same sizes, rows and pixels.
        expectSameOutcome(engine, libpng);
        if (!c.libpngDecodes) {
            EXPECT_NE(libpng.rows.find("Error decoding '(memory)'"), std::string::npos) << libpng.rows;
        }
    }
}

namespace {

long statusKb(const char* field) {
    // Reading this file works on Linux only; elsewhere the function returns -1 and the memory test
    // is skipped.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// The peak resident memory of a block of work beyond what was resident at
// its start (the kernel resets the peak on request).
struct PeakMemory {
    long startKb = -1;
    // Writing 5 to clear_refs is the reset. False means the write failed or a field is missing,
    // and the test is skipped.
    bool start() {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.close();
        startKb = statusKb("VmRSS:");
        return reset.good() && startKb >= 0 && statusKb("VmHWM:") >= 0;
    }
    // The peak since the reset minus the resident memory at the start.
    long grownKb() const { return statusKb("VmHWM:") - startKb; }
};

} // namespace

// A small file whose ancillary chunk declares up to 2 GB: refused with
// libpng's rows on either path, and nothing is allocated for the length.
TEST(PngDecoder, DeclaredChunkLengthsTakeNoMemory) {
    ScopedRenderSystem renderSystem(true);
    // A 4 × 4 RGBA image, unfiltered.
    const Bytes pixels = noise(4 * 4 * 4, 11);
    const Bytes idat = chunk("IDAT", zlibOf(filterRows(pixels, 4, 4, 4, {0})));
    // Every name starts with a lowercase letter, which marks an ancillary chunk. The last one is a
    // type no decoder knows.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "quAx"}) {
        // 0x7FFFFFFF is the largest length a PNG chunk may declare. 1000 already runs past this
        // file, which stays under 1000 bytes.
        for (uint32_t length : {0x7FFFFFFFu, 0x10000000u, 1000u}) {
            SCOPED_TRACE(std::string(type) + " declaring " + std::to_string(length));
            Bytes png = file({ihdr(4, 4, 6)});
            // Only 7 data bytes and no CRC follow, so the declared length runs into the IDAT and
            // beyond.
            put32(png, length);
            png.insert(png.end(), type, type + 4);
            png.insert(png.end(), {'k', 0, 'v', 'a', 'l', 'u', 'e'});
            png.insert(png.end(), idat.begin(), idat.end());
            const Bytes end = chunk("IEND", {});
            png.insert(png.end(), end.begin(), end.end());
            ASSERT_LT(png.size(), 1000u);

            // The array is indexed by the bool: [1] is the engine and [0] is libpng alone.
            Outcome outcomes[2];
            for (bool engine : {true, false}) {
                PeakMemory peak;
                if (!peak.start()) GTEST_SKIP() << "the kernel does not reset the peak resident memory";
                outcomes[engine] = decodeThrough(engine, png);
                // Each decode may grow peak resident memory by less than 16 MB, far below the
                // lengths declared.
                EXPECT_LT(peak.grownKb(), 16 * 1024) << (engine ? "engine" : "libpng alone");
            }
            // outcomes[1] is the engine's result.
            EXPECT_FALSE(outcomes[1].decoded);
            EXPECT_NE(outcomes[1].rows.find("Error decoding '(memory)' with png_init_io()"), std::string::npos)
                << outcomes[1].rows;
            // The engine must match libpng alone in everything, rows included.
            expectSameOutcome(outcomes[1], outcomes[0]);
        }
    }
}
