#pragma once
#include "ui/CursorEntity.h"

namespace QeltEngine {

// A cursor that shows its current state's sprite itself. It is one of the
// engine's own parts: scripts can neither move, unlock nor destroy it.
class MouseCursorEntity : public CursorEntity {
public:
    MouseCursorEntity();
    ~MouseCursorEntity() override;
    void switchCursorVisual(SpriteEntity* oldSprite, SpriteEntity* newSprite, const bool& superseded) override;
};

} // namespace QeltEngine
