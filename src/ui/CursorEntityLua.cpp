/*
 * Exposes cursors to Lua. Most methods appear under two names (setState and set, lock and
 * lockState, getCurrentStateName and getActiveNameCursor, and so on) bound to the same wrapper,
 * and GetCursorEntity and getHandledCursor are one function. getOnCursorInit hands scripts the
 * process-wide notification fired by each new mouse or touch cursor.
 */
#include "ui/CursorEntity.h"
#include "foundation/NotificationBinding.h"

#include "scene/SpriteEntity.h"
#include "ui/ControlsLuaHandlers.h"
#include "input/InputDispatcher.h"
#include "ui/MouseCursorEntity.h"
#include "input/ScreenFocusInfo.h"

namespace QeltEngine {

namespace {

using C = CursorEntity;

bool setSpriteCursorOf(C& c, const std::string& name, SpriteEntity* sprite) {
    return c.setSpriteCursor(name, sprite);
}
// Also true when the name is already the state shown, in which case nothing is shown again.
bool setOf(C& c, const std::string& name) { return c.set(name); }
void lockOf(C& c) { c.lock(); }
void unlockOf(C& c) { c.unlock(); }
bool isHoldOf(const C& c) { return c.isHold(); }
void setVisibleSystemCursorOf(C& c, bool visible) { c.setVisibleSystemCursor(visible); }
// Returns a copy, so the script's string stays valid when the state later changes.
std::string currentStateNameOf(const C& c) { return c.getCurrentStateName(); }

// The mouse cursor; while touches are simulated, the cursor of the focus
// being handled (nil outside event deliveries).
LuaCheckedPtr<C> handledCursor() {
    // Under touch simulation the cursor is the handled focus's; outside an event delivery there is
    // no focus and scripts get nil.
    InputDispatcher* input = InputDispatcher::peekInstance();
    if (input && input->isSimulatingTouch()) {
        ScreenFocusInfo* focus = InputDispatcher::getHandledScreenFocus();
        return LuaCheckedPtr<C>(focus ? CursorEntity::fromInput(focus->getCursor()) : nullptr);
    }
    return LuaCheckedPtr<C>(getCursorEntity());
}

// The notification outlives the Lua state; its script handlers are cleared when that state closes.
NotificationHandle<void(CursorEntity*)> onCursorInit() { return &CursorEntity::getOnCursorInit(); }

} // namespace

void CursorEntity::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        // The cursor-creation notification class belongs with the cursors.
        controlsNotificationClass<CursorEntity*>("Notification_CursorEntity"),
        class_<C, bases<RenderedObject>, LuaCheckedPtr<C>>("CursorEntity")
            .def("setSpriteCursor", &setSpriteCursorOf)
            .def("removeCursor", &C::removeCursor)
            .def("setState", &setOf)
            .def("set", &setOf)
            .def("lockState", &lockOf)
            .def("lock", &lockOf)
            .def("unlockState", &unlockOf)
            .def("unlock", &unlockOf)
            .def("stateIsLocked", &isHoldOf)
            .def("isHold", &isHoldOf)
            .def("setVisibleSystemCursor", &setVisibleSystemCursorOf)
            .def("isVisibleSystemCursor", &C::isVisibleSystemCursor)
            .def("getCurrentStateName", &currentStateNameOf)
            .def("getActiveNameCursor", &currentStateNameOf),
        def("GetCursorEntity", &handledCursor),
        def("getHandledCursor", &handledCursor),
        def("getOnCursorInit", &onCursorInit)
    ];
}

} // namespace QeltEngine
