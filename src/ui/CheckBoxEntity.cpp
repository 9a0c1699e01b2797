#include "ui/CheckBoxEntity.h"

#include "foundation/Log.h"
#include "media/SFXTrack.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"

namespace QeltEngine {

CheckBoxEntity::CheckBoxEntity(SpriteEntity* up, SpriteEntity* down) {
    setName("CheckBoxEntity");
    if (up) {
        adopt(up);
        m_up.reset(up);
    }
    if (down) {
        adopt(down);
        m_down.reset(down);
    }
    setHandlingChildEvents(true);
    if (up) up->show();
    if (down) down->hide();
    // The toggle happens as the button goes down; the event itself is refused
    // by the responder when two pointers share a control that is not
    // multi-touchable.
    onClickBegin.connect([this](InputResponder*, ScreenFocusInfo*) { toggle(); });
}

CheckBoxEntity::~CheckBoxEntity() {
    onCheck.removeAll();
}

void CheckBoxEntity::adopt(Entity* child) {
    child->setLocked(false);
    EntityManager::getInstance()->attachEntity(child, this);
    child->setLocked(true);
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
    track->setName(getName() + "_SFXTrack");
    adopt(track);
    m_sound.reset(track);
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
