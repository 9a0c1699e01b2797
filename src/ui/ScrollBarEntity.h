#pragma once
#include "foundation/Notification.h"
#include "foundation/Rectangle.h"
#include "scene/WatchedPtr.h"
#include "ui/ControlEntity.h"

namespace QeltEngine {

class Rect3dEntity;
class SpriteEntity;

// The engine's own scroll bar: a grey track with a thumb whose position is a
// ratio from 0 (top) to 1 (bottom) of how far some content is scrolled. The
// owner gives it the content and visible sizes, listens to onValueChange and
// moves its content. The user drags the thumb, clicks the track to make the
// thumb jump there, or turns the wheel while the bar has the keyboard focus.
//
// The bar is laid out vertically in its local space (value along local y);
// setHorizontal turns it by -90 degrees. Scripts cannot create one.
class ScrollBarEntity : public ControlEntity {
public:
    explicit ScrollBarEntity(int length);
    ~ScrollBarEntity() override;

    bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) override;
    void drawDebugBorder() override;
    // One wheel step scrolls 10 units of content when the owner maps the
    // value over (content size - visible size). Fires no onScrolling.
    void onScroll(float delta) override;

    // Hit area and thumb travel: a width x height rectangle centred on the
    // origin. Makes the bar take input again.
    void setBarSize(float width, float height);
    // Turns the bar by -90 degrees; the track is turned back so its bevel
    // keeps its light edges at the top and left on screen.
    void setHorizontal();
    // Sizes the thumb to the visible share. When everything is visible (or
    // there is no content) the thumb is hidden, the bar takes no input and
    // the value is 0.
    void setContentSize(float content, float visible);
    // Clamps to [0, 1] (0 while the content fits), notifies on a change and
    // always places the thumb again.
    void setValue(float ratio);
    float getValue() const { return m_value; }

    int getLength() const { return m_length; }
    int getThumbLength() const { return m_thumbLength; }
    float getGrabOffset() const { return m_grabOffset; }
    float getContentSize() const { return m_contentSize; }
    float getVisibleSize() const { return m_visibleSize; }
    bool hasBar() const { return m_hasBar; }
    const Rectanglef& getBarRect() const { return m_barRect; }
    // The thumb group (its y shows the value) and its pieces, and the track.
    SpriteEntity* getThumb() const { return m_thumb.get(); }
    SpriteEntity* getThumbCenter() const { return m_thumbCenter.get(); }
    SpriteEntity* getThumbTopCap() const { return m_thumbTop.get(); }
    SpriteEntity* getThumbBottomCap() const { return m_thumbBottom.get(); }
    Rect3dEntity* getTrack() const { return m_track.get(); }

    // Fired with (this bar, new value).
    Notification<void(Entity*, float)> onValueChange;

private:
    void onPointer(bool click);
    void placeThumb();
    void setThumbColor(float grey);
    // Nothing to scroll: the visible size covers the content. Sizes that are
    // no numbers, no content and a negative visible size count as fitting.
    bool contentFits() const { return !(m_visibleSize < m_contentSize) || !(m_contentSize > 0) || m_visibleSize < 0; }

    int m_length;
    int m_thumbLength = 50;
    float m_grabOffset = 0;
    float m_contentSize = 0;
    float m_visibleSize = 0;
    WatchedPtr<SpriteEntity> m_thumb;
    WatchedPtr<SpriteEntity> m_thumbCenter;
    WatchedPtr<SpriteEntity> m_thumbTop;
    WatchedPtr<SpriteEntity> m_thumbBottom;
    WatchedPtr<Rect3dEntity> m_track;
    float m_value = 0;
    bool m_hasBar = false;
    Rectanglef m_barRect{Vector2f(0, 0), Vector2f(0, 0)};
};

} // namespace QeltEngine
