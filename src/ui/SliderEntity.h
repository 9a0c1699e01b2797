#pragma once
#include "foundation/Notification.h"
#include "foundation/NotifiedChange.h"
#include "foundation/Rectangle.h"
#include "scene/WatchedPtr.h"
#include "ui/ActiveRect.h"
#include "ui/ControlEntity.h"

struct lua_State;

namespace QeltEngine {

class SpriteEntity;

// A horizontal value slider: a bar with a cursor sprite that travels along
// the active rect. A left press jumps the value to the pointer and, while
// the button is held, the value follows the pointer (the slider keeps the
// screen focus, so it follows also outside the slider). Every change is
// reported through onValueChange.
class SliderEntity : public ControlEntity {
public:
    // The bar may be null; the slider needs a cursor (a null cursor leaves
    // nothing to place, the value still works).
    SliderEntity(SpriteEntity* bar, SpriteEntity* cursor);
    ~SliderEntity() override;

    bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) override;
    void drawDebugBorder() override;

    SpriteEntity* getBarSprite() const { return m_bar.get(); }
    SpriteEntity* getCursorSprite() const { return m_cursor.get(); }

    // Neither clamps the current value nor moves the cursor.
    void setRange(float min, float max);
    void setDigitalRange(int min, int max);
    float getMin() const { return m_min; }
    float getMax() const { return m_max; }
    bool isDigital() const { return m_digital; }

    // Clamps into the range; on a change notifies (listeners get the new
    // value while getValue still returns the old one) and stores; always
    // places the cursor again. Called from a listener, the value being
    // notified is not notified again, and a different one is what stays.
    void setValue(float value);
    float getValue() const { return m_value; }

    // Value mapping and cursor travel; also resets the visual rect to the
    // active rect widened by one cursor width.
    void setActiveRectSize(const Vector2f& size);
    void setActiveRectSize(float width, float height) { setActiveRectSize(Vector2f(width, height)); }
    void setVisualRectSize(float width, float height);
    bool hasActiveRect() const { return m_activeRect.isSet(); }
    const Rectanglef& getActiveRect() const { return m_activeRect.get(); }
    const Rectanglef& getVisualRect() const { return m_visualRect; }

    // The value at a local x over the active rect (the minimum for an empty
    // rect), before clamping.
    float valueAtX(float x) const;
    // The cursor's x for a value (the active rect's left edge for an empty range).
    float cursorXOf(float value) const;

    static void registerLua(lua_State* L);

    Notification<void(Entity*, float)> onValueChange{"onValueChange"};

private:
    void onPointer();

    WatchedPtr<SpriteEntity> m_bar;
    WatchedPtr<SpriteEntity> m_cursor;
    float m_min = 0;
    float m_max = 1;
    bool m_digital = false;
    float m_value = 0;
    NotifiedChange<float> m_change;
    ActiveRect m_activeRect;
    Rectanglef m_visualRect{Vector2f(0, 0), Vector2f(0, 0)};
    Connection m_textureReady;
};

} // namespace QeltEngine
