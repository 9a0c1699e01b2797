#pragma once
#include "foundation/Colorf.h"
#include <cstdint>
#include <vector>

struct lua_State;

namespace QeltEngine {

// A CPU copy of a rectangle of texture pixels: RGBA bytes, rows top to bottom,
// tightly packed. Components are read and written as 0..255, not 0..1.
// Coordinates outside the buffer are refused with an Error row.
class PixelsBuffer {
public:
    PixelsBuffer(int width, int height, int x = 0, int y = 0);

    Colorf getPixel(int x, int y) const;
    void setPixel(int x, int y, const Colorf& color);
    // Frees the buffer (the Lua side's way to let go of it).
    void destroy();

    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    int getX() const { return m_x; }
    int getY() const { return m_y; }
    uint8_t* getData() { return m_data.data(); }
    const uint8_t* getData() const { return m_data.data(); }

private:
    bool contains(int x, int y) const;

    int m_width;
    int m_height;
    int m_x;
    int m_y;
    std::vector<uint8_t> m_data;
};

} // namespace QeltEngine
