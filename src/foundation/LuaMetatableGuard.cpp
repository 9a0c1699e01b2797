#include "foundation/LuaMetatableGuard.h"

#include "foundation/Log.h"

#include <lua.hpp>
#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>

#include <cstring>

namespace QeltEngine {

namespace {

// Registry keys: the set of the engine's metatables (metatable -> true), and
// the public copies of those scripts see in their place (metatable -> copy).
const char kEngineMetatables = 0;
const char kPublicCopies = 0;

// luabind's own lookups of its objects: the assignment is called once the
// object is checked (the same function in every state, kept here rather than
// as an upvalue, which the debug library would hand to a script); the lookup
// is done here as luabind does it.
lua_CFunction s_instanceIndex = nullptr;
lua_CFunction s_instanceNewindex = nullptr;

// What luabind's lookups read: arg 1 a full userdata whose user value is a
// table (its class's members, or its own with the class's as metatable).
// Anything else would be read as one and end the process.
bool hasInstanceTable(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA) return false;
    lua_getuservalue(L, 1);
    const bool table = lua_istable(L, -1);
    lua_pop(L, 1);
    return table;
}

// luabind's lookup (the class's member, a property's getter called), with
// the check folded in: this runs for every method a script looks up.
int checkedInstanceIndex(lua_State* L) {
    lua_settop(L, 2);
    if (lua_type(L, 1) != LUA_TUSERDATA) return luaL_argerror(L, 1, "engine object expected");
    lua_getuservalue(L, 1);
    if (!lua_istable(L, 3)) return luaL_argerror(L, 1, "engine object expected");
    lua_pushvalue(L, 2);
    lua_rawget(L, 3);
    if (lua_isnil(L, -1) && lua_getmetatable(L, 3)) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
    }
    if (lua_tocfunction(L, -1) == &luabind::detail::property_tag) {
        lua_getupvalue(L, -1, 1);
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
    }
    return 1;
}

int checkedInstanceNewindex(lua_State* L) {
    if (!hasInstanceTable(L)) return luaL_argerror(L, 1, "engine object expected");
    lua_settop(L, 3);
    return s_instanceNewindex(L);
}

// The class records' metatables: one checking function per function luabind
// puts there (both metatables have the same ones), by slot.
constexpr int kClassSlots = 8;
lua_CFunction s_classOriginal[kClassSlots] = {};

template <int Slot>
int checkedClassEntry(lua_State* L) {
    if (!isLuaClassRecord(L, 1)) return luaL_argerror(L, 1, "engine class expected");
    // luabind's assignment moves its key and value from where a call with
    // both would hold them: called with fewer, it would write past the top.
    if (s_classOriginal[Slot] == &luabind::detail::class_rep::lua_settable_dispatcher) lua_settop(L, 3);
    return s_classOriginal[Slot](L);
}

const lua_CFunction kClassGuards[kClassSlots] = {
    &checkedClassEntry<0>, &checkedClassEntry<1>, &checkedClassEntry<2>, &checkedClassEntry<3>,
    &checkedClassEntry<4>, &checkedClassEntry<5>, &checkedClassEntry<6>, &checkedClassEntry<7>,
};

// The checking function for luabind's `original`, the original itself when
// it already is one, nullptr when no slot is left.
lua_CFunction classGuardFor(lua_CFunction original) {
    for (const lua_CFunction guard : kClassGuards)
        if (guard == original) return original;
    for (int slot = 0; slot < kClassSlots; ++slot) {
        if (!s_classOriginal[slot]) s_classOriginal[slot] = original;
        if (s_classOriginal[slot] == original) return kClassGuards[slot];
    }
    return nullptr;
}

// Every C function of the class metatable at `metatable` (absolute) but
// __gc, replaced by its checking function.
void guardClassEntries(lua_State* L, int metatable) {
    lua_pushnil(L);
    while (lua_next(L, metatable)) {
        const lua_CFunction original = lua_tocfunction(L, -1);
        if (original && lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "__gc") != 0) {
            const lua_CFunction guard = classGuardFor(original);
            if (!guard) {
                Log::writeError("Lua: luabind's %s of its classes is one too many to check; left unchecked.",
                                lua_tostring(L, -2));
            } else if (guard != original) {
                // Assigning an existing field keeps the traversal valid.
                lua_pushvalue(L, -2);
                lua_pushcfunction(L, guard);
                lua_rawset(L, metatable);
            }
        }
        lua_pop(L, 1);
    }
}

