#pragma once
#include "foundation/Rectangle.h"
#include "scene/SpriteEntity.h"

#include <string>

struct lua_State;

namespace QeltEngine {

// A zoomable, pannable frame around its children. The zoom is the entity's
// screen scale; the point zoomed on keeps its place, and the position is
// clamped so the content keeps covering a bound rectangle (by default the
// window's world area). Size and hot spot are fixed.
class ZoomEntity : public SpriteEntity {
public:
    ZoomEntity();
    explicit ZoomEntity(const std::string& path);
    ~ZoomEntity() override;

    void update(float dt) override;
    void setHotSpot(const Vector2f& hotSpot) override;
    using RenderedObject::setHotSpot;
    void setSize(const Vector2f& size) override;
    using SpriteEntity::setSize;

    void setMinZoom(float zoom) { m_minZoom = zoom; }
    void setMaxZoom(float zoom) { m_maxZoom = zoom; }
    void setZoomLimits(float minZoom, float maxZoom) {
        m_minZoom = minZoom;
        m_maxZoom = maxZoom;
    }
    float getMinZoom() const { return m_minZoom; }
    float getMaxZoom() const { return m_maxZoom; }
    void setBoundRect(const Rectanglef& rect) { m_boundRect = rect; }
    const Rectanglef& getBoundRect() const { return m_boundRect; }
    void setZoomEnabled(bool enabled) { m_zoomEnabled = enabled; }
    void setZoomAnimationProperties(float duration, float, float) { m_zoomDuration = duration; }
    void performZoomToPoint(const Vector2f& point, float zoom);
    void resetZoom();
    void setZoom(const Vector2f& point, float zoom);
    void setPositionClamped(const Vector2f& p);
    bool isZooming() const { return m_zoomTimeLeft > 0; }

    static void registerLua(lua_State* L);

private:
    void initFields();

    Rectanglef m_boundRect;
    bool m_zoomEnabled = true;
    float m_zoomDuration = 0.5f;
    float m_zoomSpeed = 0;
    float m_zoomAcceleration = 0;
    float m_zoomTimeLeft = 0;
    Vector2f m_zoomPoint;
    float m_minZoom = 1;
    float m_maxZoom = 3;
};

} // namespace QeltEngine
