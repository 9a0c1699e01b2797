#include "script/ScriptFinalizers.h"

#include "foundation/Log.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/LuaListedHolder.h"
#include "foundation/LuaMetatableGuard.h"
#include "foundation/LuaValueAnchors.h"
#include "script/ScriptManager.h"

#include <lua.hpp>
#include <luabind/class.hpp>
#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/object_rep.hpp>
#include <luabind/make_function.hpp>

#include <new>

namespace QeltEngine::ScriptFinalizers {

namespace {

// Finalizers run on the main thread only (the collector runs there).
// Script finalizers a guard runs now.
int s_depth = 0;
// Set while a state closes: every finalizer is then pending at once.
bool s_closing = false;
// Set once the last finalizer of a closing state has let go what the
// engine's finalizers left to it.
bool s_closingDone = false;

// Registry keys: the userdata given a finalizer before any of the engine's
// (the last finalizer to run as the state closes), and what the engine's
// finalizers left to it (a list of userdata, each also a key to its place).
const char kSentinel = 0;
const char kDeferred = 0;

// ---- who calls ----

// Set while a script has the collector stopped (collectgarbage "stop").
bool s_stoppedByScript = false;

int collectGarbage(lua_State* L);

// Whether the running C function (a finalizer, at level 0) was called by the
// collector. Lua stops its collector while it runs a finalizer, so a
// collector that runs means a script's call. A stopped one means the
// collector's call, unless a script stopped it: then the collector runs
// finalizers only inside a collection the script asked for, from its
// collectgarbage, which is the caller. Nothing here touches the debug hook:
// a script's count hook (a watchdog, a profiler) keeps its count.
bool calledByCollector(lua_State* L) {
    if (s_closing) return true;
    if (lua_gc(L, LUA_GCISRUNNING, 0)) return false;
    if (!s_stoppedByScript) return true;
    lua_Debug caller;
    if (!lua_getstack(L, 1, &caller) || !lua_checkstack(L, 1)) return false;
    lua_getinfo(L, "f", &caller);
    const bool asked = lua_tocfunction(L, -1) == &collectGarbage;
    lua_pop(L, 1);
    return asked;
}

// ---- the scripts' finalizers ----

// Lua runs no message handler for memory running out, nor for an error in
// the handler itself: the finalizer's row, with the message only, is written
// here for the error on top of the stack, which would otherwise go unnamed.
void reportUnhandled(lua_State* L, int status) {
    if (status == LUA_ERRMEM || status == LUA_ERRERR || status == LUA_ERRGCMM)
        ScriptManager::reportUnwoundError(L, "Lua error in a finalizer:");
}

// Calls the function at `function` with the `args` values above it in a
// protected call whose error handler writes the finalizer's row; the stack
// is left as found below the function.
void callGuarded(lua_State* L, int function, int args) {
    lua_pushcfunction(L, &ScriptManager::onFinalizerError);
    lua_insert(L, function);
    ++s_depth;
    const int status = lua_pcall(L, args, 0, function);
    --s_depth;
    reportUnhandled(L, status);
    lua_settop(L, function - 1);
}

// A script's __gc, called through here: upvalue 1 is the script's function.
// The collector's call runs guarded; a script's own call is the function's.
int runGuardedFinalizer(lua_State* L) {
    const int args = lua_gettop(L);
    if (!lua_checkstack(L, 3)) return 0;
    const bool guarded = calledByCollector(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (!guarded) {
        lua_call(L, args, LUA_MULTRET);
        return lua_gettop(L);
    }
    callGuarded(L, 1, args);
    return 0;
}

// Replaces the __gc function of the metatable at `index` (absolute) by a
// guarded call of it, unless it is guarded already or the engine's own.
void guardFinalizerField(lua_State* L, int index) {
    lua_pushliteral(L, "__gc");
    lua_rawget(L, index);
    const lua_CFunction c = lua_tocfunction(L, -1);
    if (!lua_isfunction(L, -1) || c == &runGuardedFinalizer || (c && isEngineMetatable(L, index))) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, &runGuardedFinalizer, 1);
    lua_pushliteral(L, "__gc");
    lua_insert(L, -2);
    lua_rawset(L, index);
}

// setmetatable, as Lua's, the __gc guarded once the metatable is set.
int setMetatable(lua_State* L) {
    const int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable")) return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_setmetatable(L, 1);
    if (t == LUA_TTABLE) guardFinalizerField(L, 2);
    lua_settop(L, 1);
    return 1;
}

// debug.setmetatable, as Lua's, but an engine metatable goes to tables only
// (anything else would be taken for the engine's record, a type-wide
// metatable for every value of the type) and an engine object keeps its
// own (a live handle would never be let go, a let-go one would come back).
int setDebugMetatable(lua_State* L) {
    const int t = lua_type(L, 2);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    lua_settop(L, 2);
    if (t == LUA_TTABLE && lua_type(L, 1) != LUA_TTABLE && isEngineMetatable(L, 2))
        return luaL_argerror(L, 2, "an engine metatable goes to tables only");
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1)) {
        const bool keeps = !lua_rawequal(L, 2, 3) && isEngineMetatable(L, 3);
        lua_pop(L, 1);
        if (keeps) return luaL_argerror(L, 1, "an engine object keeps its metatable");
    }
    lua_pushvalue(L, 2);
    lua_setmetatable(L, 1);
    if (t == LUA_TTABLE) guardFinalizerField(L, 2);
    lua_settop(L, 1);
    return 1;
}

