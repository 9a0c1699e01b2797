/*
 * Exposes each pointer focus to Lua as the ScreenFocus class, and the dispatcher's focus-wide
 * calls as free functions. Vector fields go out through small readers that return copies, or split
 * them into single x and y numbers; responders go out wrapped in LuaCheckedPtr. Member bindings
 * forward straight to ScreenFocusInfo, while the free functions reach the dispatcher through
 * getInstance on each call, so a script needs no focus in hand to use them.
 */
#include "input/ScreenFocusInfo.h"

#include "foundation/LuaCheckedPtrBinding.h"
#include "input/InputDispatcher.h"
#include "input/InputResponder.h"

namespace QeltEngine {

namespace {

// Returned by value, so a script gets its own Vector2f and never a reference into the live focus.
Vector2f scrPositionOf(const ScreenFocusInfo& focus) { return focus.scrPosition; }
Vector2f lastMoveOf(const ScreenFocusInfo& focus) { return focus.lastMove; }
Vector2f hotSpotOf(const ScreenFocusInfo& focus) { return focus.hotSpot; }
float scrXOf(const ScreenFocusInfo& focus) { return focus.scrPosition.x; }
float scrYOf(const ScreenFocusInfo& focus) { return focus.scrPosition.y; }
float hotSpotXOf(const ScreenFocusInfo& focus) { return focus.hotSpot.x; }
float hotSpotYOf(const ScreenFocusInfo& focus) { return focus.hotSpot.y; }

// Goes through setHotSpot rather than writing the field, so whatever that setter does also applies
// to this two-number form.
void setHotSpotXY(ScreenFocusInfo& focus, float x, float y) { focus.setHotSpot(Vector2f(x, y)); }

// During a drag this yields the drag-pointed responder rather than the plain pointed one, matching
// where button events go.
LuaCheckedPtr<InputResponder> pointedOf(const ScreenFocusInfo& focus) {
    return LuaCheckedPtr<InputResponder>(focus.getPointedResponder());
}

// Read straight from the field; empty whenever no drag is in place, since isDragging tests this
// same pointer.
LuaCheckedPtr<InputResponder> dragResponderOf(const ScreenFocusInfo& focus) {
    return LuaCheckedPtr<InputResponder>(focus.m_dragResponder);
}

// The dispatcher's functions.

LuaCheckedPtr<ScreenFocusInfo> luaGetHandledScreenFocus() {
    // A static of the dispatcher, unlike the calls below, which go through getInstance.
    return LuaCheckedPtr<ScreenFocusInfo>(InputDispatcher::getHandledScreenFocus());
}

int luaGetScreenFocusesCount() { return InputDispatcher::getInstance()->getScreenFocusesCount(); }

// nil for an index outside the focuses.
LuaCheckedPtr<ScreenFocusInfo> luaGetScreenFocus(int index) {
    return LuaCheckedPtr<ScreenFocusInfo>(InputDispatcher::getInstance()->getScreenFocusAt(index));
}

void luaAbortDrags() { InputDispatcher::getInstance()->abortDrags(); }
void luaCancelScreenFocuses() { InputDispatcher::getInstance()->cancelScreenFocuses(); }
void luaSetMultiTouchEnabled(bool enabled) {
    InputDispatcher::getInstance()->setMultiTouchEnabled(enabled);
}
bool luaIsMultiTouchEnabled() { return InputDispatcher::getInstance()->isMultiTouchEnabled(); }

} // namespace

void ScreenFocusInfo::registerLua(lua_State* L) {
    using namespace luabind;
    using F = ScreenFocusInfo;
    // getHitPosition and getScrPosition are two Lua names for the same screen position.
    module(L)[
        class_<F, LuaCheckedPtr<F>>("ScreenFocus")
            .def("getHitPosition", &scrPositionOf)
            .def("getScrPosition", &scrPositionOf)
            .def("getClicksCount", &F::getClicksCount)
            .def("getScrX", &scrXOf)
            .def("getScrY", &scrYOf)
            .def("getLastMove", &lastMoveOf)
            .def("getPointedResponder", &pointedOf)
            .def("getDragResponder", &dragResponderOf)
            .def("startDrag", &F::startDrag)
            .def("startStickyDrag", &F::startStickyDrag)
            .def("dragIsSticky", &F::isDragSticky)
            .def("finishDrag", &F::finishDrag)
            .def("setDragFocusingPassed", &F::setDragFocusingPassed)
            .def("dragFocusingIsPassed", &F::dragFocusingIsPassed)
            .def("setDragClickingPassed", &F::setDragClickingPassed)
            .def("dragClickingIsPassed", &F::dragClickingIsPassed)
            .def("setHotSpot", &F::setHotSpot)
            .def("getHotSpot", &hotSpotOf)
            .def("setHotSpotXY", &setHotSpotXY)
            .def("getHotSpotX", &hotSpotXOf)
            .def("getHotSpotY", &hotSpotYOf),
        def("getHandledScreenFocus", &luaGetHandledScreenFocus),
        def("getScreenFocusesCount", &luaGetScreenFocusesCount),
        def("getScreenFocus", &luaGetScreenFocus),
        def("abortDrags", &luaAbortDrags),
        def("cancelScreenFocuses", &luaCancelScreenFocuses),
        def("setMultiTouchEnabled", &luaSetMultiTouchEnabled),
        def("isMultiTouchEnabled", &luaIsMultiTouchEnabled)
    ];
}

} // namespace QeltEngine
