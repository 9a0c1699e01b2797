#include "foundation/LuaOperatorGuard.h"

#include "foundation/Log.h"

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
// unary. The guard has them at the same places, and luabind's function as its
// third.
constexpr int kNameUpvalue = 1;
constexpr int kDispatchUpvalue = 3;

// The refusal, worded as luabind's own for an object on the left (and as it
// without a position), raised with nothing of this frame left to unwind.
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

int guardedOperator(lua_State* L) {
    if (!luabind::detail::get_instance(L, 1)) {
        // luabind would find the operator on the right operand, or take the
        // left one for an object: only the first may go on.
        const luabind::detail::object_rep* right = luabind::detail::get_instance(L, 2);
        bool defined = false;
        if (right) {
            lua_pushvalue(L, lua_upvalueindex(kNameUpvalue));
            lua_gettable(L, 2);
            defined = !lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        if (!defined) return refuse(L, right);
    }
    const auto dispatch = *static_cast<lua_CFunction*>(lua_touserdata(L, lua_upvalueindex(kDispatchUpvalue)));
    return dispatch(L);
}

// Replaces the entry `name` of the table on the stack top by a guard in
// front of it; false (and nothing changed) when it is not luabind's dispatch
// as the guard knows it.
bool guardEntry(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    const lua_CFunction dispatch = lua_tocfunction(L, -1);
    if (dispatch == &guardedOperator) {
        lua_pop(L, 1);
        return true;
    }
    const char* first = dispatch ? lua_getupvalue(L, -1, 1) : nullptr;
    const bool named = first && lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), name) == 0;
    const char* second = first ? lua_getupvalue(L, -2, 2) : nullptr;
    const bool flagged = second && lua_type(L, -1) == LUA_TBOOLEAN;
    const char* third = second ? lua_getupvalue(L, -3, 3) : nullptr;
    if (third) lua_pop(L, 1);
    if (!named || !flagged || third) {
        lua_pop(L, 1 + (first ? 1 : 0) + (second ? 1 : 0));
        return false;
    }
    *static_cast<lua_CFunction*>(lua_newuserdata(L, sizeof(lua_CFunction))) = dispatch;
    lua_pushcclosure(L, &guardedOperator, 3);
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

bool isGuardedLuaOperator(lua_State* L, int index) { return lua_tocfunction(L, index) == &guardedOperator; }

} // namespace QeltEngine
