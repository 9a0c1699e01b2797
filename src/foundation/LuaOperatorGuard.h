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
// guardLuaOperators takes over those entries. An operator is looked up and
// called as luabind does it, in the left operand's class and else in the
// right one's; one that neither has is the Lua error luabind gives with an
// object on the left ("class Entity: no __concat operator defined."),
// whichever side the object is on (and without the few bytes luabind's own
// refusal leaves behind each time). tostring keeps luabind's dispatch, which
// writes the default text; so does ==, which compares objects by address,
// except between two objects held through checked handles, which are equal
// exactly when they are one object, dead or alive. An
// operator costs what it cost, one lookup and one call; method calls
// (__index) are not touched.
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
