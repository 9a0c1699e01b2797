#pragma once
// Calling Lua functions from engine code. Included only by .cpp files that
// implement script handler callers.

#include "foundation/LuaCheckedPtr.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptManager.h"

#include <luabind/luabind.hpp>

namespace QeltEngine {

// Object arguments reach scripts as checked handles (nil for null); plain
// values pass unchanged.
template <class T>
inline const T& toScriptArgument(const T& value) { return value; }
template <class T>
inline LuaCheckedPtr<T> toScriptArgument(T* object) { return LuaCheckedPtr<T>(object); }

// Calls the function with the arguments and discards its results. A Lua error
// has been reported by the error callback when luabind::error leaves here.
template <class... Args>
void callScriptFunction(const ScriptFunctionRef& function, const Args&... args) {
    if (!function.isUsable()) return; // the state is gone: nothing to call
    lua_State* L = function.getState();
    function.push();
    luabind::object callee(luabind::from_stack(L, -1));
    lua_pop(L, 1);
    luabind::call_function<void>(callee, toScriptArgument(args)...);
}

} // namespace QeltEngine
