#include "script/ScriptFinalizers.h"

#include "script/ScriptManager.h"

#include <lua.hpp>
#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/object_rep.hpp>

#include <cstring>

namespace QeltEngine::ScriptFinalizers {

namespace {

// Finalizers run on the main thread only (the collector runs there).
int s_depth = 0;
// Set while a state closes: every finalizer is then pending at once, the
// engine's own (luabind's functions and classes) last.
bool s_closing = false;
// Registry key: true while a script has stopped the collector.
const char kStoppedByScript = 0;

// Calls the function at `function` with the `args` values above it in a
// protected call whose error handler writes the finalizer's row; the stack
// is left as found below the function.
void callGuarded(lua_State* L, int function, int args) {
    lua_pushcfunction(L, &ScriptManager::onFinalizerError);
    lua_insert(L, function);
    ++s_depth;
    lua_pcall(L, args, 0, function);
    --s_depth;
    lua_settop(L, function - 1);
}

// A script's __gc, called through here: upvalue 1 is the script's function.
int runGuardedFinalizer(lua_State* L) {
    const int args = lua_gettop(L);
    if (!lua_checkstack(L, 2)) return 0;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    callGuarded(L, 1, args);
    return 0;
}

// Replaces the __gc function of the metatable at `index` (absolute) by a
// guarded call of it, unless it is guarded already.
void guardFinalizerField(lua_State* L, int index);

int runGuardedHandleGc(lua_State* L);

void guardFinalizerField(lua_State* L, int index) {
    lua_pushliteral(L, "__gc");
    lua_rawget(L, index);
    const lua_CFunction c = lua_tocfunction(L, -1);
    if (!lua_isfunction(L, -1) || c == &runGuardedFinalizer || c == &runGuardedHandleGc) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, &runGuardedFinalizer, 1);
    lua_pushliteral(L, "__gc");
    lua_insert(L, -2);
    lua_rawset(L, index);
}

// setmetatable and debug.setmetatable: upvalue 1 is Lua's own.
int setGuardedMetatable(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) guardFinalizerField(L, 2);
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    return lua_gettop(L);
}

bool stoppedByScript(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kStoppedByScript);
    const bool stopped = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return stopped;
}

// collectgarbage: upvalue 1 is Lua's own.
int collectGarbageNoted(lua_State* L) {
    const char* option = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    // A step or a collection asked while the state closes would run the
    // pending finalizers ahead of their turn, the engine's functions among
    // them, which the finalizers still to run may call: nothing is done.
    if (s_closing && !(option && (std::strcmp(option, "count") == 0 || std::strcmp(option, "isrunning") == 0))) {
        lua_pushinteger(L, 0);
        return 1;
    }
    int change = -1;
    if (option && std::strcmp(option, "stop") == 0) change = 1;
    if (option && std::strcmp(option, "restart") == 0) change = 0;
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    if (change >= 0) {
        lua_pushboolean(L, change);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kStoppedByScript);
    }
    return lua_gettop(L);
}

// Whether the handle at index 1 (a luabind instance) or its class has a
// __finalize, looked up as luabind looks it up, without metamethods.
bool hasFinalize(lua_State* L) {
    const int top = lua_gettop(L);
    lua_getuservalue(L, 1);
    bool found = false;
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "__finalize");
        lua_rawget(L, -2);
        found = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!found && lua_getmetatable(L, -1)) {
            lua_pushliteral(L, "__finalize");
            lua_rawget(L, -2);
            found = !lua_isnil(L, -1);
        }
    }
    lua_settop(L, top);
    return found;
}

