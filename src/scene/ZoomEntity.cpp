/*
 * Implements the zoom frame. Construction optionally loads a picture and sets the bound rectangle
 * to the window's world area. performZoomToPoint starts a timed zoom, and update advances it a
 * frame at a time through setZoom. setZoom scales about a point and then places the entity through
 * setPositionClamped, which keeps the content over the bound rectangle. The size and hot-spot
 * setters only log a warning.
 */
#include "scene/ZoomEntity.h"

#include "platform/window/WindowView.h"
#include "foundation/Log.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"

#include <cmath>

namespace QeltEngine {

ZoomEntity::ZoomEntity() { initFields(); }

ZoomEntity::ZoomEntity(const std::string& path) {
    initFields();
    // An empty path leaves the entity without a texture.
    if (!path.empty()) {
        RefPtr<Texture> texture = ResourceManager::getInstance()->getTexture(path, true);
        setTexture(texture.get());
    }
}

ZoomEntity::~ZoomEntity() = default;

void ZoomEntity::initFields() {
    setName("ZoomEntity");
    setMultiTouchable(true);
    // Without a window the bound rectangle keeps its default value.
    if (WindowView* window = WindowView::getInstance())
        m_boundRect = Rectanglef(window->getExtendedWorldOrigin(), window->getWorldSize());
}

void ZoomEntity::setSize(const Vector2f&) { Log::writeWarning("setSize for ZoomEntity don't work"); }

void ZoomEntity::setHotSpot(const Vector2f&) { Log::writeWarning("setHotSpot for ZoomEntity don't work"); }

void ZoomEntity::performZoomToPoint(const Vector2f& point, float zoom) {
    // The target is clamped to [m_minZoom, m_maxZoom] before the speed is derived, so the
    // animation never aims past a limit.
    if (zoom > m_maxZoom) zoom = m_maxZoom;
    else if (zoom < m_minZoom) zoom = m_minZoom;
    const float current = getScrScale().x;
    if (zoom == current) return;
    // Kept for update, which zooms about this point on every step.
    m_zoomPoint = point;
    const float t = m_zoomDuration;
    // A zero duration would divide by zero: the zoom then happens at once,
    // and ends one under way, which would carry the scale on past it.
    if (!(t > 0)) {
        m_zoomTimeLeft = 0;
        m_zoomSpeed = 0;
        setZoom(point, zoom);
        return;
    }
    m_zoomTimeLeft = t;
    // The speed falls linearly from 2Δ/t to zero, so the area under it is the change Δ. For
    // example, current 1, target 2 and t 0.5 give speed 4 and acceleration -8, and 4·0.5 −
    // ½·8·0.5² = 1.
    m_zoomSpeed = 2 * (zoom - current) / t;
    m_zoomAcceleration = -m_zoomSpeed / t;
}

void ZoomEntity::update(float dt) {
    SpriteEntity::update(dt);
    // Disabling only pauses the zoom: m_zoomTimeLeft is kept, so enabling it again resumes the
    // animation.
    if (!m_zoomEnabled || !(m_zoomTimeLeft > 0)) return;
    m_zoomTimeLeft -= dt;
    float step = dt;
    // The last step is cut to the time that was left. With 0.01 left and dt 0.016, the time left
    // becomes -0.006 and the step is 0.01.
    if (m_zoomTimeLeft < 0) {
        step = dt + m_zoomTimeLeft;
        m_zoomTimeLeft = 0;
    }
    if (m_zoomSpeed != 0) {
        setZoom(m_zoomPoint, getScrScale().x + m_zoomSpeed * step);
        // Once the time runs out, the speed is zeroed so the scale stops changing.
        if (m_zoomTimeLeft == 0) m_zoomSpeed = 0;
        else m_zoomSpeed += m_zoomAcceleration * step;
    }
}

void ZoomEntity::resetZoom() {
    Vector2f centre;
    if (WindowView* window = WindowView::getInstance()) centre = window->getWorldSize() * 0.5f;
    // Zooms all the way out, about the centre of the window's world size.
    setZoom(centre, m_minZoom);
}

void ZoomEntity::setZoom(const Vector2f& point, float zoom) {
    if (zoom < m_minZoom) zoom = m_minZoom;
    else if (zoom > m_maxZoom) zoom = m_maxZoom;
    const float current = getScrScale().x;
    // A zero screen scale has no zoom to scale from.
    if (current == 0 || !std::isfinite(current)) return;
    const float f = zoom / current;
    if (f == 1) return;
    // The zoom is applied uniformly to both axes of the screen scale.
    setScrScale(Vector2f(zoom, zoom));
    // Moves the position away from point by the ratio f, so the content under point stays there.
    // Point (100,0), position (0,0) and f 2 give position (-100,0).
    setPositionClamped(point + (m_position - point) * f);
}

void ZoomEntity::setPositionClamped(const Vector2f& p) {
    const float s = getScrScale().x;
    // The content's extent is taken as the bound rectangle's own size times the scale s, anchored
    // at the hot spot.
    const float w = m_boundRect.getWidth(), h = m_boundRect.getHeight();
    const Vector2f& lt = m_boundRect.getLeftTop();
    const Vector2f& rb = m_boundRect.getRightBottom();
    const float hx = m_hotSpot.x, hy = m_hotSpot.y;
    float x = p.x, y = p.y;
    // If the left edge has moved inside the bound, it is pulled back to the bound's left side;
    // otherwise a right edge inside the bound is pushed out to the right side. With bound
    // (0,0)-(100,100), hot spot 0, s 2 and p.x -150, the right edge is at 50, so x becomes -100.
    if (lt.x <= p.x - hx * s) x = lt.x + hx * s;
    else if (rb.x >= p.x + (w - hx) * s) x = rb.x - (w - hx) * s;
    if (lt.y <= p.y - hy * s) y = lt.y + hy * s;
    else if (rb.y >= p.y + (h - hy) * s) y = rb.y - (h - hy) * s;
    setPosition(Vector2f(x, y));
}

} // namespace QeltEngine
