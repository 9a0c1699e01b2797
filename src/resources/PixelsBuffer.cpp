/*
 * Holds an RGBA pixel buffer on the CPU. The constructor allocates width*height*4 zeroed bytes.
 * getPixel and setPixel check bounds through contains; outside the buffer they log an error and
 * return transparent black or write nothing. destroy zeroes both sides, so every later access
 * fails that check.
 */
#include "resources/PixelsBuffer.h"
#include "foundation/Log.h"
#include <cmath>

namespace QeltEngine {

// Negative sides become 0. m_data is declared after m_width and m_height, so its size uses the
// clamped values.
PixelsBuffer::PixelsBuffer(int width, int height, int x, int y)
    : m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0), m_x(x), m_y(y),
      m_data(static_cast<size_t>(m_width) * m_height * 4, 0) {}

bool PixelsBuffer::contains(int x, int y) const {
    return x >= 0 && y >= 0 && x < m_width && y < m_height;
}

Colorf PixelsBuffer::getPixel(int x, int y) const {
    if (!contains(x, y)) {
        Log::writeError("PixelsBuffer::getPixel - pixel (%d, %d) is outside the %dx%d buffer", x, y,
                        m_width, m_height);
        return Colorf(0, 0, 0, 0);
    }
    // The offset is row-major: pixel (2,1) in a 4-wide buffer starts at byte (1*4+2)*4 = 24.
    const uint8_t* p = &m_data[(static_cast<size_t>(y) * m_width + x) * 4];
    return Colorf(p[0], p[1], p[2], p[3]);
}

void PixelsBuffer::setPixel(int x, int y, const Colorf& color) {
    if (!contains(x, y)) {
        Log::writeError("PixelsBuffer::setPixel - pixel (%d, %d) is outside the %dx%d buffer", x, y,
                        m_width, m_height);
        return;
    }
    // Truncated toward zero, low byte kept: 255.0 stores 255. Out-of-range
    // floats would be undefined to convert, so they wrap through int64 first.
    auto toByte = [](float v) -> uint8_t {
        // The bound keeps the cast within int64. For example, 256.7 becomes 256 & 0xFF = 0, and
        // -1.0 becomes 255.
        if (!std::isfinite(v) || std::fabs(v) > 9.0e18f) return 0;
        return static_cast<uint8_t>(static_cast<int64_t>(v) & 0xFF);
    };
    uint8_t* p = &m_data[(static_cast<size_t>(y) * m_width + x) * 4];
    p[0] = toByte(color.r);
    p[1] = toByte(color.g);
    p[2] = toByte(color.b);
    p[3] = toByte(color.a);
}

void PixelsBuffer::destroy() {
    m_data.clear();
    m_data.shrink_to_fit();
    m_width = m_height = 0;
}

} // namespace QeltEngine
