/*
 * Binds WindowEntity to Lua as a class derived from ControlEntity and held through LuaCheckedPtr,
 * with the modal-focus notification as a property and two methods that forward straight to the C++
 * focus switch and control registration.
 */
#include "ui/WindowEntity.h"
#include "foundation/NotificationBinding.h"

#include "foundation/LuaCheckedPtrBinding.h"
#include "input/ScreenFocusInfo.h"

#include <luabind/luabind.hpp>

namespace QeltEngine {

namespace {

using W = WindowEntity;

// Hands Lua a handle to this window's own notification, so script handlers connect to it directly.
NotificationHandle<void(Entity*, bool)> onModalFocusGainOf(W& w) { return &w.onModalFocusGain; }
void luaSwitchControlFocus(W& w, ControlEntity* control, ScreenFocusInfo* focus) { w.switchControlFocus(control, focus); }
void luaRegisterControl(W& w, ControlEntity* control) { w.registerControl(control); }

} // namespace

void WindowEntity::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<W, bases<ControlEntity>, LuaCheckedPtr<W>>("WindowEntity")
            .property("onModalFocusGain", &onModalFocusGainOf)
            .def("switchControlFocus", &luaSwitchControlFocus)
            .def("registerControl", &luaRegisterControl)
    ];
}

} // namespace QeltEngine
