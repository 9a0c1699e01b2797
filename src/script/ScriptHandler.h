#pragma once
// Script handlers of notifications: a Lua function subscribed with add.

#include "foundation/Notification.h"
#include "script/ScriptManager.h"
#include "script/ScriptShutdown.h"

#include <luabind/object.hpp>

#include <memory>
#include <stdexcept>
#include <string>

namespace QeltEngine {

// The slot connected for a Lua function: calls the handler caller of
// `Callers` (a class with static callNotificationHandler overloads) for the
// notification's signature. The script manager has the callers for the
// arguments this layer knows; a higher layer whose notifications carry its
// own objects names its own class. The slot keeps the function alive in the
// Lua registry while it is connected and drops it when it is destroyed.
template <class Sig, class Callers = ScriptManager>
class ScriptHandler;

template <class Callers, class... Args>
class ScriptHandler<void(Args...), Callers> {
public:
    explicit ScriptHandler(std::shared_ptr<ScriptFunctionRef> function)
        : m_function(std::move(function)) {}

    // A handler that outlived its Lua state (and so the manager that owned
    // it) does nothing.
    void operator()(Args... args) const {
        if (!m_function->isUsable()) return;
        if (ScriptManager::peekInstance()) Callers::callNotificationHandler(*m_function, args...);
    }

private:
    std::shared_ptr<ScriptFunctionRef> m_function;
};

// The registry reference a script handler keeps of `function`. Only values
// Lua can call (a function, or a table or userdata with a __call metamethod)
// are taken: anything else would fail only when the notification fires, far
// from the add that was wrong, so it is refused here with a Lua error.
inline std::shared_ptr<ScriptFunctionRef> makeHandlerRef(const luabind::object& function) {
    ScriptManager* manager = ScriptManager::getInstance();
    lua_State* L = manager->getLuaState();
    function.push(L);
    bool callable = lua_isfunction(L, -1);
    if (!callable && luaL_getmetafield(L, -1, "__call")) {
        callable = true;
        lua_pop(L, 1);
    }
    if (!callable) {
        const std::string got = luaL_typename(L, -1);
        lua_pop(L, 1);
        throw std::invalid_argument("Notification:add expects a function, got " + got);
    }
    std::shared_ptr<ScriptFunctionRef> ref = manager->makeFunctionRef(-1);
    lua_pop(L, 1);
    return ref;
}

// Lua's N:add(f).
template <class Sig, class Callers = ScriptManager>
Connection addScriptHandler(Notification<Sig>& notification, const luabind::object& function) {
    return notification.connect(ScriptHandler<Sig, Callers>(makeHandlerRef(function)));
}

// Lua's N:notify(args...).
template <class... Args>
void notifyFromScript(Notification<void(Args...)>& notification, Args... args) {
    notification.notify(args...);
}

} // namespace QeltEngine
