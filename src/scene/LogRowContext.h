#pragma once
#include "foundation/Matrix44.h"

namespace QeltEngine {

// What a row of the scene's log (Entity::logContent) takes from the rows of
// the entities above it, so that no row climbs the chain: each row reads
// what its parent's row left here and leaves its own for its children.
struct LogRowContext {
    // Every entity above is active.
    bool active = true;
    // Of the rendered objects above: whether there is one, whether any has
    // changed since it was last placed, the product of their opacities, and
    // the world matrix of the nearest as recomputed from the top (what
    // RenderedObject::directUpdateWorldMatrix computes).
    bool rendered = false;
    bool changed = false;
    float scrOpacity = 1.0f;
    Matrix44 world;
};

} // namespace QeltEngine
