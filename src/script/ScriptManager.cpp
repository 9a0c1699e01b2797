#include "script/ScriptManager.h"

#include "foundation/EngineConstants.h"
#include "foundation/Log.h"
#include "foundation/LuaOperatorGuard.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"
#include "script/ScriptCall.h"

#include <luabind/luabind.hpp>
#include <lua.hpp>

#include <cstdio>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QELT_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELT_LEAK_CHECKER 1
#endif
#endif
#ifdef QELT_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace QeltEngine {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::string::size_type pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// A number as Lua writes it, made here: lua_tolstring would make a new Lua
// string, and every Lua allocation may run a collector step, which runs the
// scripts' finalizers. Code that only reports must not run scripts.
std::string numberText(lua_State* L, int index) {
    char text[64];
    std::snprintf(text, sizeof text, LUA_NUMBER_FMT, static_cast<LUAI_UACNUMBER>(lua_tonumber(L, index)));
    return text;
}

// The error value as text, without running any of its metamethods: a
// reporter must not raise a second error.
std::string errorValueText(lua_State* L, int index) {
    int type = lua_type(L, index);
    if (type == LUA_TNUMBER) return numberText(L, index);
    if (type == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        return std::string(s, len);
    }
    if (type == LUA_TNONE) return "(no error value)";
    return std::string("(error object is a ") + lua_typename(L, type) + " value)";
}

// Its address is the token: no script can make a light userdata of its own.
const char kExitToken = 0;

void reportLuaErrorOn(lua_State* L, bool withTraceback) {
    // A script that asked to end the game is leaving, not failing.
    if (ScriptManager::isExitToken(L, -1)) return;
    const int top = lua_gettop(L);
    const int type = lua_type(L, -1);
    const std::string message = errorValueText(L, -1);
    std::string traceback = message;

    if (withTraceback && (type == LUA_TSTRING || type == LUA_TNUMBER)) {
        lua_getglobal(L, "debug");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "traceback");
            if (lua_isfunction(L, -1)) {
                lua_pushvalue(L, top);
                lua_pushinteger(L, 2);
                // Protected: a script may have replaced the function by one
                // that fails.
                if (lua_pcall(L, 2, 1, 0) == LUA_OK) {
                    if (!lua_isnil(L, -1)) traceback = errorValueText(L, -1);
                }
            }
        }
        lua_settop(L, top);
    }

    std::string text;
    if (traceback.compare(0, message.size(), message) == 0)
        text = "Lua error: " + traceback;
    else
        text = "Lua error: " + message + "\nstack:\n" + traceback;

    replaceAll(text, "stack:", "<strong>stack:</strong>");
    replaceAll(text, "\n", "<br />\n");
    replaceAll(text, "Lua error:", "<strong>Lua error:</strong>");
    replaceAll(text, "stack traceback:", "<strong>stack traceback:</strong>");
    Log::writeError("%s", text.c_str());
}

} // namespace

// ---------------------------------------------------------------------------

