#pragma once
#include "foundation/Vector2.h"
#include "media/VideoFramePlanes.h"

#include <cstdint>

namespace QeltEngine {

// Integer lookup tables of the 4:2:0 video-range Y'CbCr to RGB conversion
// (10-bit fixed point). Each decoder builds its own copy.
struct YuvTables {
    int32_t luma[256];
    int32_t redFromV[256];
    int32_t greenFromU[256];
    int32_t greenFromV[256];
    int32_t blueFromU[256];
};

void buildYuvTables(YuvTables& tables);

// Converts width x height pixels of a 4:2:0 frame into RGBA rows pitch bytes
// apart. softEdgesSize gives the widths of the alpha ramps along the
// left/right and top/bottom borders; (0, 0) makes every pixel opaque. The V
// plane is addressed with the U plane's stride.
void convertYuvToRgba(const YuvTables& tables, const VideoFramePlanes& frame, int width, int height,
                      uint8_t* buffer, int pitch, const Vector2f& softEdgesSize);

// The frame is twice as wide as the picture: its right half carries the
// alpha channel as luma. Each output row holds width / 2 pixels; a pixel
// whose alpha is 0 is transparent black.
void convertYuvToRgbaAlphaHalf(const YuvTables& tables, const VideoFramePlanes& frame, int width,
                               int height, uint8_t* buffer, int pitch);

} // namespace QeltEngine