// Replaces luabind's entry `name` of the objects' metatable at `metatable`
// by `guard`, keeping luabind's in `original`.
void guardInstanceEntry(lua_State* L, int metatable, const char* name, lua_CFunction guard,
                        lua_CFunction& original) {
    lua_pushstring(L, name);
    lua_rawget(L, metatable);
    const lua_CFunction current = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    if (current == guard) return;
    if (!current || (original && original != current)) {
        Log::writeError("Lua: luabind's %s of its objects is not what the engine knows; left unchecked.", name);
        return;
    }
    original = current;
    lua_pushstring(L, name);
    lua_pushcfunction(L, guard);
    lua_rawset(L, metatable);
}

// The objects' metatable at `metatable` (absolute): its lookups checked, and
// a public copy made, in which [1] is the checked lookup.
void guardInstanceMetatable(lua_State* L, int metatable) {
    noteEngineMetatable(L, metatable);
    guardInstanceEntry(L, metatable, "__index", &checkedInstanceIndex, s_instanceIndex);
    guardInstanceEntry(L, metatable, "__newindex", &checkedInstanceNewindex, s_instanceNewindex);
    if (pushPublicMetatable(L, metatable)) {
        lua_pop(L, 1);
        return;
    }
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kPublicCopies);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kPublicCopies);
    }
    const int copies = lua_gettop(L);
    lua_newtable(L);
    const int copy = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, metatable)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, copy);
    }
    lua_pushcfunction(L, &checkedInstanceIndex);
    lua_rawseti(L, copy, 1);
    noteEngineMetatable(L, copy);
    lua_pushvalue(L, metatable);
    lua_pushvalue(L, copy);
    lua_rawset(L, copies);
    lua_settop(L, copies - 1);
}

} // namespace

void guardLuaMetatables(lua_State* L) {
    const luabind::detail::class_registry* registry = luabind::detail::class_registry::get_registry(L);
    if (!registry) return;
    const int top = lua_gettop(L);
    for (const int ref : {registry->cpp_class(), registry->lua_class()}) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_istable(L, -1)) {
            noteEngineMetatable(L, -1);
            guardClassEntries(L, lua_gettop(L));
        }
        lua_settop(L, top);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, registry->cpp_instance());
    if (lua_istable(L, -1)) guardInstanceMetatable(L, lua_gettop(L));
    lua_settop(L, top);
}

void noteEngineMetatable(lua_State* L, int index) {
    index = lua_absindex(L, index);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kEngineMetatables);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kEngineMetatables);
    }
    lua_pushvalue(L, index);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool isEngineMetatable(lua_State* L, int index) {
    if (!lua_istable(L, index)) return false;
    index = lua_absindex(L, index);
    bool found = false;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kEngineMetatables);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, index);
        lua_rawget(L, -2);
        found = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (found) return true;
    // Made with luaL_newmetatable: the registry keeps it under its name.
    static const char kPrefix[] = "QeltEngine.";
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, index) &&
            std::strncmp(lua_tostring(L, -2), kPrefix, sizeof kPrefix - 1) == 0) {
            lua_pop(L, 2);
            return true;
        }
        lua_pop(L, 1);
    }
    return false;
}

bool pushPublicMetatable(lua_State* L, int index) {
    if (!lua_istable(L, index)) return false;
    index = lua_absindex(L, index);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kPublicCopies);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

bool isLuaClassRecord(lua_State* L, int index) {
    index = lua_absindex(L, index);
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
    const luabind::detail::class_registry* registry = luabind::detail::class_registry::get_registry(L);
    bool found = false;
    if (registry) {
        for (const int ref : {registry->cpp_class(), registry->lua_class()}) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            found = found || lua_rawequal(L, -1, -2);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return found;
}

} // namespace QeltEngine
