#pragma once
// How luabind holds the players for Lua: one value per object
// (foundation/LuaOneValueBinding.h). Include this (instead of luabind alone)
// in every file that binds Profile, GameState, Preferences or the profiles'
// list, returns one or takes one from Lua.

#include "foundation/LuaOneValueBinding.h"
#include "persistence/GameState.h"
#include "persistence/Preferences.h"
#include "persistence/Profile.h"
#include "persistence/ProfilesManager.h"

namespace QeltEngine {

// The manager's profiles and its list of them are only ever freed after the
// scripts' state has closed (a deleted profile is retired, not freed): an
// address the manager hands out stays that object's for the state's life.
// A Profile a script makes itself never comes back through these: the
// manager takes only its own.
template <>
struct LuaOneValue<Profile> : LuaOneValueKept<LuaValueKeeping::kForState> {};
template <>
struct LuaOneValue<ProfilesManager::Profiles> : LuaOneValueKept<LuaValueKeeping::kForState> {};

// Parts of a profile, which may be one a script made (freed with its value):
// a part's value and its profile's keep each other alive (the getters tie
// them), so the address stays the part's while the value is kept.
template <>
struct LuaOneValue<GameState> : LuaOneValueKept<LuaValueKeeping::kWithOwner> {};
template <>
struct LuaOneValue<Preferences> : LuaOneValueKept<LuaValueKeeping::kWithOwner> {};

} // namespace QeltEngine