// A handle's __gc: upvalue 1 is luabind's own, which runs the handle's
// __finalize (if it has one) and then lets the engine object go.
int runGuardedHandleGc(lua_State* L) {
    luabind::detail::object_rep* instance = luabind::detail::get_instance(L, 1);
    // Called by hand with something else: nothing to let go.
    if (!instance) return 0;
    lua_settop(L, 1);
    if (!lua_checkstack(L, 3)) return 0;
    if (!hasFinalize(L)) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, 1);
        lua_call(L, 1, 0);
    } else {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, 1);
        ++s_depth;
        lua_pushcfunction(L, &ScriptManager::onFinalizerError);
        lua_insert(L, 2);
        const int status = lua_pcall(L, 1, 0, 2);
        --s_depth;
        lua_settop(L, 1);
        // The __finalize failed before luabind let the object go: it goes now.
        if (status != LUA_OK) {
            instance->release_dependency_refs(L);
            instance->~object_rep();
        }
    }
    // Let go once, whoever called this: without its metatable the handle
    // reaches nothing any more, and the collector does not come back to it.
    lua_pushnil(L);
    lua_setmetatable(L, 1);
    return 0;
}

// Guards the __gc of the instance metatable of `crep`.
void guardClass(lua_State* L, const luabind::detail::class_rep* crep) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, crep->metatable_ref());
    if (lua_istable(L, -1)) {
        const int metatable = lua_gettop(L);
        lua_pushliteral(L, "__gc");
        lua_rawget(L, metatable);
        const lua_CFunction c = lua_tocfunction(L, -1);
        if (c && c != &runGuardedHandleGc) {
            lua_pushcclosure(L, &runGuardedHandleGc, 1);
            lua_pushliteral(L, "__gc");
            lua_insert(L, -2);
            lua_rawset(L, metatable);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// The class a script defined under the name at `nameIndex` (its global,
// read raw), guarded as the engine's classes are.
void guardScriptClass(lua_State* L, int nameIndex) {
    const luabind::detail::class_registry* registry = luabind::detail::class_registry::get_registry(L);
    if (!registry) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushvalue(L, nameIndex);
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, registry->lua_class());
        if (lua_rawequal(L, -1, -2)) {
            lua_pop(L, 2);
            guardClass(L, static_cast<const luabind::detail::class_rep*>(lua_touserdata(L, -1)));
        }
    }
    lua_settop(L, top);
}

// luabind's `class`: upvalue 1 is luabind's own.
int defineClassGuarded(lua_State* L) {
    const int args = lua_gettop(L);
    if (!lua_checkstack(L, args + 4)) return luaL_error(L, "class: too many arguments");
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= args; ++i) lua_pushvalue(L, i);
    lua_call(L, args, LUA_MULTRET);
    const int results = lua_gettop(L) - args;
    if (lua_type(L, 1) == LUA_TSTRING) guardScriptClass(L, 1);
    return results;
}

void replaceFunction(lua_State* L, int table, const char* name, lua_CFunction guarded) {
    lua_pushstring(L, name);
    lua_rawget(L, table);
    if (lua_isfunction(L, -1)) {
        lua_pushcclosure(L, guarded, 1);
        lua_pushstring(L, name);
        lua_insert(L, -2);
        lua_rawset(L, table);
    } else {
        lua_pop(L, 1);
    }
}

} // namespace

void guardScriptFunctions(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int globals = lua_gettop(L);
    replaceFunction(L, globals, "setmetatable", &setGuardedMetatable);
    replaceFunction(L, globals, "collectgarbage", &collectGarbageNoted);
    replaceFunction(L, globals, "class", &defineClassGuarded);
    lua_pushliteral(L, "debug");
    lua_rawget(L, globals);
    if (lua_istable(L, -1)) replaceFunction(L, lua_gettop(L), "setmetatable", &setGuardedMetatable);
    lua_settop(L, globals - 1);
}

void guardHandleClasses(lua_State* L) {
    const luabind::detail::class_registry* registry = luabind::detail::class_registry::get_registry(L);
    if (!registry) return;
    for (const auto& entry : registry->get_classes())
        if (entry.second) guardClass(L, entry.second);
}

void closeState(lua_State* L) {
    s_closing = true;
    lua_close(L);
    s_closing = false;
}

bool isRunningFinalizer(lua_State* L) {
    if (s_depth > 0) return true;
    // A finalizer no guard saw (its function written into the metatable
    // after the setmetatable that marked its object) runs while the
    // collector holds itself off; so does a collector a script stopped.
    if (lua_gc(L, LUA_GCISRUNNING, 0) != 0) return false;
    return !stoppedByScript(L);
}

} // namespace QeltEngine::ScriptFinalizers
