#pragma once
// How luabind holds the window and the application's descriptor for Lua: one
// value each (foundation/LuaOneValueBinding.h). Include this (instead of
// luabind alone) in every file that binds either class, returns it or takes it.

#include "app/IWindow.h"
#include "app/QeltApplicationDescriptor.h"
#include "foundation/LuaOneValueBinding.h"

namespace QeltEngine {

// The platform makes its window once, before the scripts' state opens (a
// change of mode makes a new system window inside the same object), and the
// application deletes it after the state has closed.
template <>
struct LuaOneValue<IWindow> : LuaOneValueKept<LuaValueKeeping::kForState> {};

// A member of the application object, which outlives the state.
template <>
struct LuaOneValue<QeltApplicationDescriptor> : LuaOneValueKept<LuaValueKeeping::kForState> {};

} // namespace QeltEngine
