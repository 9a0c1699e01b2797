/*
 * Exposes InputResponder to Lua through luabind. It registers two notification classes whose add
 * wraps a Lua function in a held reference and connects a handler object to it. The responder
 * class's properties return pointers to its notification members. A script adds a handler through
 * a property such as onFocusIn. When that notification fires, the handler calls the referenced
 * function with an empty object in the entity's place, followed by the notification's own
 * arguments.
 */
#include "ui/InputResponder.h"

#include "script/LuaCheckedPtrBinding.h"
#include "script/ScriptCall.h"
#include "ui/ScreenFocusInfo.h"

#include <memory>

namespace QeltEngine {

namespace {

// Script handlers of the responder notifications. The responder reaches the
// function as nil until the entity classes land and take these two Lua
// classes over (with their entity handles) in the notification registration.
class EventScriptHandler {
public:
    explicit EventScriptHandler(std::shared_ptr<ScriptFunctionRef> function)
        : m_function(std::move(function)) {}
    void operator()(Entity*, ScreenFocusInfo* focus) const {
        callScriptFunction(*m_function, luabind::object(), focus);
    }

private:
    // Shared between all copies of this handler, so copying the handler never creates a second Lua
    // reference.
    std::shared_ptr<ScriptFunctionRef> m_function;
};

class RenameScriptHandler {
public:
    explicit RenameScriptHandler(std::shared_ptr<ScriptFunctionRef> function)
        : m_function(std::move(function)) {}
    void operator()(Entity*, const std::string& oldName, const std::string& newName) const {
        callScriptFunction(*m_function, luabind::object(), oldName, newName);
    }

private:
    std::shared_ptr<ScriptFunctionRef> m_function;
};

// Turns a Lua value into a function reference. It pushes the value on the Lua stack, asks the
// script manager to reference the stack top (index -1), then pops the pushed value again.
std::shared_ptr<ScriptFunctionRef> functionRef(const luabind::object& function) {
    ScriptManager* manager = ScriptManager::getInstance();
    lua_State* L = manager->getLuaState();
    function.push(L);
    std::shared_ptr<ScriptFunctionRef> ref = manager->makeFunctionRef(-1);
    lua_pop(L, 1);
    return ref;
}

// Backs the add method of Notification_Entity_ScreenFocus. The Connection it returns is what the
// script receives from add.
Connection addEventHandler(InputResponder::EventNotification& n, const luabind::object& f) {
    return n.connect(EventScriptHandler(functionRef(f)));
}

// Backs the add method of Notification_Entity_String_String, the same way as addEventHandler.
Connection addRenameHandler(InputResponder::RenameNotification& n, const luabind::object& f) {
    return n.connect(RenameScriptHandler(functionRef(f)));
}

// Lua reaches the notifications as properties of the responder.
template <InputResponder::EventNotification InputResponder::*Event>
InputResponder::EventNotification* eventOf(InputResponder& responder) {
    // The template argument picks the member, so one body serves every event property. The pointer
    // refers to the responder's own notification, so handlers added through it connect to that
    // live object.
    return &(responder.*Event);
}

InputResponder::RenameNotification* renameOf(InputResponder& responder) {
    return &responder.onRename;
}

} // namespace

// The notification classes are registered in the same module call as InputResponder, so the
// pointers its properties return reach Lua as objects with removeAll and add.
void InputResponder::registerLua(lua_State* L) {
    using namespace luabind;
    using R = InputResponder;
    // Property getters take the responder by reference and hand back a pointer into it. A script
    // therefore edits the responder's notifications in place.
    module(L)[
        class_<R::EventNotification>("Notification_Entity_ScreenFocus")
            .def("removeAll", &R::EventNotification::removeAll)
            .def("add", &addEventHandler),
        class_<R::RenameNotification>("Notification_Entity_String_String")
            .def("removeAll", &R::RenameNotification::removeAll)
            .def("add", &addRenameHandler),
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
