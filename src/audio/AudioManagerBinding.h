#pragma once
// How luabind holds the audio manager for Lua: one value
// (foundation/LuaOneValueBinding.h), the global `AudioManager` and
// Application:getAudioManager() alike. Include this (instead of luabind
// alone) in every file that binds the class, returns it or takes it.

#include "audio/AudioManager.h"
#include "foundation/LuaOneValueBinding.h"

namespace QeltEngine {

// The application makes its audio manager before the scripts' state opens
// and deletes it after the state has closed.
template <>
struct LuaOneValue<AudioManager> : LuaOneValueKept<LuaValueKeeping::kForState> {};

} // namespace QeltEngine
