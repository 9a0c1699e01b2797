#pragma once
// The scripts' finalizers run in protected calls of their own, and the
// engine's own finalizers run only when the collector or the closing state
// asks for them.
//
// The collector runs a finalizer (a table's __gc, a handle's __finalize)
// inside whatever step it takes, and a step may be taken by any call that
// makes a Lua value, in a script or in the engine's own code. Lua raises a
// finalizer's error from that step, so it would surface in whichever script
// or engine code happened to run. Here each finalizer a script gives runs in
// a protected call of its own when the collector runs it: its error is
// written to the log ("Lua error in a finalizer: ...", with its traceback)
// and goes no further. The game goes on, wherever the collector ran it. A
// script that calls such a function itself (`getmetatable(t).__gc(t)`) gets
// its results and its error, as in Lua.
//
// The collector's own calls are told from a script's by Lua's rule that the
// collector is stopped while a finalizer runs (and by who called, while a
// script keeps it stopped), never through the debug hook, whose count a
// script's watchdog relies on. A script's call made inside another
// finalizer is taken for the collector's.
//
// The engine's finalizers (the __gc of its handles, of its classes' records,
// of its functions and of luabind's own records) let nothing go that a
// script can still use: a class record or luabind's records only as the
// state closes, a function only when the collector runs it, a handle once
// (after which every use of it is refused). As the state closes, Lua runs
// every finalizer pending, the newest first, so a class a script defined
// after the table whose finalizer saves the game would go first: there the
// engine's finalizers only note what to let go, and a finalizer given before
// any of them, the last to run, lets it all go. A script's finalizer that
// runs as the game closes finds every handle, class and function of the
// engine whole, whatever the order in which they were made.

struct lua_State;
struct lua_Debug;

namespace QeltEngine::ScriptFinalizers {

// On a fresh state, before any library is opened: the finalizer given
// first, so the last to run as the state closes. Lua finalizes the newest
// first, and the libraries give finalizers of their own (io's standard
// files): a script's __gc put on one of their metatables runs while the
// engine's records are still whole.
void giveLastFinalizer(lua_State* L);

// On a fresh state with luabind (after luabind::open and the operator
// guard): the finalizer given first (if giveLastFinalizer did not), the engine's finalizers guarded,
// luabind's metatables checked (foundation/LuaMetatableGuard.h);
// setmetatable, debug.setmetatable and debug.getmetatable, collectgarbage
// and luabind's `class` replaced by functions that do what Lua's and
// luabind's do and guard what they must.
void guardScriptFunctions(lua_State* L);

// Guards whatever the registration of the engine's Lua API made since (call
// after it); calling it again changes nothing.
void guardHandleClasses(lua_State* L);

// Whether a script's finalizer that a guard runs is running now, or the
// state is closing (when only finalizers run). A finalizer no guard saw (its
// function written into the metatable after setmetatable) is ordinary
// script code for this.
bool isRunningFinalizer(lua_State* L);

// Whether `frame` (filled by lua_getstack) is the C function through which
// a guard calls a script's finalizer: the level below the finalizer's own.
bool isFinalizerEntry(lua_State* L, lua_Debug* frame);

// Closes the state (lua_close). Its finalizers run as it closes; one that
// asks the collector for a step or a collection then gets nothing done
// (collectgarbage returns 0): every finalizer is pending at once. What Lua
// frees without finalizing it (a value those finalizers made, or one whose
// finalizer Lua could not call) is let go all the same: a class record by
// the last finalizer, what a value held outside Lua's memory once the state
// has closed (foundation/LuaListedHolder.h).
void closeState(lua_State* L);

} // namespace QeltEngine::ScriptFinalizers
