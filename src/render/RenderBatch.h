#pragma once
#include "foundation/Colorf.h"
#include "foundation/Matrix44.h"
#include "foundation/Vector2.h"
#include <cstdint>

namespace QeltEngine {

class Surface;
class Texture;

// What one drawable hands to the 2D draw: its surfaces, its colour (alpha
// already scaled by its screen opacity), its world matrix and its blend and
// texture settings. `textureSettingsApplied` is the drawable's own flag,
// maintained by the renderer.
struct RenderBatch {
    Surface* surfaces = nullptr;
    uint16_t surfaceCount = 0;
    Colorf color{1, 1, 1, 1};
    Matrix44 world;
    int blendMode = 1;
    int textureWrapMode = 0;  // 0 clamp to edge, 1 repeat
    int textureMinFilter = 1; // 0 nearest, 1 linear
    int textureMagFilter = 1;
    bool* textureSettingsApplied = nullptr;
};

// What a render target hands over: the texture it draws into and the screen
// area that maps onto it.
struct RenderTargetArea {
    Texture* texture = nullptr;
    Vector2f screenPosition;
    Vector2f screenScale{1, 1};
    Vector2f hotSpot;
    float rotationDeg = 0;
};

} // namespace QeltEngine