// debug.getmetatable, as Lua's, but an engine object shows its metatable's
// public copy.
int getDebugMetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    pushPublicMetatable(L, -1);
    return 1;
}

// collectgarbage, as Lua's; while the state closes, a collection, a step or
// a change of its settings does nothing and answers 0.
int collectGarbage(lua_State* L) {
    static const char* const kOptions[] = {"stop", "restart", "collect", "count", "step", "setpause",
                                           "setstepmul", "setmajorinc", "isrunning", "generational",
                                           "incremental", nullptr};
    static const int kWhat[] = {LUA_GCSTOP,     LUA_GCRESTART,     LUA_GCCOLLECT,  LUA_GCCOUNT,
                                LUA_GCSTEP,     LUA_GCSETPAUSE,    LUA_GCSETSTEPMUL, LUA_GCSETMAJORINC,
                                LUA_GCISRUNNING, LUA_GCGEN,        LUA_GCINC};
    const int what = kWhat[luaL_checkoption(L, 1, "collect", kOptions)];
    const int extra = luaL_optint(L, 2, 0);
    if (s_closing && what != LUA_GCCOUNT && what != LUA_GCISRUNNING) {
        lua_pushinteger(L, 0);
        return 1;
    }
    // Inside a finalizer the collector's own calls run, Lua puts back after it
    // whatever a stop or restart there changed. A collector held without the
    // script's stop is Lua's own, for a finalizer it runs unguarded (a __gc
    // put in the metatable after setmetatable): what is asked there is put
    // back too, and taking that hold for the script's would leave every
    // later finalizer of the collector's unguarded.
    const bool heldByLua = !s_stoppedByScript && !lua_gc(L, LUA_GCISRUNNING, 0);
    if (s_depth == 0 && !heldByLua) {
        if (what == LUA_GCSTOP) s_stoppedByScript = true;
        if (what == LUA_GCRESTART) s_stoppedByScript = false;
    }
    const int result = lua_gc(L, what, extra);
    switch (what) {
    case LUA_GCCOUNT: {
        const int bytes = lua_gc(L, LUA_GCCOUNTB, 0);
        lua_pushnumber(L, result + static_cast<lua_Number>(bytes) / 1024);
        lua_pushinteger(L, bytes);
        return 2;
    }
    case LUA_GCSTEP:
    case LUA_GCISRUNNING:
        lua_pushboolean(L, result);
        return 1;
    default:
        lua_pushinteger(L, result);
        return 1;
    }
}

// ---- the engine's finalizers ----

// luabind's own, called once the engine lets a record go. The same functions
// in every state, and kept here rather than as upvalues, which the debug
// library would hand to a script.
lua_CFunction s_classGc = nullptr;
lua_CFunction s_functionGc = nullptr;
constexpr int kRecordSlots = 6;
lua_CFunction s_recordGc[kRecordSlots] = {};

