#include "ui/ConsoleCommand.h"

#include "foundation/Log.h"
#include "script/ScriptManager.h"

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
    if (ScriptManager::isDestroyed()) return;
    lua_State* L = ScriptManager::getInstance()->getLuaState();
    if (!L) return;
    // Only a global function of exactly that name is called; the name is
    // never run as source.
    luabind::object function = luabind::globals(L)[m_luaFunction];
    if (luabind::type(function) != LUA_TFUNCTION) {
        Log::writeError("Lua error: console command '%s': '%s' is not a Lua function.",
                        m_name.c_str(), m_luaFunction.c_str());
        return;
    }
    // A failing function has been reported (with its traceback) by the
    // script manager's error callback; the console goes on.
    const int top = lua_gettop(L);
    try {
        switch (params.size()) {
        case 0: luabind::call_function<void>(function); break;
        case 1: luabind::call_function<void>(function, params[0]); break;
        case 2: luabind::call_function<void>(function, params[0], params[1]); break;
        default: luabind::call_function<void>(function, params[0], params[1], params[2]); break;
        }
    } catch (const luabind::error&) {
        lua_settop(L, top); // the error value luabind leaves on the stack
    } catch (const std::exception& e) {
        Log::writeError("Lua error: console command '%s': %s", m_name.c_str(), e.what());
    }
}

} // namespace QeltEngine
