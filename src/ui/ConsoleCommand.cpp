#include "ui/ConsoleCommand.h"

#include "foundation/Log.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"

#include <lua.hpp>
#include <luabind/luabind.hpp>

namespace QeltEngine {

ConsoleCommand::ConsoleCommand(const std::string& name) : m_name(name) {}

ConsoleCommand::~ConsoleCommand() = default;

void ConsoleCommand::execute(const std::vector<std::string>& params) {
    if (!m_luaFunction.empty() && params.size() <= kMaxLuaParams) callLuaFunction(params);
    if (m_action) m_action();
    if (m_boolAction) m_boolAction(!params.empty() && params[0] == "true");
    if (m_paramsAction) m_paramsAction(params);
}

void ConsoleCommand::callLuaFunction(const std::vector<std::string>& params) {
    ScriptManager* scripts = ScriptManager::peekInstance();
    // On the thread of the script that runs the command (Console:runCommand
    // in a coroutine), where its os.exit must end that script.
    lua_State* L = scripts ? scripts->getRunningState() : nullptr;
    if (!L) return;
    // Only a global function of exactly that name is called (read raw); the
    // name is never run as source.
    const int top = lua_gettop(L);
    bool found = false;
    const int status = runProtected(L, [&](lua_State* S) {
        lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushlstring(S, m_luaFunction.data(), m_luaFunction.size());
        lua_rawget(S, -2);
        if (!lua_isfunction(S, -1)) return 0;
        found = true;
        for (const std::string& param : params) lua_pushlstring(S, param.data(), param.size());
        lua_call(S, static_cast<int>(params.size()), 0);
        return 0;
    }, 0, true);
    // A failing function has been reported (with its traceback) by the
    // script manager's error handler; the console goes on. An os.exit in it
    // ends whatever script ran the command, as it would have ended a script
    // that called the function itself.
    if (status != LUA_OK && ScriptManager::isExitToken(L, -1)) {
        lua_settop(L, top);
        ScriptManager::raiseExit(L);
    }
    lua_settop(L, top);
    if (!found && status == LUA_OK)
        Log::writeError("Lua error: console command '%s': '%s' is not a Lua function.", m_name.c_str(),
                        m_luaFunction.c_str());
}

} // namespace QeltEngine