bool deferring() { return s_closing && !s_closingDone; }

// Notes the userdata at `index` (1: a finalizer's own) for the last
// finalizer; false when it was noted before (its finalizer ran already).
bool defer(lua_State* L, int index = 1) {
    index = lua_absindex(L, index);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kDeferred);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kDeferred);
    }
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    const bool noted = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!noted) {
        const int n = static_cast<int>(lua_rawlen(L, -1)) + 1;
        lua_pushvalue(L, index);
        lua_rawseti(L, -2, n);
        lua_pushvalue(L, index);
        lua_pushinteger(L, n);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return !noted;
}

// Whether the value at 1 is a userdata whose metatable's __gc is `gc`.
bool hasOwnGc(lua_State* L, lua_CFunction gc) {
    if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) return false;
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    const bool own = lua_tocfunction(L, -1) == gc;
    lua_pop(L, 2);
    return own;
}

// The record at 1 let go by luabind's `original`; its metatable taken, so
// nothing reaches it any more.
void letGo(lua_State* L, lua_CFunction original) {
    lua_settop(L, 1);
    lua_pushcfunction(L, original);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
    lua_pushnil(L);
    lua_setmetatable(L, 1);
}

// Whether the handle at 1 or its class has a __finalize, looked up as
// luabind looks it up, without metamethods.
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

// The handle's __finalize, called as luabind calls it: arg 1 the handle.
int callFinalize(lua_State* L) {
    lua_settop(L, 1);
    lua_getfield(L, 1, "__finalize");
    if (lua_isnil(L, -1)) return 0;
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
    return 0;
}

// The handle at 1's __finalize, run as a script's finalizer.
void runFinalizeGuarded(lua_State* L) {
    if (!hasFinalize(L)) return;
    lua_settop(L, 1);
    lua_pushcfunction(L, &ScriptManager::onFinalizerError);
    lua_pushcfunction(L, &callFinalize);
    lua_pushvalue(L, 1);
    ++s_depth;
    const int status = lua_pcall(L, 1, 0, 2);
    --s_depth;
    reportUnhandled(L, status);
    lua_settop(L, 1);
}

// Lets the handle at 1 go: what it holds is released, and it is left an
// empty record without its metatable, which nothing takes for an object.
void releaseInstance(lua_State* L, luabind::detail::object_rep* instance) {
    luabind::detail::class_rep* crep = instance->crep();
    instance->release_dependency_refs(L);
    instance->~object_rep();
    new (instance) luabind::detail::object_rep(nullptr, crep);
    lua_pushnil(L);
    lua_setmetatable(L, 1);
}

// A handle's __gc (the objects' metatable). The collector's call runs its
// __finalize guarded and lets it go; as the state closes, the handle stays
// whole until the last finalizer. A script's own call runs its __finalize
// as luabind does (its error raised, once the handle is let go).
int instanceGc(lua_State* L) {
    luabind::detail::object_rep* instance = luabind::detail::get_instance(L, 1);
    if (!instance) return 0;
    lua_settop(L, 1);
    if (deferring()) {
        if (defer(L)) runFinalizeGuarded(L);
        return 0;
    }
    if (s_closing || calledByCollector(L)) {
        runFinalizeGuarded(L);
        releaseInstance(L, instance);
        return 0;
    }
    lua_pushcfunction(L, &callFinalize);
    lua_pushvalue(L, 1);
    const int status = lua_pcall(L, 1, 0, 0);
    releaseInstance(L, instance);
    if (status != LUA_OK) return lua_error(L);
    return 0;
}

// A class record's __gc. The records stay referenced until the state
// closes: only then is one let go.
int classGc(lua_State* L) {
    if (!isLuaClassRecord(L, 1)) return 0;
    lua_settop(L, 1);
    if (deferring()) {
        defer(L);
        return 0;
    }
    if (s_closing) {
        letGo(L, s_classGc);
        return 0;
    }
    return luaL_error(L, "a class is let go only as the game closes");
}

