/*
 * Saves a top-down RGB pixel buffer as an uncompressed 24-bit BMP file. The file holds a 54-byte
 * header (a 14-byte file header and a 40-byte info header), then the rows from bottom to top in
 * BGR order, each padded to a multiple of 4 bytes.
 */
#include "foundation/Log.h"
#include "resources/ImageCodecs.h"
#include <cstdio>
#include <vector>

namespace QeltEngine {

namespace {
// Little-endian stores, as BMP header fields require.
void put16(uint8_t* p, uint32_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; }
void put32(uint8_t* p, uint32_t v) { put16(p, v & 0xFFFF); put16(p + 2, v >> 16); }
} // namespace

bool writeBmpFile(const uint8_t* rgbPixels, uint32_t width, uint32_t height,
                  const std::string& path) {
    // The width bound keeps width × 3 + 3 within 32 bits.
    if (!rgbPixels || width == 0 || height == 0 || width > 0x7FFFFFFF / 3) {
        Log::writeError("Error writing BMP file '%s': empty image.", path.c_str());
        return false;
    }
    // Example: width 5 gives 15 bytes, padded to 16.
    const uint32_t rowSize = (width * 3 + 3) & ~3u;
    const uint64_t fileSize = 54 + static_cast<uint64_t>(height) * rowSize;
    if (fileSize > 0xFFFFFFFFull) {
        Log::writeError("Error writing BMP file '%s': image too large.", path.c_str());
        return false;
    }
    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, static_cast<uint32_t>(fileSize));
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, width);
    // A positive height marks the rows as stored bottom-up.
    put32(header + 22, height);
    put16(header + 26, 1);
    put16(header + 28, 24);

    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        Log::writeError("Error writing BMP file '%s': can't be opened.", path.c_str());
        return false;
    }
    bool ok = fwrite(header, 1, sizeof header, file) == sizeof header;
    std::vector<uint8_t> row(rowSize, 0);
    // y runs from height − 1 down to 0, so the last source row is written first.
    for (uint32_t y = height; ok && y-- > 0;) {
        const uint8_t* in = rgbPixels + static_cast<size_t>(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            row[x * 3 + 0] = in[x * 3 + 2];
            row[x * 3 + 1] = in[x * 3 + 1];
            row[x * 3 + 2] = in[x * 3 + 0];
        }
        ok = fwrite(row.data(), 1, rowSize, file) == rowSize;
    }
    // Buffered data may only reach the file at close, so a close error also fails the write.
    if (fclose(file) != 0) ok = false;
    if (!ok) Log::writeError("Error writing BMP file '%s'.", path.c_str());
    return ok;
}

} // namespace QeltEngine
