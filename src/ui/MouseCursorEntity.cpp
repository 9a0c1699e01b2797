#include "ui/MouseCursorEntity.h"

#include "scene/SpriteEntity.h"

namespace QeltEngine {

MouseCursorEntity::MouseCursorEntity() {
    // Locked before scripts hear of it: an init handler can no more destroy
    // or move the one mouse cursor than any later script.
    setEnginePart();
    getOnCursorInit().notify(static_cast<CursorEntity*>(this));
}

MouseCursorEntity::~MouseCursorEntity() { getOnCursorInit().removeAll(); }

void MouseCursorEntity::switchCursorVisual(SpriteEntity* oldSprite, SpriteEntity* newSprite,
                                           const bool& /*superseded*/) {
    if (oldSprite) {
        oldSprite->hide();
        oldSprite->setActive(false);
    }
    if (newSprite) {
        newSprite->show();
        newSprite->setActive(true);
    }
}

} // namespace QeltEngine
