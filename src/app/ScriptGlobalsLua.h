#pragma once

struct lua_State;

namespace QeltEngine {

// The module block of the master registration: container wrappers, math value
// classes and the engine's global functions.
void registerScriptGlobalFunctions(lua_State* L);

// The global constants: OS_WIN32, OS_DESKTOP, the QELTK_ key codes and the
// engine's named texts scripts rely on.
void registerScriptConstants(lua_State* L);

} // namespace QeltEngine