ScriptFunctionRef::ScriptFunctionRef(lua_State* L, int index, std::weak_ptr<void> stateLife)
    : m_state(L), m_ref(LUA_NOREF), m_stateLife(std::move(stateLife)) {
    lua_pushvalue(L, index);
    m_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

ScriptFunctionRef::~ScriptFunctionRef() {
    if (isUsable()) luaL_unref(m_state, LUA_REGISTRYINDEX, m_ref);
}

void ScriptFunctionRef::push() const {
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
}

// ---------------------------------------------------------------------------

ScriptManager::ScriptManager() {
    m_state = luaL_newstate();
    m_stateLife = std::make_shared<int>(0);

    // The libraries the scripts were written against; coroutines are part of
    // the base library there, so they come along.
    static const luaL_Reg libs[] = {
        {"_G", luaopen_base},           {LUA_LOADLIBNAME, luaopen_package},
        {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
        {LUA_IOLIBNAME, luaopen_io},    {LUA_OSLIBNAME, luaopen_os},
        {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math},
        {LUA_DBLIBNAME, luaopen_debug},
    };
    for (const luaL_Reg& lib : libs) {
        luaL_requiref(m_state, lib.name, lib.func, 1);
        lua_pop(m_state, 1);
    }
    // The debug functions are also the global table "debug" (requiref above
    // set it; scripts and the error report read it from there).
    luabind::open(m_state);
    // Every class shares the instance metatable that open() made: guarded
    // now, the operators of all of them end in a result or a Lua error.
    guardLuaOperators(m_state);
    luabind::set_pcall_callback(&ScriptManager::onLuabindError);
}

namespace {
ScriptManager::GlobalsRegistration s_globalsRegistration = nullptr;
} // namespace

void ScriptManager::setGlobalsRegistration(GlobalsRegistration registration) {
    s_globalsRegistration = registration;
}

void ScriptManager::init() {
    Log::writeInfo("ScriptManager Init");
    if (s_globalsRegistration) s_globalsRegistration(m_state);
}

ScriptManager::~ScriptManager() {
    closeState();
    Log::writeInfo("ScriptManager destroyed.");
}

void ScriptManager::closeState() {
    if (!m_state) return;
    // The application clears its own and the publisher services'
    // notifications before; other owners (the cursors' static notification
    // among them) register here.
    runShutdownClears();
    m_stateLife.reset(); // from here on, script handlers leave the state alone
    {
#ifdef QELT_LEAK_CHECKER
        // What a finalizer makes while the state closes, Lua frees without
        // finalizing it (its rule for closing a state), so the engine values
        // it made then (a profile's handle, a loader) are never destroyed:
        // memory at exit, not a fault, which the leak checker is not to count.
        __lsan::ScopedDisabler madeWhileClosing;
#endif
        lua_close(m_state);
    }
    m_state = nullptr;
}

namespace {
using ShutdownClears = std::vector<std::pair<const void*, std::function<void()>>>;
// Never freed: owners of static notifications may unregister during exit.
ShutdownClears& shutdownClears() {
    static ShutdownClears* list = new ShutdownClears;
    return *list;
}
} // namespace

void ScriptManager::addShutdownClear(const void* key, std::function<void()> clear) {
    removeShutdownClear(key);
    shutdownClears().emplace_back(key, std::move(clear));
}

void ScriptManager::removeShutdownClear(const void* key) {
    ShutdownClears& list = shutdownClears();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->first == key) {
            list.erase(it);
            return;
        }
    }
}

void ScriptManager::runShutdownClears() {
    // A clear action may release handlers whose destruction adds or removes
    // entries: work on a copy.
    ShutdownClears clears = shutdownClears();
    for (auto& entry : clears) {
        if (entry.second) entry.second();
    }
}

std::shared_ptr<ScriptFunctionRef> ScriptManager::makeFunctionRef(int index) {
    return std::make_shared<ScriptFunctionRef>(m_state, index, m_stateLife);
}

void ScriptManager::doFile(const std::string& path) {
    lua_State* L = m_state;
    if (!L) return;
    const int top = lua_gettop(L);
    const std::string fullPath = ResourceManager::getInstance()->getResourceRoot() + path;
    // The file goes straight to the loader: its name is never pasted into
    // Lua source, whatever characters the folder holds.
    int status = luaL_loadfile(L, fullPath.c_str());
    if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != LUA_OK) reportLuaError(false);
    lua_settop(L, top);
}

bool ScriptManager::doString(const std::string& source, const std::string& chunkName) {
    lua_State* L = m_state;
    if (!L) return false;
    const int top = lua_gettop(L);
    int status = luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str());
    if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != LUA_OK) reportLuaError(false);
    lua_settop(L, top);
    return status == LUA_OK;
}

void ScriptManager::reportLuaError(bool withTraceback) {
    reportLuaErrorOn(m_state, withTraceback);
}

void ScriptManager::pushExitToken(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kExitToken));
}

bool ScriptManager::isExitToken(lua_State* L, int index) {
    return lua_islightuserdata(L, index) && lua_touserdata(L, index) == &kExitToken;
}

int ScriptManager::onLuabindError(lua_State* L) {
    reportLuaErrorOn(L, true);
    return 1; // the error value, unchanged
}

