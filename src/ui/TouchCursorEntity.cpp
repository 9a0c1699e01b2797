/*
 * The constructor announces each new touch cursor through the shared cursor-init notification, and
 * every visual switch becomes an onStateChange notification carrying the old and new sprites, with
 * the superseded flag passed to notifyUntil.
 */
#include "ui/TouchCursorEntity.h"

#include "scene/SpriteEntity.h"

namespace QeltEngine {

TouchCursorEntity::TouchCursorEntity() {
    getOnCursorInit().notify(static_cast<CursorEntity*>(this));
}

TouchCursorEntity::~TouchCursorEntity() { onStateChange.removeAll(); }

void TouchCursorEntity::switchCursorVisual(SpriteEntity* oldSprite, SpriteEntity* newSprite,
                                           const bool& superseded) {
    onStateChange.notifyUntil(superseded, static_cast<RenderedObject*>(oldSprite),
                              static_cast<RenderedObject*>(newSprite));
}

} // namespace QeltEngine