// The __gc of a luabind function's record: let go when the collector finds
// the function unused, or as the state closes.
int functionGc(lua_State* L) {
    if (!hasOwnGc(L, &functionGc)) return 0;
    lua_settop(L, 1);
    if (deferring()) {
        defer(L);
        return 0;
    }
    if (s_closing || calledByCollector(L)) {
        letGo(L, s_functionGc);
        return 0;
    }
    return luaL_error(L, "a function of the engine is let go only by the collector");
}

// The __gc of one of luabind's own records (its class registry, class
// maps, casts), by slot: referenced until the state closes.
template <int Slot>
int recordGc(lua_State* L) {
    if (!hasOwnGc(L, &recordGc<Slot>)) return 0;
    lua_settop(L, 1);
    if (deferring()) {
        defer(L);
        return 0;
    }
    if (s_closing) {
        letGo(L, s_recordGc[Slot]);
        return 0;
    }
    return luaL_error(L, "luabind's records are let go only as the game closes");
}

const lua_CFunction kRecordGcs[kRecordSlots] = {&recordGc<0>, &recordGc<1>, &recordGc<2>,
                                                &recordGc<3>, &recordGc<4>, &recordGc<5>};

int sentinelGc(lua_State* L);

bool isOwnGc(lua_CFunction gc) {
    if (gc == &instanceGc || gc == &classGc || gc == &functionGc || gc == &sentinelGc) return true;
    for (const lua_CFunction own : kRecordGcs)
        if (gc == own) return true;
    return false;
}

// Lets go the deferred record at 1, as its own finalizer would have.
int letGoDeferred(lua_State* L) {
    lua_settop(L, 1);
    if (luabind::detail::object_rep* instance = luabind::detail::get_instance(L, 1)) {
        releaseInstance(L, instance);
    } else if (isLuaClassRecord(L, 1)) {
        letGo(L, s_classGc);
    } else if (hasOwnGc(L, &functionGc)) {
        letGo(L, s_functionGc);
    } else {
        for (int slot = 0; slot < kRecordSlots; ++slot) {
            if (hasOwnGc(L, kRecordGcs[slot])) {
                letGo(L, s_recordGc[slot]);
                break;
            }
        }
    }
    return 0;
}

// The finalizer given first, so the last to run as the state closes: every
// script's finalizer has run, and what the engine's finalizers noted goes,
// in the order they noted it.
int sentinelGc(lua_State* L) {
    if (!deferring()) return 0;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kSentinel);
    const bool sentinel = lua_rawequal(L, 1, -1);
    lua_pop(L, 1);
    if (!sentinel) return 0;
    s_closingDone = true;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kDeferred);
    if (!lua_istable(L, -1)) return 0;
    const int list = lua_gettop(L);
    for (int i = 1;; ++i) {
        lua_settop(L, list);
        lua_pushcfunction(L, &letGoDeferred);
        lua_rawgeti(L, list, i);
        if (lua_isnil(L, -1)) break;
        lua_pcall(L, 1, 0, 0);
    }
    lua_settop(L, 0);
    return 0;
}

void makeSentinel(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kSentinel);
    const bool made = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (made) return;
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushliteral(L, "__gc");
    lua_pushcfunction(L, &sentinelGc);
    lua_rawset(L, -3);
    noteEngineMetatable(L, -1);
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kSentinel);
}

// Replaces the __gc of the metatable at `metatable` (absolute) by `guard`,
// keeping luabind's in `original`; false when it is neither.
bool guardGc(lua_State* L, int metatable, lua_CFunction guard, lua_CFunction& original) {
    lua_pushliteral(L, "__gc");
    lua_rawget(L, metatable);
    const lua_CFunction current = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    if (current == guard) return true;
    if (!current || (original && original != current)) return false;
    original = current;
    lua_pushliteral(L, "__gc");
    lua_pushcfunction(L, guard);
    lua_rawset(L, metatable);
    noteEngineMetatable(L, metatable);
    return true;
}

void guardRegistryMetatable(lua_State* L, int ref, lua_CFunction guard, lua_CFunction& original, const char* what) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_istable(L, -1) && !guardGc(L, lua_gettop(L), guard, original))
        Log::writeError("Lua: luabind's finalizer of its %s is not what the engine knows; left unguarded.", what);
    lua_pop(L, 1);
}

void noopFunction() {}

