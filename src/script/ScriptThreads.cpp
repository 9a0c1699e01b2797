#include "script/ScriptThreads.h"

#include "script/ScriptManager.h"

#include <lua.hpp>

namespace QeltEngine::ScriptThreads {

namespace {

// Scripts run on the program's main thread only. The resumes in progress
// (and the engine's own choices) nest as the calls do: each entry lives in
// the frame of the call that made it.
RunningThread* s_innermost = nullptr;

// lua_resume answers every outcome as a status, the coroutine's errors and
// its own refusals alike (a dead or running coroutine, the C stack), and
// never raises past its caller: the entry is always taken back here.
int resumeNamed(lua_State* co, lua_State* from, int narg) {
    RunningThread resumed(co);
    return lua_resume(co, from, narg);
}

// Lua's own resume step, with the same texts: the values the coroutine
// yielded or returned moved onto L (their count), or -1 with the error value
// on top of L. A coroutine that the exit token ended raises it again here,
// in the thread that resumed it.
int resumeFrom(lua_State* L, lua_State* co, int narg) {
    if (!lua_checkstack(co, narg)) {
        lua_pushliteral(L, "too many arguments to resume");
        return -1;
    }
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushliteral(L, "cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(L, co, narg);
    const int status = resumeNamed(co, L, narg);
    if (status == LUA_OK || status == LUA_YIELD) {
        const int results = lua_gettop(co);
        if (!lua_checkstack(L, results + 1)) {
            lua_pop(co, results);
            lua_pushliteral(L, "too many results to resume");
            return -1;
        }
        lua_xmove(co, L, results);
        return results;
    }
    lua_xmove(co, L, 1);
    if (ScriptManager::isExitToken(L, -1)) lua_error(L);
    return -1;
}

// coroutine.resume(co, ...): true and the values, or false and the error.
int resume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    const int results = resumeFrom(L, co, lua_gettop(L) - 1);
    if (results < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(results + 1));
    return results + 1;
}

// The function coroutine.wrap makes (upvalue 1: its coroutine): the values,
// or the error raised again, a text with the caller's position before it.
int resumeWrapped(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    const int results = resumeFrom(L, co, lua_gettop(L));
    if (results < 0) {
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return results;
}

// coroutine.wrap(f).
int wrap(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, &resumeWrapped, 1);
    return 1;
}

} // namespace

RunningThread::RunningThread(lua_State* thread) : m_thread(thread), m_outer(s_innermost) { s_innermost = this; }

RunningThread::~RunningThread() { s_innermost = m_outer; }

lua_State* running(lua_State* main) { return s_innermost ? s_innermost->m_thread : main; }

void installCoroutines(lua_State* L) {
    // The library's table as package.loaded holds it: the one whose names
    // Lua's error messages give its functions.
    lua_pushliteral(L, "_LOADED");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, LUA_COLIBNAME);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushliteral(L, "resume");
            lua_pushcfunction(L, &resume);
            lua_rawset(L, -3);
            lua_pushliteral(L, "wrap");
            lua_pushcfunction(L, &wrap);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

} // namespace QeltEngine::ScriptThreads
