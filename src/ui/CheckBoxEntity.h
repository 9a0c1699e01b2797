#pragma once
#include "foundation/Notification.h"
#include "foundation/Rectangle.h"
#include "scene/WatchedPtr.h"
#include "ui/ActiveRect.h"
#include "ui/ControlEntity.h"


struct lua_State;

namespace QeltEngine {

class SpriteEntity;

// A two-state toggle: shows the up sprite while unchecked and the down sprite
// while checked, flips when a left press begins on it (the release plays no
// part), plays its sound and tells listeners the new state through onCheck.
class CheckBoxEntity : public ControlEntity {
public:
    // Either sprite may be null; a null sprite is skipped by every look change.
    CheckBoxEntity(SpriteEntity* up, SpriteEntity* down);
    ~CheckBoxEntity() override;

    bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) override;

    SpriteEntity* getStateUpSprite() const { return m_up.get(); }
    SpriteEntity* getStateDownSprite() const { return m_down.get(); }

    // Changes the state and the look, silently (no sound, no notification).
    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }

    // A sound-effect track of the media layer: named, adopted and locked.
    // A track set earlier stays a child until the check box goes; null clears
    // the sound.
    void setSFXTrack(Entity* track);
    Entity* getSFXTrack() const { return m_sound.get(); }

    // The hit area: a rectangle of that size centred on the origin, edges
    // included, whatever the sprites show.
    void setActiveRectSize(const Vector2f& size);
    void setActiveRectSize(float width, float height) { setActiveRectSize(Vector2f(width, height)); }
    const Rectanglef* getActiveRect() const {
        return m_activeRect.isSet() ? &m_activeRect.get() : nullptr;
    }

    static void registerLua(lua_State* L);

    Notification<void(Entity*, bool)> onCheck{"onCheck"};

private:
    void toggle();

    WatchedPtr<SpriteEntity> m_up;
    WatchedPtr<SpriteEntity> m_down;
    bool m_checked = false;
    ActiveRect m_activeRect;
    WatchedPtr<Entity> m_sound;
};

} // namespace QeltEngine
