#pragma once
// Script handlers for the notifications this layer declares (hotkeys, cursor
// creation): the slot keeps the Lua function in the registry and calls it
// with the arguments converted as every other handler's are.

#include "foundation/NotificationBinding.h"
#include "script/ScriptCall.h"
#include "script/ScriptHandler.h"
#include "script/ScriptManager.h"

#include <luabind/luabind.hpp>

#include <memory>

namespace QeltEngine {

template <class... Args>
class ControlsScriptHandler {
public:
    ControlsScriptHandler(std::shared_ptr<ScriptFunctionRef> function, const char* notificationName)
        : m_function(std::move(function)), m_notificationName(notificationName) {}

    // A handler that outlived its Lua state does nothing; it nests with the
    // other script handlers (script/ScriptHandler.h).
    void operator()(Args... args) const {
        if (!m_function->isUsable() || !ScriptManager::peekInstance()) return;
        runScriptHandler(m_notificationName, [&] { callScriptFunction(*m_function, args...); });
    }

private:
    std::shared_ptr<ScriptFunctionRef> m_function;
    const char* m_notificationName;
};

template <class... Args>
Connection addControlsScriptHandler(Notification<void(Args...)>& notification,
                                    const luabind::object& function) {
    return notification.connect(
        ControlsScriptHandler<Args...>(makeHandlerRef(function), notification.getName()));
}

template <class... Args>
void notifyControlsFromScript(Notification<void(Args...)>& notification, Args... args) {
    notification.notify(args...);
}

// A notification class of this layer, with add, removeAll and notify.
template <class... Args>
NotificationClass<void(Args...)> controlsNotificationClass(const char* name) {
    using N = Notification<void(Args...)>;
    return NotificationClass<void(Args...)>(name)
        .def("removeAll", &N::removeAll)
        .def("add", &addControlsScriptHandler<Args...>)
        .def("notify", &notifyControlsFromScript<Args...>);
}

} // namespace QeltEngine
