#pragma once
#include <cstdint>

namespace QeltEngine {

// Pixel size of an image or of the texture it is uploaded into.
struct TextureSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// v itself when 0 or a power of two, else the next power of two (the
// largest 32-bit power of two for anything above it).
inline uint32_t nextPowerOfTwo(uint32_t v) {
    if (v == 0 || (v & (v - 1)) == 0) return v;
    if (v > 0x80000000u) return 0x80000000u;
    --v;
    v |= v >> 1; v |= v >> 2; v |= v >> 4; v |= v >> 8; v |= v >> 16;
    return v + 1;
}

} // namespace QeltEngine

namespace QeltEngine {

// A size a script asks a texture or a picture of (createEmptyTexture,
// render targets, renderToFile), often computed: each side cut toward zero,
// anything below 1 giving 0. A side that is not a finite number or is above
// the largest texture side (16384, as the decoders take) is an error at once,
// not a texture the card may refuse, or seconds of drawing: false with the
// Error row "<call>: the size <w>x<h> is past the largest texture side
// (16384)." and `out` left at 0x0.
bool cutRequestedTextureSize(const char* call, double width, double height, TextureSize& out);

} // namespace QeltEngine
