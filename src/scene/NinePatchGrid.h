#pragma once
#include "foundation/Vector2.h"
#include <cstdint>

namespace QeltEngine {

// The 4 x 4 vertex grid of a nine-patch picture: the corners keep their
// source size, the edges stretch one way and the centre both ways. Vertex k
// is column k mod 4, row k div 4; the grid starts at the local origin.
struct NinePatchGrid {
    Vector2f vertices[16];
    Vector2f texCoords[16];
    uint16_t indices[54];

    // Insets are the inner lines' coordinates in the source (right and bottom
    // measured from the left and top edges, not widths).
    static NinePatchGrid build(const Vector2f& size, const Vector2f& sourceSize, float left, float top,
                               float right, float bottom);

    // The texture coordinate drawn at a local point of a grid whose vertices
    // and texture coordinates are given; false outside the grid.
    static bool texCoordAt(const Vector2f* vertices, const Vector2f* texCoords, const Vector2f& point,
                           Vector2f& texCoord);
};

} // namespace QeltEngine
