#pragma once
#include "foundation/Vector2.h"
#include "scene/WatchedPtr.h"
#include "ui/ControlEntity.h"

struct lua_State;

namespace QeltEngine {

class ScreenFocusInfo;

// A clipping window onto a larger content entity that the player scrolls by
// dragging. Scripts put their entities under getContent(), give the view its
// size and the content's size, and either set the scroll position as a ratio
// or let the player drag: a quick drag keeps the content gliding by the last
// frame's movement until it reaches an edge (there is no friction) or the
// next press stops it. Controls inside the content keep their own clicks;
// anything else inside starts the drag.
class ScrollViewEntity : public ControlEntity {
public:
    ScrollViewEntity();
    ~ScrollViewEntity() override;

    // Also the view's bounding box (empty parts of the view hit the view)
    // and its scissor box (the content is clipped to the view and takes no
    // hits outside it).
    void setSize(const Vector2f& size);
    const Vector2f& getSize() const { return m_size; }
    void setContentSize(const Vector2f& size);
    const Vector2f& getContentSize() const { return m_contentSize; }

    // The parent of everything scrolled; its position is the scroll state
    // ((0, 0) centres the content in the view). Null once destroyed.
    RenderedObject* getContent() const { return m_content.get(); }

    // Ratio 0 aligns the content's left (top) edge with the view's, 1 its
    // right (bottom) edge. Not clamped.
    void setContentPosRatio(const Vector2f& ratio);
    // 0 on an axis where the content and the view are the same size.
    Vector2f getContentPosRatio() const;

    // Content movement per frame.
    const Vector2f& getVelocity() const { return m_velocity; }

    static void registerLua(lua_State* L);

private:
    void onPress(ScreenFocusInfo* focus);
    void onDragStep(ScreenFocusInfo* focus);
    void glide();

    Vector2f m_size;
    Vector2f m_contentSize;
    WatchedPtr<RenderedObject> m_content;
    Vector2f m_velocity;
};

} // namespace QeltEngine
