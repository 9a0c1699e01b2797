#include "scene/NinePatchGrid.h"

namespace QeltEngine {

NinePatchGrid NinePatchGrid::build(const Vector2f& size, const Vector2f& sourceSize, float left, float top,
                                   float right, float bottom) {
    NinePatchGrid grid;
    const float xs[4] = {0, left, right + (size.x - sourceSize.x), size.x};
    const float ys[4] = {0, top, bottom + (size.y - sourceSize.y), size.y};
    // With no source size yet (insets set before any size) the inner lines
    // sit on the image edges instead of dividing by zero.
    const float us[4] = {0, sourceSize.x != 0 ? left / sourceSize.x : 0,
                         sourceSize.x != 0 ? right / sourceSize.x : 1, 1};
    const float vs[4] = {0, sourceSize.y != 0 ? top / sourceSize.y : 0,
                         sourceSize.y != 0 ? bottom / sourceSize.y : 1, 1};
    for (int k = 0; k < 16; ++k) {
        grid.vertices[k] = Vector2f(xs[k % 4], ys[k / 4]);
        grid.texCoords[k] = Vector2f(us[k % 4], vs[k / 4]);
    }
    static const int kCells[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int cell = 0; cell < 9; ++cell) {
        const uint16_t c = static_cast<uint16_t>(kCells[cell]);
        uint16_t* out = grid.indices + cell * 6;
        out[0] = c;
        out[1] = static_cast<uint16_t>(c + 4);
        out[2] = static_cast<uint16_t>(c + 5);
        out[3] = static_cast<uint16_t>(c + 5);
        out[4] = static_cast<uint16_t>(c + 1);
        out[5] = c;
    }
    return grid;
}

namespace {

// The cell index (0..2) along one axis and the texture coordinate there; the
// last cell that contains the point wins, as it is drawn last.
bool mapAxis(const float* lines, const float* coords, float p, float& coord) {
    bool found = false;
    for (int i = 0; i < 3; ++i) {
        const float a = lines[i], b = lines[i + 1];
        const float lo = a < b ? a : b, hi = a < b ? b : a;
        if (p < lo || p > hi) continue;
        const float t = hi > lo ? (p - a) / (b - a) : 0;
        coord = coords[i] + (coords[i + 1] - coords[i]) * t;
        found = true;
    }
    return found;
}

} // namespace

bool NinePatchGrid::texCoordAt(const Vector2f* vertices, const Vector2f* texCoords, const Vector2f& point,
                               Vector2f& texCoord) {
    const float xs[4] = {vertices[0].x, vertices[1].x, vertices[2].x, vertices[3].x};
    const float ys[4] = {vertices[0].y, vertices[4].y, vertices[8].y, vertices[12].y};
    const float us[4] = {texCoords[0].x, texCoords[1].x, texCoords[2].x, texCoords[3].x};
    const float vs[4] = {texCoords[0].y, texCoords[4].y, texCoords[8].y, texCoords[12].y};
    return mapAxis(xs, us, point.x, texCoord.x) && mapAxis(ys, vs, point.y, texCoord.y);
}

} // namespace QeltEngine
