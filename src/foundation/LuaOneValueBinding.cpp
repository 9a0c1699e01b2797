#include "foundation/LuaOneValueBinding.h"

#include <luabind/detail/object_rep.hpp>
#include <luabind/error.hpp>

#include <lua.hpp>

#include <stdexcept>

namespace QeltEngine::LuaOneValues {

namespace {
// Registry keys. The kept values: a table by class id, each a table by the
// object's address (a light userdata), its values weak for the classes whose
// values are kept only while held. The ties of parts: part -> owner, and
// owner -> {part = true}; both weak-keyed (ephemeron) tables, so a tie keeps
// the other end only while its own end lives, and a group nobody holds goes
// whole.
const char kValues = 0;
const char kOwnerOfPart = 0;
const char kPartsOfOwner = 0;

// Pushes the table at t[key] (key on top, popped), made with the weak mode
// `mode` (or none) when there is none yet. Raises when making it fails.
void pushTableAt(lua_State* L, int t, const char* mode) {
    lua_pushvalue(L, -1);
    lua_rawget(L, t);
    if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    if (mode) {
        lua_createtable(L, 0, 1);
        lua_pushstring(L, mode);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    }
    lua_insert(L, -2);
    lua_pushvalue(L, -2);
    lua_rawset(L, t);
}

void pushRegistryTable(lua_State* L, const char* key, const char* mode) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    pushTableAt(L, LUA_REGISTRYINDEX, mode);
}

struct KeepJob {
    luabind::detail::class_id cls;
    const void* object;
    bool whileHeld;
};

// Protected: argument 1 the job, 2 the value kept.
int keepValue(lua_State* L) {
    const auto* job = static_cast<const KeepJob*>(lua_touserdata(L, 1));
    pushRegistryTable(L, &kValues, nullptr);
    lua_pushinteger(L, static_cast<lua_Integer>(job->cls));
    pushTableAt(L, 3, job->whileHeld ? "v" : nullptr);
    lua_pushlightuserdata(L, const_cast<void*>(job->object));
    lua_pushvalue(L, 2);
    lua_rawset(L, -3);
    return 0;
}

// Protected: argument 1 the part's value, 2 the owner's.
int tieValues(lua_State* L) {
    pushRegistryTable(L, &kOwnerOfPart, "k");
    lua_pushvalue(L, 1);
    lua_rawget(L, 3);
    if (!lua_rawequal(L, -1, 2)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_rawset(L, 3);
    }
    lua_settop(L, 2);
    pushRegistryTable(L, &kPartsOfOwner, "k");
    lua_pushvalue(L, 2);
    pushTableAt(L, 3, nullptr);
    lua_pushvalue(L, 1);
    lua_rawget(L, 4);
    if (lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushboolean(L, 1);
        lua_rawset(L, 4);
    }
    return 0;
}

// Runs `protectedStep` on the values given; an error leaves as luabind::error
// with its value on top.
void runStep(lua_State* L, lua_CFunction protectedStep, int first, void* job, int second) {
    first = lua_absindex(L, first);
    second = lua_absindex(L, second);
    if (!lua_checkstack(L, 4)) throw std::runtime_error("the Lua stack is full");
    // A light C function and a light userdata: pushing them makes no value.
    lua_pushcfunction(L, protectedStep);
    if (job) lua_pushlightuserdata(L, job);
    else lua_pushvalue(L, first);
    lua_pushvalue(L, second);
    if (lua_pcall(L, 2, 0, 0) != LUA_OK) throw luabind::error(L);
}
} // namespace

bool pushKept(lua_State* L, luabind::detail::class_id cls, const void* object) {
    if (!lua_checkstack(L, 3)) return false;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kValues);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(cls));
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return false;
    }
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_rawget(L, -2);
    // A script that called the value's finalizer itself has let it go: it
    // names nothing now, and a new value takes its place.
    const luabind::detail::object_rep* value = luabind::detail::get_instance(L, -1);
    if (value && value->get_instance(cls).first == object) {
        lua_replace(L, -3);
        lua_pop(L, 1);
        return true;
    }
    lua_pop(L, 3);
    return false;
}

void keep(lua_State* L, int index, luabind::detail::class_id cls, const void* object, bool whileHeld) {
    index = lua_absindex(L, index);
    KeepJob job{cls, object, whileHeld};
    try {
        runStep(L, &keepValue, index, &job, index);
    } catch (...) {
        // The value made for nothing goes; the error stays on top.
        lua_remove(L, index);
        throw;
    }
}

void tiePart(lua_State* L, int part, int owner) {
    if (lua_type(L, part) != LUA_TUSERDATA || lua_type(L, owner) != LUA_TUSERDATA) return;
    runStep(L, &tieValues, part, nullptr, owner);
}

} // namespace QeltEngine::LuaOneValues
