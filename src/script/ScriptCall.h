#pragma once
// Calling Lua functions from engine code. Included only by .cpp files that
// implement script handler callers.

#include "foundation/LuaCheckedPtr.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"

#include <luabind/detail/convert_to_lua.hpp>
#include <luabind/luabind.hpp>

namespace QeltEngine {

// Object arguments reach scripts as checked handles (nil for null); plain
// values pass unchanged.
template <class T>
inline const T& toScriptArgument(const T& value) { return value; }
template <class T>
inline LuaCheckedPtr<T> toScriptArgument(T* object) { return LuaCheckedPtr<T>(object); }

// Calls the function with the arguments and discards its results. The
// function and its arguments are pushed inside the same protected call that
// runs it: making an argument's Lua value may run a collector step, and
// nothing of it may raise past this frame. A Lua error has been reported by
// the error callback when luabind::error leaves here.
template <class... Args>
void callScriptFunction(const ScriptFunctionRef& function, const Args&... args) {
    if (!function.isUsable()) return; // the state is gone: nothing to call
    callProtected(function.getState(), [&](lua_State* L) {
        function.push();
        // Each argument's temporary handle is gone before the call runs.
        (luabind::detail::convert_to_lua(L, toScriptArgument(args)), ...);
        lua_call(L, static_cast<int>(sizeof...(Args)), 0);
        return 0;
    });
}

} // namespace QeltEngine
