#pragma once
// Script handlers of notifications: a Lua function subscribed with add.

#include "foundation/Notification.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"
#include "script/ScriptShutdown.h"

#include <luabind/object.hpp>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace QeltEngine {

// One level of script handlers running inside one another, for the handler
// of the notification named `notificationName` (null when it has none). A
// handler that sets what fired it, or two that set each other's (a slider
// snapping its value, two entities kept in step), re-enter without end: Lua
// refused once its C calls nested 200 deep ("C stack overflow"), and that
// error left the engine and ended the game. Through the engine's paths (a
// slider's setValue, setActive, setName, an effector's play, a hotkey, a
// notification fired with notify from its own handler) one nested handler
// costs one of those calls: the overflow came after 196 or 197 levels, after
// 99 when each level also wrapped its call in pcall. kMaxDepth leaves room
// for handlers that nest Lua calls of their own and is far above what games
// nest on purpose (a few levels). The handler that would go deeper is not
// called: one Error row names its notification, and until the outermost
// handler returns no further handler starts (the handlers above finish), so
// a handler that fires twice cannot turn the cut into 2^32 calls. Every
// notification shares the count, so chains through several of them are cut
// too.
class ScriptHandlerNesting {
public:
    static constexpr int kMaxDepth = 32;

    explicit ScriptHandlerNesting(const char* notificationName);
    ~ScriptHandlerNesting();
    ScriptHandlerNesting(const ScriptHandlerNesting&) = delete;
    ScriptHandlerNesting& operator=(const ScriptHandlerNesting&) = delete;

    // Whether the handler may run.
    bool entered() const { return m_entered; }

private:
    bool m_entered;
};

// While one lives, each script handler that engine code fires directly runs
// on its own: a failing handler has written its rows, its error is kept here
// and the handlers after it still run. Teardowns use it, so that every
// handler of a dying entity or a closing dialog stores what it must even when
// one before it failed. A handler fired by another handler's own calls is
// not concerned: its error reaches that handler as usual.
class ScriptHandlerErrors {
public:
    ScriptHandlerErrors();
    ~ScriptHandlerErrors();
    ScriptHandlerErrors(const ScriptHandlerErrors&) = delete;
    ScriptHandlerErrors& operator=(const ScriptHandlerErrors&) = delete;

    // The first error kept, or null.
    std::exception_ptr first() const { return m_first; }

    // Called with the error of a handler that failed: whether the innermost
    // live scope kept it (the handler was fired directly inside it).
    static bool keep(std::exception_ptr error);

private:
    ScriptHandlerErrors* m_outer;
    int m_depth;
    std::exception_ptr m_first;
};

// Runs one script handler of the notification named `notificationName`:
// nested as ScriptHandlerNesting allows, its error kept by a live
// ScriptHandlerErrors scope or passed on.
template <class Call>
void runScriptHandler(const char* notificationName, Call&& call) {
    ScriptHandlerNesting nesting(notificationName);
    if (!nesting.entered()) return;
    try {
        call();
    } catch (...) {
        if (!ScriptHandlerErrors::keep(std::current_exception())) throw;
    }
}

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
    ScriptHandler(std::shared_ptr<ScriptFunctionRef> function, const char* notificationName)
        : m_function(std::move(function)), m_notificationName(notificationName) {}

    // A handler that outlived its Lua state (and so the manager that owned
    // it) does nothing.
    void operator()(Args... args) const {
        if (!m_function->isUsable() || !ScriptManager::peekInstance()) return;
        runScriptHandler(m_notificationName,
                         [&] { Callers::callNotificationHandler(*m_function, args...); });
    }

private:
    std::shared_ptr<ScriptFunctionRef> m_function;
    const char* m_notificationName;
};

// The registry reference a script handler keeps of `function`. Only values
// Lua can call (a function, or a table or userdata with a __call metamethod)
// are taken: anything else would fail only when the notification fires, far
// from the add that was wrong, so it is refused here with a Lua error.
inline std::shared_ptr<ScriptFunctionRef> makeHandlerRef(const luabind::object& function) {
    ScriptManager* manager = ScriptManager::getInstance();
    // The __call is looked up in a protected call of its own, on the thread
    // of the script that adds the handler (a coroutine's error is raised
    // from its own stack): the lookup makes a Lua string (a collector step),
    // and luabind keeps the object it made for `function` in the frame that
    // called this one. An error there is the script's, raised once luabind
    // has let that object go.
    lua_State* L = manager->getRunningState();
    bool callable = false;
    const char* got = "no value";
    if (runProtected(L, [&function, &callable, &got](lua_State* S) {
            function.push(S);
            got = luaL_typename(S, -1);
            callable = lua_isfunction(S, -1) || luaL_getmetafield(S, -1, "__call") != 0;
            return 0;
        }) != LUA_OK)
        throw luabind::error(L);
    if (!callable) throw std::invalid_argument(std::string("Notification:add expects a function, got ") + got);
    // The reference the handler keeps is the main thread's, whichever thread
    // added it: a coroutine may be collected long before the handler goes.
    lua_State* M = manager->getLuaState();
    function.push(M);
    std::shared_ptr<ScriptFunctionRef> ref = manager->makeFunctionRef(-1);
    lua_pop(M, 1);
    return ref;
}

// Lua's N:add(f).
template <class Sig, class Callers = ScriptManager>
Connection addScriptHandler(Notification<Sig>& notification, const luabind::object& function) {
    return notification.connect(
        ScriptHandler<Sig, Callers>(makeHandlerRef(function), notification.getName()));
}

// Lua's N:notify(args...).
template <class... Args>
void notifyFromScript(Notification<void(Args...)>& notification, Args... args) {
    notification.notify(args...);
}

} // namespace QeltEngine
