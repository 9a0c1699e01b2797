#include "script/ScriptProtected.h"

#include "foundation/Log.h"
#include "script/ScriptManager.h"

#include <lua.hpp>
#include <luabind/error.hpp>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace QeltEngine {

namespace {

enum class Failure { None, LuaValueOnTop, Message };

// Lives in runProtected's frame, outside the protected call: nothing in it is
// skipped when the body's frame is jumped over.
struct Job {
    detail::ProtectedBody run = nullptr;
    void* body = nullptr;
    Failure failure = Failure::None;
    std::string message;
};

int runJob(lua_State* L) {
    Job* job = static_cast<Job*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    int results = 0;
    try {
        results = job->run(L, job->body);
    } catch (const luabind::cast_failed& e) {
        job->failure = Failure::Message;
        job->message = std::string("a script's result has the wrong type: ") + e.what();
    } catch (const luabind::error&) {
        // A protected call inside the body failed and left its error value.
        job->failure = Failure::LuaValueOnTop;
    } catch (const std::exception& e) {
        job->failure = Failure::Message;
        job->message = e.what();
    } catch (...) {
        job->failure = Failure::Message;
        job->message = "unknown C++ exception";
    }
    // Raised only here, once the exception and every object of the body are gone.
    if (job->failure == Failure::LuaValueOnTop) return lua_error(L);
    if (job->failure == Failure::Message) {
        lua_pushlstring(L, job->message.data(), job->message.size());
        return lua_error(L);
    }
    return results;
}

} // namespace

int detail::runProtected(lua_State* L, ProtectedBody run, void* body, int results, bool report) {
    if (!lua_checkstack(L, 3)) throw std::runtime_error("the Lua stack is full");
    Job job;
    job.run = run;
    job.body = body;
    int handler = 0;
    if (report) {
        lua_pushcfunction(L, &ScriptManager::onLuabindError);
        handler = lua_gettop(L);
    }
    // Light C functions and a light userdata: nothing here makes a Lua
    // value, so nothing can raise before the protected call.
    lua_pushcfunction(L, &runJob);
    lua_pushlightuserdata(L, &job);
    const int status = lua_pcall(L, 1, results, handler);
    if (handler) lua_remove(L, handler);
    // Lua runs no message handler for these: a failing finalizer raised from
    // a step of the collector, memory running out, and an error in the
    // handler itself (the Lua stack or the C calls used up while reporting a
    // stack overflow). The stack has unwound, so the row has the message
    // only; without it the error would leave the engine unnamed.
    if (report && (status == LUA_ERRGCMM || status == LUA_ERRMEM || status == LUA_ERRERR))
        ScriptManager::reportUnwoundError(L);
    return status;
}

bool isProtectedEntry(lua_State* L, lua_Debug* frame) {
    if (!lua_checkstack(L, 1)) return false;
    lua_getinfo(L, "f", frame);
    const bool entry = lua_tocfunction(L, -1) == &runJob;
    lua_pop(L, 1);
    return entry;
}

std::string scriptErrorText(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TNUMBER) {
        // lua_tolstring would make a Lua string of the number.
        char text[64];
        std::snprintf(text, sizeof text, LUA_NUMBER_FMT,
                      static_cast<LUAI_UACNUMBER>(lua_tonumber(L, index)));
        return text;
    }
    if (type == LUA_TSTRING) {
        size_t length = 0;
        const char* s = lua_tolstring(L, index, &length);
        return std::string(s, length);
    }
    if (type == LUA_TNONE) return "(no error value)";
    return std::string("(error object is a ") + lua_typename(L, type) + " value)";
}

luabind::object readRawGlobal(lua_State* L, const char* name) {
    const int top = lua_gettop(L);
    const int status = QeltEngine::runProtected(
        L,
        [name](lua_State* S) {
            lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
            lua_pushstring(S, name);
            lua_rawget(S, -2);
            lua_remove(S, -2);
            return 1;
        },
        1);
    if (status != LUA_OK) {
        lua_settop(L, top);
        lua_pushnil(L);
    }
    luabind::object value(luabind::from_stack(L, -1));
    lua_settop(L, top);
    return value;
}

bool detail::writeRawGlobal(lua_State* L, const char* name, ProtectedBody push, void* body) {
    const int top = lua_gettop(L);
    const int status = QeltEngine::runProtected(L, [name, push, body](lua_State* S) {
        lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushstring(S, name);
        push(S, body);
        lua_rawset(S, -3);
        return 0;
    });
    if (status != LUA_OK && !ScriptManager::isExitToken(L, -1))
        Log::writeError("Can't set the Lua global '%s': %s", name, scriptErrorText(L, -1).c_str());
    lua_settop(L, top);
    return status == LUA_OK;
}

bool detail::registerProtected(lua_State* L, ProtectedBody run, void* body) {
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int globals = top + 1;
    const bool setAside = lua_getmetatable(L, globals) != 0;
    if (setAside) {
        lua_pushnil(L);
        lua_setmetatable(L, globals);
    }
    const int status = detail::runProtected(L, run, body, 0, false);
    if (status != LUA_OK)
        Log::writeError("Lua names of the engine could not be registered: %s", scriptErrorText(L, -1).c_str());
    if (setAside) {
        lua_pushvalue(L, globals + 1);
        lua_setmetatable(L, globals);
    }
    lua_settop(L, top);
    return status == LUA_OK;
}

} // namespace QeltEngine
