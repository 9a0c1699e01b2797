#pragma once
// How luabind holds the render system for Lua: one value
// (foundation/LuaOneValueBinding.h). Include this (instead of luabind alone)
// in every file that binds the class (the layers above that add methods to
// it too), returns it or takes it.

#include "foundation/LuaOneValueBinding.h"
#include "render/RenderSystem.h"

namespace QeltEngine {

// The platform makes the render system once, with its window, and the
// application deletes it after the scripts' state has closed.
template <>
struct LuaOneValue<RenderSystem> : LuaOneValueKept<LuaValueKeeping::kForState> {};

} // namespace QeltEngine
