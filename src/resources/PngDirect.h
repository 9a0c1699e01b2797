#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace QeltEngine::pngdirect {

// The direct path for the files textures are nearly always made of: 8-bit
// RGB or RGBA, not interlaced, no transparent colour, the whole file in
// memory. It inflates the image data in one call and undoes the row filters
// straight into the texture rows. Everything it does not take, or does not
// find exactly in order (a bad CRC, a short or long zlib stream, a stream
// zlib would refuse, a filter byte out of range, a chunk libpng would
// refuse), it leaves to libpng, so a damaged file meets the same checks and
// log rows as always.

struct PlainPng {
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false; // RGBA; RGB gets an alpha of 255
    // The IDAT chunks' data, in file order.
    struct Span {
        const uint8_t* data;
        uint32_t size;
    };
    std::vector<Span> idat;
};

// Fills out from a whole file (signature included) when it is one the
// direct path takes; false sends the file to libpng.
bool parsePlainPng(const uint8_t* file, size_t size, uint32_t maxSide, PlainPng& out);

// Decodes into RGBA rows stride bytes apart (width * 4 of each row written,
// nothing else). False when the image data is not exactly right; the rows
// then hold no image and the file goes to libpng.
bool decodePlainPng(const PlainPng& png, uint8_t* pixels, size_t stride);

} // namespace QeltEngine::pngdirect
