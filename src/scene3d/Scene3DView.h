#pragma once
#include "foundation/Vector2.h"

namespace QeltEngine {

// The window values the 3D layer reads: the world size (what SCR_W and
// SCR_H carry) and the extended world's origin. They come from the window
// (WindowView) unless a view is set (tests set one of their own); with
// neither, the extended world of 1366 x 768 at the origin is assumed.
class Scene3DView {
public:
    virtual ~Scene3DView() = default;
    virtual Vector2f getWorldSize() const = 0;
    virtual Vector2f getExtendedWorldOrigin() const = 0;

    static void set(Scene3DView* view);
    static Vector2f worldSize();
    static Vector2f extendedWorldOrigin();
};

} // namespace QeltEngine