// luabind's functions share one metatable, made with the first of them: one
// made here makes it before any other, to be guarded from the start.
void guardFunctionMetatable(lua_State* L) {
    luabind::make_function(L, &noopFunction).push(L);
    if (lua_getupvalue(L, -1, 1) && lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
        if (!guardGc(L, lua_gettop(L), &functionGc, s_functionGc))
            Log::writeError("Lua: luabind's finalizer of its functions is not what the engine knows; left unguarded.");
    }
}

// luabind's own records (the registry's values under light userdata keys
// with a finalizer of luabind's): each __gc guarded by a slot of its own.
void guardLuabindRecords(lua_State* L) {
    const int top = lua_gettop(L);
    lua_newtable(L);
    const int found = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_type(L, -2) == LUA_TLIGHTUSERDATA && lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1))
            lua_rawseti(L, found, static_cast<int>(lua_rawlen(L, found)) + 1);
        lua_pop(L, 1);
    }
    for (int i = 1;; ++i) {
        lua_settop(L, found);
        lua_rawgeti(L, found, i);
        if (lua_isnil(L, -1)) break;
        const int metatable = lua_gettop(L);
        lua_pushliteral(L, "__gc");
        lua_rawget(L, metatable);
        const lua_CFunction current = lua_tocfunction(L, -1);
        if (!current || isOwnGc(current)) continue;
        bool guarded = false;
        for (int slot = 0; slot < kRecordSlots && !guarded; ++slot) {
            if (s_recordGc[slot] && s_recordGc[slot] != current) continue;
            guarded = guardGc(L, metatable, kRecordGcs[slot], s_recordGc[slot]);
        }
        if (!guarded) Log::writeError("Lua: one of luabind's records is one too many to guard; left unguarded.");
    }
    lua_settop(L, top);
}

// The engine's finalizers: of its objects, its classes, its functions and
// (`records`: on a fresh state, where luabind's are the only ones under
// light userdata keys) luabind's own records.
void guardEngineFinalizers(lua_State* L, bool records) {
    const luabind::detail::class_registry* registry = luabind::detail::class_registry::get_registry(L);
    if (!registry) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, registry->cpp_instance());
    if (lua_istable(L, -1)) {
        const int metatable = lua_gettop(L);
        lua_CFunction luabinds = nullptr;
        if (!guardGc(L, metatable, &instanceGc, luabinds))
            Log::writeError("Lua: luabind's finalizer of its objects is not what the engine knows; left unguarded.");
        // Its public copy, if made already, shows the same.
        if (pushPublicMetatable(L, metatable)) {
            lua_pushliteral(L, "__gc");
            lua_pushcfunction(L, &instanceGc);
            lua_rawset(L, -3);
        }
    }
    lua_settop(L, top);
    guardRegistryMetatable(L, registry->cpp_class(), &classGc, s_classGc, "classes");
    guardRegistryMetatable(L, registry->lua_class(), &classGc, s_classGc, "script classes");
    guardFunctionMetatable(L);
    lua_settop(L, top);
    if (records) guardLuabindRecords(L);
}

// luabind's stage of `class 'Name'` that takes the base class: upvalue 1 is
// the new class's record, as luabind's own has it, which takes its argument
// for a class record without looking.
int deriveChecked(lua_State* L) {
    if (!isLuaClassRecord(L, 1)) return luaL_error(L, "expected class to derive from or a newline");
    return luabind::detail::create_class::stage2(L);
}

// Runs luabind's first stage of `class` on the main thread, with the
// arguments on L, and leaves its results (or raises its error) on L. A class
// record keeps the thread it was made on and uses it again when it is let go
// as the game closes: one made on a coroutine's thread, collected long
// before, would be let go through freed memory.
int defineOnMainThread(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (!main || main == L) return luabind::detail::create_class::stage1(L);
    const int args = lua_gettop(L);
    if (!lua_checkstack(main, args + 2)) return luaL_error(L, "stack overflow (defining a class)");
    const int base = lua_gettop(main);
    lua_pushcfunction(main, &luabind::detail::create_class::stage1);
    lua_xmove(L, main, args);
    const int status = lua_pcall(main, args, LUA_MULTRET, 0);
    const int results = lua_gettop(main) - base;
    lua_xmove(main, L, results);
    if (status != LUA_OK) return lua_error(L);
    return results;
}

