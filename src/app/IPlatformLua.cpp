/*
 * Exposes the platform to scripts as the class "Platform", held through LuaCheckedPtr, together
 * with a global openURL. Small wrappers adapt the calls whose C++ shape does not fit Lua.
 */
#include "app/IPlatform.h"

#include "app/ApplicationBinding.h"
#include "app/QeltApplication.h"
#include "render/RenderSystemBinding.h"
#include "foundation/LuaCheckedPtrBinding.h"

#include <string>

namespace QeltEngine {

namespace {
void luaOpenURL(const std::string& fileName) {
    // Does nothing before the application or its platform exists. Otherwise it only queues the
    // URL, which opens on a later game update.
    QeltApplication* app = getApplication();
    if (app && app->getPlatform()) app->getPlatform()->openURL(fileName);
}

IWindow* luaGetWindow(IPlatform& platform) { return platform.getWindow(); }
RenderSystem* luaGetRenderSystem(IPlatform& platform) { return platform.getRenderSystem(); }

// Lua strings cannot be changed in place, so the script's path goes in as a
// copy and only the platform's answer comes back.
bool luaGetOpenFileName(const IPlatform& platform, std::string path) {
    return platform.getOpenFileName(path);
}
} // namespace

void registerPlatformLua(lua_State* L) {
    using namespace luabind;
    using P = IPlatform;
    // Only these members reach scripts: getClipboardText, shellOpen and every path except the
    // storage path stay on the C++ side.
    module(L)[
        class_<P, LuaCheckedPtr<P>>("Platform")
            .def("exit", &P::exit)
            .def("getWindow", &luaGetWindow)
            .def("getRenderSystem", &luaGetRenderSystem)
            .def("setUseBuiltInVirtualKeyboard", &P::setUseBuiltInVirtualKeyboard)
            .def("isUsingBuiltInVirtualKeyboard", &P::isUsingBuiltInVirtualKeyboard)
            .def("callVirtualKeyboardWithFrame", &P::callVirtualKeyboardWithFrame)
            .def("getStoragePath", &P::getStoragePath)
            .def("showMessageBox", &P::showMessageBox)
            .def("getTotalPhysMemorySize", &P::getTotalPhysMemorySize)
            .def("getAvailablePhysMemorySize", &P::getAvailablePhysMemorySize)
            .def("getOpenFileName", &luaGetOpenFileName),
        def("openURL", &luaOpenURL)
    ];
}

} // namespace QeltEngine
