/*
 * Resolves the world size and extended-world origin for the 3D layer from a view installed with
 * set, else the WindowView instance, else fixed fallbacks.
 */
#include "scene3d/Scene3DView.h"

#include "platform/window/WindowView.h"

namespace QeltEngine {

namespace {
// The function-local static starts null on first use. set only stores the pointer, and passing
// null clears it.
Scene3DView*& slot() {
    static Scene3DView* view = nullptr;
    return view;
}
} // namespace

void Scene3DView::set(Scene3DView* view) { slot() = view; }

Vector2f Scene3DView::worldSize() {
    Vector2f size;
    if (Scene3DView* v = slot()) size = v->getWorldSize();
    else if (WindowView* window = WindowView::getInstance()) size = window->getWorldSize();
    // A zero or negative dimension also falls back; for example, 0 x 768 gives 1366 x 768.
    if (size.x > 0 && size.y > 0) return size;
    return Vector2f(1366, 768);
}

Vector2f Scene3DView::extendedWorldOrigin() {
    if (Scene3DView* v = slot()) return v->getExtendedWorldOrigin();
    if (WindowView* window = WindowView::getInstance()) return window->getExtendedWorldOrigin();
    return Vector2f(0, 0);
}

} // namespace QeltEngine