// luabind's `class`, called as luabind's own (not through an upvalue, which
// the debug library would hand to a script), its base-class stage checked.
// A class a finalizer defines while the state closes is never finalized
// (Lua finalizes only what was there when the closing began): its record
// goes with the last finalizer, with those the engine's finalizers noted.
int defineClass(lua_State* L) {
    const int results = defineOnMainThread(L);
    const int first = lua_gettop(L) - results + 1;
    if (results >= 1 && lua_tocfunction(L, first) == &luabind::detail::create_class::stage2 &&
        lua_getupvalue(L, first, 1)) {
        if (deferring() && isLuaClassRecord(L, -1) && lua_checkstack(L, 4)) defer(L, -1);
        lua_pushcclosure(L, &deriveChecked, 1);
        lua_replace(L, first);
    }
    return results;
}

void replaceFunction(lua_State* L, int table, const char* name, lua_CFunction replacement) {
    lua_pushstring(L, name);
    lua_rawget(L, table);
    const bool present = lua_isfunction(L, -1);
    lua_pop(L, 1);
    if (!present) return;
    lua_pushstring(L, name);
    lua_pushcfunction(L, replacement);
    lua_rawset(L, table);
}

} // namespace

void giveLastFinalizer(lua_State* L) {
    const int top = lua_gettop(L);
    makeSentinel(L);
    lua_settop(L, top);
}

void guardScriptFunctions(lua_State* L) {
    const int top = lua_gettop(L);
    makeSentinel(L);
    guardEngineFinalizers(L, true);
    guardLuaMetatables(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int globals = lua_gettop(L);
    replaceFunction(L, globals, "setmetatable", &setMetatable);
    replaceFunction(L, globals, "collectgarbage", &collectGarbage);
    replaceFunction(L, globals, "class", &defineClass);
    lua_pushliteral(L, "debug");
    lua_rawget(L, globals);
    if (lua_istable(L, -1)) {
        const int debug = lua_gettop(L);
        replaceFunction(L, debug, "setmetatable", &setDebugMetatable);
        replaceFunction(L, debug, "getmetatable", &getDebugMetatable);
    }
    lua_settop(L, top);
}

void guardHandleClasses(lua_State* L) {
    const int top = lua_gettop(L);
    guardEngineFinalizers(L, false);
    guardLuaMetatables(L);
    lua_settop(L, top);
}

bool isFinalizerEntry(lua_State* L, lua_Debug* frame) {
    if (!lua_checkstack(L, 1)) return false;
    lua_getinfo(L, "f", frame);
    const lua_CFunction function = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    return function == &runGuardedFinalizer || function == &callFinalize;
}

void closeState(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* mainThread = lua_tothread(L, -1);
    lua_pop(L, 1);
    s_closing = true;
    s_closingDone = false;
    LuaListedHolder::noteClosing(mainThread);
    lua_close(L);
    LuaListedHolder::noteClosing(nullptr);
    s_closing = false;
    s_closingDone = false;
    s_stoppedByScript = false;
    // What the last finalizers made Lua frees without finalizing it, and a
    // finalizer Lua could not call (the collector took its step on a full C
    // or Lua stack, "error in __gc metamethod (C stack overflow)") it never
    // calls again: what those values held outside Lua's memory is let go
    // here, so the handles' objects' records go too.
    const LuaListedHolder::Left left = LuaListedHolder::letGoLeftBy(mainThread);
    LuaValueAnchors::forgetState(mainThread);
    if (left.handlesMadeBefore > 0)
        Log::writeInfo("Handles whose finalizer Lua could not call, let go as the scripts closed: %d.",
                       left.handlesMadeBefore);
    if (left.valuesMadeBefore > 0)
        Log::writeInfo("Values whose finalizer Lua could not call, let go as the scripts closed: %d.",
                       left.valuesMadeBefore);
}

bool isRunningFinalizer(lua_State*) { return s_depth > 0 || s_closing; }

} // namespace QeltEngine::ScriptFinalizers
