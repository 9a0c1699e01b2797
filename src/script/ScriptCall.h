#pragma once
// Calling Lua functions from engine code. Included only by .cpp files that
// implement script handler callers.

#include "foundation/LuaCheckedPtr.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"
#include "script/ScriptThreads.h"

#include <luabind/detail/convert_to_lua.hpp>
#include <luabind/luabind.hpp>

namespace QeltEngine {

// Object arguments reach scripts as checked handles (nil for null); plain
// values pass unchanged.
template <class T>
inline const T& toScriptArgument(const T& value) { return value; }
template <class T>
inline LuaCheckedPtr<T> toScriptArgument(T* object) { return LuaCheckedPtr<T>(object); }

namespace detail {
// Pushes the function onto L, a thread of the state that keeps it. The
// reference is read through the main thread (the registry is the state's),
// which waits meanwhile in the resume that started the running coroutine.
inline void pushScriptFunction(const ScriptFunctionRef& function, lua_State* L) {
    lua_State* main = function.getState();
    if (L != main && !lua_checkstack(main, 1)) luaL_error(L, "the Lua stack is full");
    function.push();
    if (L != main) lua_xmove(main, L, 1);
}

// The arguments as scripts receive them, made by the caller, outside the
// protected call: a raise while one is pushed jumps over the body's frame,
// and no handle with a destructor lives there. The function runs on the
// thread that runs script code now: fired by an engine call that a coroutine
// made, it runs in that coroutine, so its error lands where luabind raises
// that call's error from, and a yield out of it fails inside this protected
// call as an ordinary error.
template <class... Values>
void callScriptFunctionWith(const ScriptFunctionRef& function, const Values&... values) {
    callProtected(ScriptThreads::running(function.getState()), [&](lua_State* L) {
        pushScriptFunction(function, L);
        (luabind::detail::convert_to_lua(L, values), ...);
        lua_call(L, static_cast<int>(sizeof...(Values)), 0);
        return 0;
    });
}
} // namespace detail

// Calls the function with the arguments and discards its results. The
// function and its arguments are pushed inside the same protected call that
// runs it: making an argument's Lua value may run a collector step, and
// nothing of it may raise past this frame. A Lua error has been reported by
// the error callback when luabind::error leaves here.
template <class... Args>
void callScriptFunction(const ScriptFunctionRef& function, const Args&... args) {
    if (!function.isUsable()) return; // the state is gone: nothing to call
    detail::callScriptFunctionWith(function, toScriptArgument(args)...);
}

} // namespace QeltEngine
