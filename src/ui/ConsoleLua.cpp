#include "ui/Console.h"

#include "foundation/LuaCheckedPtrBinding.h"
#include "ui/ConsoleCommand.h"
#include "ui/WindowEntity.h"

namespace QeltEngine {

namespace {

void luaPushText(Console& console, const std::string& text) { console.pushText(text); }
LuaCheckedPtr<ConsoleCommand> luaRegisterCommand(Console& console, const std::string& name) {
    return LuaCheckedPtr<ConsoleCommand>(console.registerCommand(name));
}
LuaCheckedPtr<ConsoleCommand> luaGetCommand(Console& console, const std::string& name) {
    return LuaCheckedPtr<ConsoleCommand>(console.getCommand(name));
}
void luaSetKeyboardFocusFallback(Console& console, WindowEntity* window) {
    console.setKeyboardFocusFallback(window);
}
void luaRunCommand(Console& console, const std::string& text) { console.runCommand(text); }

} // namespace

// The constructor sets the global "Console" to the console. Commands run
// what was registered for them; a typed line is never run as Lua source.
void Console::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Console, bases<ControlEntity>, LuaCheckedPtr<Console>>("Console")
            .def("pushText", &luaPushText)
            .def("registerCommand", &luaRegisterCommand)
            .def("getCommand", &luaGetCommand)
            .def("setKeyboardFocusFallback", &luaSetKeyboardFocusFallback)
            .def("runCommand", &luaRunCommand)
    ];
}

} // namespace QeltEngine
