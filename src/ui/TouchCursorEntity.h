#pragma once
#include "ui/CursorEntity.h"

struct lua_State;

namespace QeltEngine {

// The cursor of one touch. It changes no visibility itself: scripts show the
// state sprites they receive through onStateChange.
class TouchCursorEntity : public CursorEntity {
public:
    TouchCursorEntity();
    ~TouchCursorEntity() override;
    void switchCursorVisual(SpriteEntity* oldSprite, SpriteEntity* newSprite, const bool& superseded) override;

    static void registerLua(lua_State* L);

    Notification<void(RenderedObject*, RenderedObject*)> onStateChange{"onStateChange"};
};

} // namespace QeltEngine
