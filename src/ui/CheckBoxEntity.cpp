#include "ui/CheckBoxEntity.h"

#include "foundation/Log.h"
#include "media/SFXTrack.h"
#include "scene/SpriteEntity.h"
#include "ui/LockedChild.h"

namespace QeltEngine {

CheckBoxEntity::CheckBoxEntity(SpriteEntity* up, SpriteEntity* down) {
    setName("CheckBoxEntity");
    // A sprite that cannot be taken over (it is being destroyed) stays as
    // it was; the box goes without it.
    if (up && mayTakeOver(this, up, "createCheckBoxEntity") && adoptLockedChild(this, up)) m_up.reset(up);
    if (down && mayTakeOver(this, down, "createCheckBoxEntity") && adoptLockedChild(this, down))
        m_down.reset(down);
    setHandlingChildEvents(true);
    if (SpriteEntity* shown = m_up.get()) shown->show();
    if (SpriteEntity* hidden = m_down.get()) hidden->hide();
    // The toggle happens as the button goes down; the event itself is refused
    // by the responder when two pointers share a control that is not
    // multi-touchable.
    onClickBegin.connect([this](InputResponder*, ScreenFocusInfo*) { toggle(); });
}

CheckBoxEntity::~CheckBoxEntity() {
    onCheck.removeAll();
}

void CheckBoxEntity::toggle() {
    setChecked(!m_checked);
    Entity* track = m_sound.get();
    if (SFXTrack* effect = dynamic_cast<SFXTrack*>(track)) effect->play();
    onCheck.notify(static_cast<Entity*>(this), m_checked);
}

void CheckBoxEntity::setChecked(bool checked) {
    if (checked == m_checked) return;
    m_checked = checked;
    SpriteEntity* shown = checked ? m_down.get() : m_up.get();
    SpriteEntity* hidden = checked ? m_up.get() : m_down.get();
    if (hidden) hidden->hide();
    if (shown) shown->show();
}

void CheckBoxEntity::setSFXTrack(Entity* track) {
    if (!track) {
        m_sound.reset();
        return;
    }
    if (!dynamic_cast<SFXTrack*>(track)) {
        Log::writeError("%s: '%s' is no sound effect.", getName().c_str(), track->getName().c_str());
        return;
    }
    if (!mayTakeOver(this, track, "CheckBoxEntity:setSFXTrack")) return;
    track->setName(getName() + "_SFXTrack");
    if (adoptLockedChild(this, track)) m_sound.reset(track);
}

void CheckBoxEntity::setActiveRectSize(const Vector2f& size) {
    m_activeRect.setSize(size);
}

bool CheckBoxEntity::enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) {
    if (!m_activeRect.isSet()) return ControlEntity::enterFindResponder(point, query, answer);
    setLocalHitPosition(point);
    answer = (query.skip == this || !m_activeRect.contains(point)) ? nullptr : this;
    return false;
}

} // namespace QeltEngine
