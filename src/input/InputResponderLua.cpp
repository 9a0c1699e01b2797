/*
 * Makes InputResponder a Lua class held through LuaCheckedPtr. Each of the seventeen pointer
 * events and onRename becomes a read-only property whose getter hands back a pointer to that
 * responder's own notification member. A script that adds a handler therefore adds it to the very
 * notification that respond() later fires on that responder. A chosen set of flag, focus and
 * naming methods is bound beside them.
 */
#include "input/InputResponder.h"
#include "foundation/NotificationBinding.h"

#include "foundation/LuaCheckedPtrBinding.h"
#include "input/ScreenFocusInfo.h"

namespace QeltEngine {

namespace {

// The notification classes themselves ("Notification_Entity_ScreenFocus",
// "Notification_Entity_String_String") are registered with the other
// notification classes; their handlers receive the responder's entity.

// Lua reaches the notifications as properties of the responder.
template <InputResponder::EventNotification InputResponder::*Event>
LuaCheckedPtr<InputResponder::EventNotification> eventOf(InputResponder& responder) {
    // The member pointer is a template argument, so each instantiation is a separate plain
    // function that luabind can take as a getter; the address returned lies inside `responder`
    // itself, not in a copy.
    return &(responder.*Event);
}

// onRename has the rename signature, not the event one, so it cannot go through eventOf and gets a
// getter of its own.
LuaCheckedPtr<InputResponder::RenameNotification> renameOf(InputResponder& responder) {
    return &responder.onRename;
}

} // namespace

void InputResponder::registerLua(lua_State* L) {
    using namespace luabind;
    using R = InputResponder;
    // Properties are given only getters, so scripts can reach a notification but not replace it.
    // onPress and onClickBegin use the same instantiation, so handlers added under either name
    // share one notification.
    module(L)[
        class_<R, LuaCheckedPtr<R>>("InputResponder")
            .property("onFocusIn", &eventOf<&R::onFocusIn>)
            .property("onFocusOut", &eventOf<&R::onFocusOut>)
            .property("onFocusKeep", &eventOf<&R::onFocusKeep>)
            .property("onClickBegin", &eventOf<&R::onClickBegin>)
            .property("onClickEnd", &eventOf<&R::onClickEnd>)
            .property("onRightClickBegin", &eventOf<&R::onRightClickBegin>)
            .property("onRightClickEnd", &eventOf<&R::onRightClickEnd>)
            .property("onSlide", &eventOf<&R::onSlide>)
            .property("onRename", &renameOf)
            // A second name for onClickBegin.
            .property("onPress", &eventOf<&R::onClickBegin>)
            .property("onDragFocusIn", &eventOf<&R::onDragFocusIn>)
            .property("onDragFocusOut", &eventOf<&R::onDragFocusOut>)
            .property("onDragFocusKeep", &eventOf<&R::onDragFocusKeep>)
            .property("onDragFinish", &eventOf<&R::onDragFinish>)
            .property("onDragAbort", &eventOf<&R::onDragAbort>)
            .property("onDragClickBegin", &eventOf<&R::onDragClickBegin>)
            .property("onDragClickEnd", &eventOf<&R::onDragClickEnd>)
            .property("onDragRightClickBegin", &eventOf<&R::onDragRightClickBegin>)
            .property("onDragRightClickEnd", &eventOf<&R::onDragRightClickEnd>)
            .def("getFocusCount", &R::getFocusCount)
            .def("isMultiTouchable", &R::isMultiTouchable)
            .def("setMultiTouchable", &R::setMultiTouchable)
            .def("setHandlingChildEvents", &R::setHandlingChildEvents)
            .def("setSendEventsToParent", &R::setSendEventsToParent)
            .def("discardEvent", &R::discardEvent)
            .def("setRespondable", &R::setRespondable)
            .def("isRespondable", &R::isRespondable)
            .def("isGlobalRespondable", &R::isGlobalRespondable)
            .def("setShouldHoldFocus", &R::setShouldHoldFocus)
            .def("shouldHoldFocus", &R::shouldHoldFocus)
            .def("setCursorOverName", &R::setCursorOverName)
            .def("getCursorOverName", &R::getCursorOverName)
            .def("getNamesChain", &R::getNamesChain)
    ];
}

} // namespace QeltEngine
