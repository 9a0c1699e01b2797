#include "ui/ConsoleCommand.h"

#include "foundation/LuaCheckedPtr.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
void luaSetAction(ConsoleCommand& command, const std::string& luaFunctionName) {
    command.setAction(luaFunctionName);
}
void luaAddPossibleParam(ConsoleCommand& command, const std::string& value) {
    command.addPossibleParam(value);
}
bool luaRemovePossibleParam(ConsoleCommand& command, const std::string& value) {
    return command.removePossibleParam(value);
}
} // namespace

// Scripts reach commands through the console's registerCommand and
// getCommand. Engine callables have no script form, so only the Lua
// function name can be set from scripts.
void ConsoleCommand::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<ConsoleCommand, LuaCheckedPtr<ConsoleCommand>>("ConsoleCommand")
            .def("setAction", &luaSetAction)
            .def("addPossibleParam", &luaAddPossibleParam)
            .def("removePossibleParam", &luaRemovePossibleParam)
    ];
}

} // namespace QeltEngine
