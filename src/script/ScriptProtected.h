#pragma once
// Every way the engine's own C++ code enters Lua goes through here.
//
// Lua raises an error by a long jump to the nearest protected call. Most of
// Lua's API can raise: a metamethod that a call runs (a strict-mode `__index`
// on the globals, `__eq`, `__concat` ...), and every call that makes a Lua
// value, which may take a step of the collector. A jump from such a call
// would pass over the engine frames between it and the protected call,
// skipping their destructors (a notification's emission guard, a nesting
// count, a saved pointer), or, with no protected call at all, end the
// process in Lua's panic. So engine code reaches Lua only inside
// runProtected: the body runs inside one protected call, and whatever it
// raises comes back here as a status, with every engine frame outside the
// body intact. A body keeps its own frame plain (no object with a destructor
// lives across a call that may raise) and short.
//
// Reads and writes of the scripts' globals are raw: a metatable a game sets
// on its globals (strict mode) neither sees nor answers the engine's own.

#include "foundation/LuaCheckedPtrBinding.h"

#include <luabind/detail/convert_to_lua.hpp>
#include <luabind/object.hpp>

#include <string>
#include <type_traits>

struct lua_State;
struct lua_Debug;

namespace QeltEngine {

namespace detail {
using ProtectedBody = int (*)(lua_State* L, void* body);
int runProtected(lua_State* L, ProtectedBody run, void* body, int results, bool report);
} // namespace detail

// Runs body(L) inside one protected call on L. The body returns how many
// values it leaves on top of the stack; `results` of them stay (LUA_MULTRET:
// all). A C++ exception leaving the body becomes a Lua error with its
// message; a luabind::error leaving it (a nested protected call that failed)
// raises the error value that call left on the stack. With `report`, a Lua
// error is written to the log with its traceback where it was raised ("Lua
// error: ..."), as for a script handler. Returns the status (LUA_OK or an
// error code; then the error value is the one value left on the stack).
template <class Body>
int runProtected(lua_State* L, Body&& body, int results = 0, bool report = false) {
    using B = std::remove_reference_t<Body>;
    return detail::runProtected(
        L, [](lua_State* S, void* b) { return (*static_cast<B*>(b))(S); },
        const_cast<void*>(static_cast<const void*>(&body)), results, report);
}

// As runProtected with the report, for calls into the scripts that engine
// code makes (a handler, a hook, a builder): a Lua error has been written to
// the log when it leaves here as luabind::error, with its value left on top
// of the stack (the script manager's callers and luabind's own entries take
// it from there).
template <class Body>
void callProtected(lua_State* L, Body&& body, int results = 0) {
    if (runProtected(L, body, results, true) != 0) throw luabind::error(L);
}

// Runs a registration made after the scripts have begun (luabind's
// module(L)[...] setting globals) protected, with the globals' metatable set
// aside meanwhile: a game's strict mode neither refuses nor sees the
// engine's own names. False, with an Error row, when it failed.
template <class Body>
bool registerProtected(lua_State* L, Body&& body);

namespace detail {
bool registerProtected(lua_State* L, ProtectedBody run, void* body);
} // namespace detail

template <class Body>
bool registerProtected(lua_State* L, Body&& body) {
    using B = std::remove_reference_t<Body>;
    return detail::registerProtected(
        L,
        [](lua_State* S, void* b) {
            (*static_cast<B*>(b))(S);
            return 0;
        },
        const_cast<void*>(static_cast<const void*>(&body)));
}

// The error value at `index` as text, without running any of its
// metamethods and without making a Lua value: a reporter raises nothing.
std::string scriptErrorText(lua_State* L, int index);

// Whether the frame (from lua_getstack) is the C function through which
// runProtected enters Lua: the engine's own, left out of the call stacks the
// log shows.
bool isProtectedEntry(lua_State* L, lua_Debug* frame);

// The global `name` read raw, as a Lua object (nil when it is not set, or
// when the read could not be made).
luabind::object readRawGlobal(lua_State* L, const char* name);

// Sets the global `name` raw to the value pushed by push(L). An Error row
// names the global when it could not be set; the stack is left as found.
template <class Push>
bool writeRawGlobalWith(lua_State* L, const char* name, Push&& push);

// Sets the global raw to a value luabind converts (a number, a string, an
// engine object ...).
template <class V>
bool writeRawGlobal(lua_State* L, const char* name, const V& value);

namespace detail {
bool writeRawGlobal(lua_State* L, const char* name, ProtectedBody push, void* body);
} // namespace detail

template <class Push>
bool writeRawGlobalWith(lua_State* L, const char* name, Push&& push) {
    using P = std::remove_reference_t<Push>;
    return detail::writeRawGlobal(
        L, name,
        [](lua_State* S, void* p) {
            (*static_cast<P*>(p))(S);
            return 1;
        },
        const_cast<void*>(static_cast<const void*>(&push)));
}

template <class V>
bool writeRawGlobal(lua_State* L, const char* name, const V& value) {
    return writeRawGlobalWith(L, name, [&value](lua_State* S) { luabind::detail::convert_to_lua(S, value); });
}

} // namespace QeltEngine