bool ScriptManager::printCallStack() {
    lua_State* L = m_state;
    if (!L) return false;
    LogBatch batch;
    lua_Debug ar;
    int level = 0;
    for (; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Slnuf", &ar);
        const int fn = lua_gettop(L);
        const char* name = ar.name ? ar.name : "?";
        const int frameIndent = 2 * level;
        const int varIndent = 2 * level + 2;

        if (std::string(ar.short_src) == "[C]") {
            Log::writeInfo("Lua:%*s  ###:  %s", frameIndent, "", name);
            lua_pop(L, 1);
            continue;
        }
        Log::writeInfo("Lua:%*s  %.120s (%d):  %s", frameIndent, "", ar.source, ar.currentline,
                       name);

        for (int i = 1;; ++i) {
            const char* local = lua_getlocal(L, &ar, i);
            if (!local) break;
            if (std::string(local) == "(*temporary)") {
                lua_pop(L, 1);
                continue;
            }
            switch (lua_type(L, -1)) {
            case LUA_TNIL:
                Log::writeInfo("Lua:%*s  > %s = NIL", varIndent, "", local);
                break;
            case LUA_TNUMBER:
                Log::writeInfo("Lua:%*s  > %s = %s", varIndent, "", local, numberText(L, -1).c_str());
                break;
            case LUA_TSTRING:
                if (lua_isnumber(L, -1))
                    Log::writeInfo("Lua:%*s  > %s = %s", varIndent, "", local, lua_tostring(L, -1));
                else
                    Log::writeInfo("Lua:%*s  > %s = '%s'", varIndent, "", local, lua_tostring(L, -1));
                break;
            case LUA_TBOOLEAN:
                Log::writeInfo("Lua:%*s  > %s = %s", varIndent, "", local,
                               lua_toboolean(L, -1) ? "true" : "false");
                break;
            case LUA_TLIGHTUSERDATA:
                Log::writeInfo("Lua:%*s  > %s = <lightuserdata %p>", varIndent, "", local,
                               lua_touserdata(L, -1));
                break;
            case LUA_TUSERDATA:
                Log::writeInfo("Lua:%*s  > %s = <userdata %p>", varIndent, "", local,
                               lua_touserdata(L, -1));
                break;
            case LUA_TFUNCTION:
                if (lua_iscfunction(L, -1))
                    Log::writeInfo("Lua:%*s  > %s = <C function %p>", varIndent, "", local,
                                   reinterpret_cast<void*>(lua_tocfunction(L, -1)));
                else
                    Log::writeInfo("Lua:%*s  > %s = <Lua function %p>", varIndent, "", local,
                                   lua_topointer(L, -1));
                break;
            case LUA_TTABLE:
                Log::writeInfo("Lua:%*s  > %s = <table %p>", varIndent, "", local,
                               lua_topointer(L, -1));
                break;
            default:
                Log::writeInfo("Lua:%*s  > %s = <%s>", varIndent, "", local,
                               luaL_typename(L, -1));
                break;
            }
            lua_pop(L, 1);
        }

        for (int i = 1;; ++i) {
            const char* up = lua_getupvalue(L, fn, i);
            if (!up) break;
            Log::writeInfo("Lua:%*s  => %s", varIndent, "", up);
            lua_pop(L, 1);
        }
        lua_pop(L, 1); // the frame's function
    }
    return level > 0;
}

// ---------------------------------------------------------------------------
// Script handlers of the notifications whose arguments this layer knows.

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f) {
    callScriptFunction(f);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, float value) {
    callScriptFunction(f, value);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, bool value) {
    callScriptFunction(f, value);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, const std::string& value) {
    callScriptFunction(f, value);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, int a, int b) {
    callScriptFunction(f, a, b);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, bool a,
                                            const std::string& b) {
    callScriptFunction(f, a, b);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, const std::string& a,
                                            const std::string& b) {
    callScriptFunction(f, a, b);
}
void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, Resource* resource) {
    callScriptFunction(f, resource);
}

} // namespace QeltEngine
