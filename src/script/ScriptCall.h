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

namespace detail {
// The arguments as scripts receive them, made by the caller, outside the
// protected call: a raise while one is pushed jumps over the body's frame,
// and no handle with a destructor lives there.
template <class... Values>
void callScriptFunctionWith(const ScriptFunctionRef& function, const Values&... values) {
    callProtected(function.getState(), [&](lua_State* L) {
        function.push();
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
