#pragma once
// The scripts' finalizers run in protected calls of their own.
//
// The collector runs a finalizer (a table's __gc, a handle's __finalize)
// inside whatever step it takes, and a step may be taken by any call that
// makes a Lua value, in a script or in the engine's own code. Lua raises a
// finalizer's error from that step, so it would surface in whichever script
// or engine code happened to run. Here each finalizer a script gives runs in
// a protected call of its own instead: its error is written to the log
// ("Lua error in a finalizer: ...", with its traceback) and goes no further.
// The game goes on, wherever the collector ran it.

struct lua_State;

namespace QeltEngine::ScriptFinalizers {

// On a fresh state: setmetatable and debug.setmetatable guard the __gc
// function of the metatable they set (the function is replaced in the
// metatable by a guarded one calling it), collectgarbage notes when a
// script stops and restarts the collector, and luabind's `class` guards the
// handles of the classes scripts define.
void guardScriptFunctions(lua_State* L);

// Guards the __gc of the handles of every class registered so far: a
// __finalize a script gives a handle (or its class) runs protected, and a
// handle is let go once, however its __gc is reached.
void guardHandleClasses(lua_State* L);

// Whether a script's finalizer is running now.
bool isRunningFinalizer(lua_State* L);

// Closes the state (lua_close). Its finalizers run as it closes; one that
// asks the collector for a step or a collection then gets nothing done
// (collectgarbage returns 0): every finalizer is pending at once, and a
// collection would run the engine's own ahead of the game's, which may still
// call the engine.
void closeState(lua_State* L);

} // namespace QeltEngine::ScriptFinalizers
