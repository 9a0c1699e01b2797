#pragma once
// Which objects' Lua values a state may let go. A state keeps the one Lua
// value of each object it holds anchored while the object lives (the
// handles' binding, LuaCheckedPtrBinding.h); the object's teardown runs on
// any thread and at any time (inside a Lua call, on the loader thread), where
// no Lua may run, so it only queues the object's id here for every state
// that anchors values, and each state takes its queue on its main thread.

#include <cstdint>
#include <vector>

struct lua_State;

namespace QeltEngine::LuaValueAnchors {

// `mainThread` names a state that anchors values from now on, until
// forgetState (main thread of that state).
void watchState(const lua_State* mainThread);
void forgetState(const lua_State* mainThread);

// An object with an anchored value is gone (any thread).
void objectGone(uint32_t id);

// Whether any state has ids waiting: one atomic read.
bool anyGone();

// Moves `mainThread`'s waiting ids into `ids` (cleared first).
void takeGone(const lua_State* mainThread, std::vector<uint32_t>& ids);

} // namespace QeltEngine::LuaValueAnchors
