#pragma once
#include "foundation/Validated.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

// One named command of the debug console. Running it runs only what was
// registered: a global Lua function called by name with the command's
// parameters as strings, and engine actions. Nothing typed is ever run as
// Lua source.
class ConsoleCommand : public Validated {
public:
    using Action = std::function<void()>;
    using BoolAction = std::function<void(bool)>;
    using ParamsAction = std::function<void(const std::vector<std::string>&)>;

    // Most parameters a Lua function is called with.
    static constexpr size_t kMaxLuaParams = 3;

    explicit ConsoleCommand(const std::string& name);
    ~ConsoleCommand();
    ConsoleCommand(const ConsoleCommand&) = delete;
    ConsoleCommand& operator=(const ConsoleCommand&) = delete;

    const std::string& getName() const { return m_name; }

    // Each overload replaces only its own action; several kinds may be set.
    void setAction(const std::string& luaFunctionName) { m_luaFunction = luaFunctionName; }
    void setAction(Action action) { m_action = std::move(action); }
    void setAction(BoolAction action) { m_boolAction = std::move(action); }
    void setAction(ParamsAction action) { m_paramsAction = std::move(action); }
    const std::string& getLuaFunction() const { return m_luaFunction; }

    // Values offered by the console's completion after the name, in
    // ascending byte order; stored unchanged.
    void addPossibleParam(const std::string& value) { m_possibleParams.insert(value); }
    bool removePossibleParam(const std::string& value) { return m_possibleParams.erase(value) > 0; }
    const std::set<std::string>& getPossibleParams() const { return m_possibleParams; }

    // In this order: the Lua function (only with at most kMaxLuaParams
    // parameters), the plain action, the flag action (true when the first
    // parameter is "true"), the parameter-list action. A missing or failing
    // Lua function is logged as a script error; the engine actions still run.
    void execute(const std::vector<std::string>& params);

    static void registerLua(lua_State* L);

private:
    void callLuaFunction(const std::vector<std::string>& params);

    std::string m_name;
    std::set<std::string> m_possibleParams;
    std::string m_luaFunction;
    Action m_action;
    BoolAction m_boolAction;
    ParamsAction m_paramsAction;
};

} // namespace QeltEngine
