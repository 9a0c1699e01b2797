/*
 * Exposes the engine log to Lua scripts: registerLua binds five thin wrappers that forward a
 * script's strings to Log, passing the text as an argument rather than as the format string.
 */
#include "foundation/Log.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
// Script text is data, never a format.
void luaWriteError(const std::string& text) { Log::writeError("%s", text.c_str()); }
void luaWriteWarning(const std::string& text) { Log::writeWarning("%s", text.c_str()); }
void luaWriteInfo(const std::string& text) { Log::writeInfo("%s", text.c_str()); }
void luaWriteDebug(const std::string& category, const std::string& text) {
    Log::writeDebug(category.c_str(), "%s", text.c_str());
}
void luaAllowDebug(const std::string& category, bool allow) {
    // Unlike the writers, which call Log's static functions, this acts on the log's shared
    // instance.
    Log::getInstance()->allowDebug(category, allow);
}
} // namespace

void Log::registerLua(lua_State* L) {
    using namespace luabind;
    // An unnamed luabind module puts these functions in the state's global table, so a script
    // calls them as WriteInfo("text").
    module(L)[
        def("WriteError", &luaWriteError),
        def("WriteWarning", &luaWriteWarning),
        def("WriteInfo", &luaWriteInfo),
        def("WriteDebug", &luaWriteDebug),
        def("AllowDebug", &luaAllowDebug)
    ];
}

} // namespace QeltEngine
