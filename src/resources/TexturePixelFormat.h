#pragma once
#include <cstdint>

namespace QeltEngine {

// Numbers as the render system takes them.
enum TexturePixelFormat {
    TPF_RGBA = 0,
    TPF_RGB = 1,
    TPF_ALPHA = 2,
    TPF_LUMINANCE = 3,
    TPF_NOT_SET = 4,
};

inline uint32_t bytesPerPixel(TexturePixelFormat format) {
    switch (format) {
    case TPF_RGBA: return 4;
    case TPF_RGB: return 3;
    case TPF_ALPHA:
    case TPF_LUMINANCE: return 1;
    default: return 0;
    }
}

} // namespace QeltEngine
