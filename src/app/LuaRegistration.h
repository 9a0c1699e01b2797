#pragma once

struct lua_State;

namespace QeltEngine {

// The master registration: declares the engine's whole Lua API on a fresh
// state, once, before the first script runs.
void registerScriptGlobals(lua_State* L);

} // namespace QeltEngine
