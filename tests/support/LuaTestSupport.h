#pragma once
#include "foundation/Log.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptManager.h"

#include <lua.hpp>
#include <luabind/luabind.hpp>

#include <gtest/gtest.h>

#include <string>

namespace QeltEngine::test {

// How many times `needle` occurs in `text`, without overlaps.
inline int countIn(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::string::size_type p = 0; (p = text.find(needle, p)) != std::string::npos; p += needle.size()) ++n;
    return n;
}

// Collects the log rows written while it lives (messages, one per line).
class LogCapture {
public:
    std::string text() { return m_batch.takeText(); }
    int count(const std::string& needle) { return countIn(text(), needle); }

private:
    LogBatch m_batch;
};

inline ScriptManager* scripts() { return ScriptManager::getInstance(); }
inline lua_State* luaState() { return scripts()->getLuaState(); }

// Runs Lua source; false (and the Lua error row) when it failed.
inline bool runLua(const std::string& source) {
    return scripts()->doString(source, "test");
}

// A global of the script state, as text ("nil" when unset).
inline std::string luaGlobalText(const char* name) {
    lua_State* L = luaState();
    lua_getglobal(L, name);
    std::string text;
    if (lua_isnil(L, -1)) text = "nil";
    else if (lua_isboolean(L, -1)) text = lua_toboolean(L, -1) ? "true" : "false";
    else if (const char* s = lua_tostring(L, -1)) text = s;
    else text = luaL_typename(L, -1);
    lua_pop(L, 1);
    return text;
}

} // namespace QeltEngine::test
