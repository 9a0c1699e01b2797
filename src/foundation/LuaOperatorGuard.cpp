#include "foundation/LuaOperatorGuard.h"

#include "foundation/Log.h"
#include "foundation/LuaCheckedPtrBinding.h"

#include <lua.hpp>
#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/object_rep.hpp>

#include <cstring>

namespace QeltEngine {

namespace {

// The entries luabind puts in its instance metatable, one dispatch each.
const char* const kOperators[] = {"__add", "__sub", "__mul", "__div", "__mod", "__pow", "__lt",
                                  "__le",  "__eq",  "__call", "__unm", "__tostring", "__concat", "__len"};

// luabind's dispatch reads two upvalues: the operator's name and whether it is
// unary. The guarded entries have them at the same places. luabind's one
// dispatch function, the same for every operator and state, is kept here
// rather than as an upvalue, which the debug library would let a script
// replace.
constexpr int kNameUpvalue = 1;
constexpr int kUnaryUpvalue = 2;
lua_CFunction s_luabindDispatch = nullptr;

// The refusal, worded as luabind's own for an object on the left (and as it
// without a position). Nothing of this frame needs unwinding: luabind's own
// refusal leaves the class name it built behind at each error.
int refuse(lua_State* L, const luabind::detail::object_rep* object) {
    const char* op = lua_tostring(L, lua_upvalueindex(kNameUpvalue));
    if (!object) {
        lua_pushfstring(L, "no %s operator defined for these operands.", op);
    } else {
        const char* name = object->crep()->name();
        lua_pushfstring(L, "%sclass %s: no %s operator defined.", object->is_const() ? "const " : "",
                        name ? name : "<unnamed>", op);
    }
    return lua_error(L);
}

// Every operator but == and tostring: the class's function of the
// operator, from the left operand's class or else the right one's, called as
// luabind calls it (with every operand, or the one of a unary operator); an
// operator neither class has is refused.
int dispatchOperator(lua_State* L) {
    const luabind::detail::object_rep* first = nullptr;
    for (int side = 1; side <= 2; ++side) {
        const luabind::detail::object_rep* object = luabind::detail::get_instance(L, side);
        if (!object) continue;
        if (!first) first = object;
        lua_pushvalue(L, lua_upvalueindex(kNameUpvalue));
        lua_gettable(L, side);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_insert(L, 1);
        if (lua_toboolean(L, lua_upvalueindex(kUnaryUpvalue))) lua_settop(L, 2);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
    }
    return refuse(L, first);
}

// tostring (and == between values other than two checked handles):
// luabind's own, which compares objects by address and writes their default
// text, once it can take the left operand for an object (Lua calls them so;
// only a direct call of the metamethod does not).
int dispatchWithDefaults(lua_State* L) {
    if (!luabind::detail::get_instance(L, 1)) return refuse(L, luabind::detail::get_instance(L, 2));
    return s_luabindDispatch(L);
}

// The checked handle an engine value holds, or null.
const LuaCheckedHolderAccess* checkedHolder(const luabind::detail::object_rep* object) {
    const std::pair<void*, int> access = object->get_instance(LuaCheckedHolderAccess::queryId());
    if (!access.first || access.second < 0) return nullptr;
    return static_cast<const LuaCheckedHolderAccess*>(access.first);
}

// Whether the class of the operand at `side` has the operator (as luabind
// looks it up).
bool hasOperator(lua_State* L, int side) {
    lua_pushvalue(L, lua_upvalueindex(kNameUpvalue));
    lua_gettable(L, side);
    const bool has = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return has;
}

// ==: two engine objects held through checked handles are equal exactly
// when they are one object, dead or alive (by the object ids their records
// keep; luabind's address comparison would take every two dead ones for
// one). Asks no handle to be used, so it writes no row. A class's own ==
// and every other value go to luabind's dispatch.
int dispatchEquality(lua_State* L) {
    const luabind::detail::object_rep* left = luabind::detail::get_instance(L, 1);
    if (!left) return refuse(L, luabind::detail::get_instance(L, 2));
    const luabind::detail::object_rep* right = luabind::detail::get_instance(L, 2);
    const LuaCheckedHolderAccess* a = checkedHolder(left);
    const LuaCheckedHolderAccess* b = right && a ? checkedHolder(right) : nullptr;
    if (b && !hasOperator(L, 1) && !hasOperator(L, 2)) {
        lua_pushboolean(L, a->objectId() == b->objectId());
        return 1;
    }
    return s_luabindDispatch(L);
}

bool isGuard(lua_CFunction function) {
    return function == &dispatchOperator || function == &dispatchWithDefaults || function == &dispatchEquality;
}

// Replaces luabind's entry `name` of the table on the stack top; false (and
// nothing changed) when it is not luabind's dispatch as the guard knows it.
bool guardEntry(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    const lua_CFunction dispatch = lua_tocfunction(L, -1);
    if (isGuard(dispatch)) {
        lua_pop(L, 1);
        return true;
    }
    const char* first = dispatch ? lua_getupvalue(L, -1, 1) : nullptr;
    const bool named = first && lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), name) == 0;
    const char* second = first ? lua_getupvalue(L, -2, 2) : nullptr;
    const bool flagged = second && lua_type(L, -1) == LUA_TBOOLEAN;
    const char* third = second ? lua_getupvalue(L, -3, 3) : nullptr;
    if (third) lua_pop(L, 1);
    if (!named || !flagged || third || (s_luabindDispatch && s_luabindDispatch != dispatch)) {
        lua_pop(L, 1 + (first ? 1 : 0) + (second ? 1 : 0));
        return false;
    }
    s_luabindDispatch = dispatch;
    const lua_CFunction guard = std::strcmp(name, "__eq") == 0         ? &dispatchEquality
                                : std::strcmp(name, "__tostring") == 0 ? &dispatchWithDefaults
                                                                       : &dispatchOperator;
    lua_pushcclosure(L, guard, 2);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, -4);
    lua_pop(L, 1);
    return true;
}

} // namespace

void guardLuaOperators(lua_State* L) {
    luabind::detail::class_registry* registry = luabind::detail::class_registry::get_registry(L);
    if (!registry) return;
    for (const int metatable : {registry->cpp_instance(), registry->lua_instance()}) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, metatable);
        if (lua_istable(L, -1)) {
            for (const char* name : kOperators)
                if (!guardEntry(L, name))
                    Log::writeError("Lua: luabind's %s of its objects is not what the engine knows; left unguarded.",
                                    name);
        }
        lua_pop(L, 1);
    }
}

bool isGuardedLuaOperator(lua_State* L, int index) { return isGuard(lua_tocfunction(L, index)); }

} // namespace QeltEngine
