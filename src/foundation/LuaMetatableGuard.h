#pragma once
// The functions in the metatables luabind gives its objects and classes check
// what they are called with.
//
// A script reaches those metatables with getmetatable and the debug library
// (a deep copy that keeps metatables, a library that calls a metamethod by
// hand), and may call any of their functions with anything, or give the
// metatable to a table of its own and use that. luabind's own functions take
// their first argument for what they were made for (an object record, a class
// record) without looking and end the process otherwise. guardLuaMetatables
// puts checking functions in their place:
//
// - the objects' shared metatable: __index and __newindex take only a full
//   userdata whose user value is a table (what luabind reads) and are a Lua
//   error ("engine object expected") otherwise; the operators are
//   LuaOperatorGuard's. luabind recognises its objects by the C function it
//   keeps at [1] of that metatable, which it compares by address, so that
//   entry stays and scripts never see the metatable itself: getmetatable
//   gives luabind's `true` (the metatable's __metatable), and
//   debug.getmetatable its public copy (pushPublicMetatable), whose entries
//   are the same checked functions and whose [1] is the checked __index.
// - the class records' metatables (classes registered in C++ and classes
//   scripts define): every function but __gc takes only a class record
//   (a userdata with one of those metatables) and is a Lua error ("engine
//   class expected") otherwise.
//
// The __gc entries are the finalizer guard's (script/ScriptFinalizers.h).
// The metatables concerned are noted as the engine's: the finalizer guard
// gives none of them to anything but a table, and takes none from an engine
// object (isEngineMetatable).
//
// Call it once the state has luabind (after luabind::open and
// guardLuaOperators); calling it again changes nothing. A method looked up
// through __index costs luabind's own lookup and three light calls of Lua's
// API more (the check of the object is folded into the lookup).

struct lua_State;

namespace QeltEngine {

void guardLuaMetatables(lua_State* L);

// Notes the table at `index` as one of the engine's metatables.
void noteEngineMetatable(lua_State* L, int index);

// Whether the value at `index` is one of the engine's metatables: noted, or
// made with luaL_newmetatable under a name beginning "QeltEngine.".
bool isEngineMetatable(lua_State* L, int index);

// Pushes the copy scripts see in place of the metatable at `index`, if it
// has one (the objects' metatable); false, and nothing pushed, otherwise.
bool pushPublicMetatable(lua_State* L, int index);

// Whether the value at `index` is a class record: the userdata of a class
// registered in C++ or defined by a script (`Entity`, `class 'Foo'`).
bool isLuaClassRecord(lua_State* L, int index);

} // namespace QeltEngine
