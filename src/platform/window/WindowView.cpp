/*
 * Keeps the process's single WindowView in a file-level pointer and maps screen pixels to world
 * units. The world origin sits either at the base rectangle or at the extended world, as the host
 * settings choose.
 */
#include "platform/window/WindowView.h"

#include "foundation/HostSettings.h"

namespace QeltEngine {

namespace {
// Each constructor sets this, so the latest window wins. Only that same window's destructor clears
// it.
WindowView* g_view = nullptr;

bool worldOriginAtBaseRect() {
    HostSettings* host = HostSettings::get();
    return host && host->isWorldOriginAtBaseRect();
}

Vector2f baseWorldSize() {
    HostSettings* host = HostSettings::get();
    return host ? host->getBaseWorldSize() : Vector2f();
}
} // namespace

WindowView* WindowView::getInstance() { return g_view; }

WindowView::WindowView(const Vector2f& physicalSize, const Vector2f& worldSize)
    : m_physicalSize(physicalSize), m_worldSize(worldSize) {
    g_view = this;
}

WindowView::~WindowView() {
    if (g_view == this) g_view = nullptr;
}

void WindowView::swapBuffers() {}

Vector2f WindowView::getBaseWorldOrigin() const {
    if (worldOriginAtBaseRect()) return Vector2f(0, 0);
    Vector2f base = baseWorldSize();
    // The base rectangle is centred in the world: a 1280x720 world with a 1024x768 base gives
    // (128, -24).
    return Vector2f((m_worldSize.x - base.x) / 2, (m_worldSize.y - base.y) / 2);
}

Vector2f WindowView::getExtendedWorldOrigin() const {
    if (!worldOriginAtBaseRect()) return Vector2f(0, 0);
    Vector2f base = baseWorldSize();
    // This is the mirror case: the extended world's corner seen from the base origin, here (-128,
    // 24).
    return Vector2f((base.x - m_worldSize.x) / 2, (base.y - m_worldSize.y) / 2);
}

Rectanglef WindowView::getScreenRect() const {
    return Rectanglef(Vector2f(0, 0), m_physicalSize);
}

Vector2f WindowView::screenToWorld(const Vector2f& pixel) const {
    Vector2f world(pixel.x * m_worldSize.x / m_physicalSize.x * m_scale,
                   pixel.y * m_worldSize.y / m_physicalSize.y * m_scale);
    return world + getExtendedWorldOrigin();
}

} // namespace QeltEngine
