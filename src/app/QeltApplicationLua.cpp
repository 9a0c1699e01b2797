#include "app/QeltApplication.h"
#include "foundation/NotificationBinding.h"
#include "app/IPlatform.h"
#include "app/ApplicationBinding.h"
#include "audio/AudioManagerBinding.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptFinalizers.h"
#include "script/ScriptManager.h"

#include <lua.hpp>

#include <cstdlib>

namespace QeltEngine {

namespace {
LuaCheckedPtr<IPlatform> luaGetPlatform(QeltApplication& app) {
    return LuaCheckedPtr<IPlatform>(app.getPlatform());
}

NotificationHandle<void(bool)> notificationScreenModeChange(QeltApplication& app) { return &app.onScreenModeChange; }
NotificationHandle<void(int, int)> notificationScreenRatioChange(QeltApplication& app) { return &app.onScreenRatioChange; }
NotificationHandle<void()> notificationDidFinishLaunching(QeltApplication& app) { return &app.onDidFinishLaunching; }

void luaSetMinAlphaTestedValue(unsigned char value) {
    if (QeltApplication* app = getApplication()) app->setMinAlphaTestedValue(value);
}

unsigned char luaGetMinAlphaTestedValue() {
    QeltApplication* app = getApplication();
    return app ? app->getMinAlphaTestedValue() : QeltApplicationDescriptor().minAlphaTestedValue;
}
// os.exit([status [, close]]): the game ends through the engine's own
// shutdown rather than the C library's exit, which would take the managers
// down in the order of their making and only then the scene, whose handlers
// would then reach freed managers, and would skip saving the players. The
// state is closed by that shutdown, in its turn, whatever `close` says.
int exitFromScript(lua_State* L) {
    int status = EXIT_SUCCESS;
    if (lua_isboolean(L, 1)) status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
    else status = luaL_optint(L, 1, EXIT_SUCCESS);
    if (QeltApplication* app = getApplication()) app->exitFromScript(status);
    // A finalizer goes on to its end: it is not part of the script the
    // collector interrupted, which ends (if it must) at the engine's next
    // turn.
    if (ScriptFinalizers::isRunningFinalizer(L)) return 0;
    // Anything else leaves the running script at once, as the C library's
    // exit would.
    ScriptManager::pushExitToken(L);
    return lua_error(L);
}

void replaceOsExit(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "os");
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "exit");
        lua_pushcfunction(L, &exitFromScript);
        lua_rawset(L, -3);
    }
    lua_pop(L, 2);
}
} // namespace

void QeltApplication::registerLua(lua_State* L) {
    replaceOsExit(L);
    using namespace luabind;
    using A = QeltApplication;
    module(L)[
        class_<A>("QeltApplication")
            .property("onScreenModeChange", &notificationScreenModeChange)
            .property("onScreenRatioChange", &notificationScreenRatioChange)
            .property("onDidFinishLaunching", &notificationDidFinishLaunching)
            .def("getPlatform", &luaGetPlatform)
            .def("showDebugInfo", &A::showDebugInfo)
            .def("hideDebugInfo", &A::hideDebugInfo)
            .def("getApplicationDescriptor", &A::getApplicationDescriptor)
            .def("getAudioManager", &A::getAudioManager),
        def("setMinAlphaTestedValue", &luaSetMinAlphaTestedValue),
        def("getMinAlphaTestedValue", &luaGetMinAlphaTestedValue)
    ];
}

} // namespace QeltEngine
