#pragma once
// Operators on engine objects end in a result or a Lua error, never in an
// abort.
//
// luabind answers every operator on its objects (+ - * / % ^ .. < <= == ()
// unary minus, #, tostring) from one metatable that all its instances share,
// with one dispatch: it tries the operand on the left, then the one on the
// right, for a function of that operator in its class. When neither has one,
// it takes the left operand for an object and, if it is not one (`"x" ..
// entity`, `1 < vector`, `Entity + sprite`), fails an assertion and ends
// the process, inside a pcall too.
//
// guardLuaOperators puts a guard in front of each of those entries: when the
// left operand is no object and the right one has no function for the
// operator, the guard raises the Lua error luabind gives with the object on
// the left ("class Entity: no __concat operator defined."); everything else
// goes to luabind's own dispatch, which keeps every result and error it gave
// before. The guard keeps luabind's upvalues at their places and calls its
// dispatch directly, so an operator that works costs one more instance check
// and nothing else; method calls (__index) are not touched.
//
// Call it once the state has luabind (after luabind::open): the classes
// registered before and after share the guarded metatable. Calling it again
// changes nothing.

struct lua_State;

namespace QeltEngine {

void guardLuaOperators(lua_State* L);

// Whether the value at `index` is a guarded operator entry.
bool isGuardedLuaOperator(lua_State* L, int index);

} // namespace QeltEngine
