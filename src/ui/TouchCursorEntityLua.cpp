/*
 * Exposes TouchCursorEntity to Lua through luabind as a CursorEntity subclass held in checked
 * pointers, with onStateChange as a property that hands back its notification.
 */
#include "ui/TouchCursorEntity.h"
#include "foundation/NotificationBinding.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
using T = TouchCursorEntity;
NotificationHandle<void(RenderedObject*, RenderedObject*)> onStateChangeOf(T& t) { return &t.onStateChange; }
} // namespace

void TouchCursorEntity::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<T, bases<CursorEntity>, LuaCheckedPtr<T>>("TouchCursorEntity")
            .property("onStateChange", &onStateChangeOf)
    ];
}

} // namespace QeltEngine
