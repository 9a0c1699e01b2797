#include "app/QeltApplication.h"
#include "foundation/NotificationBinding.h"
#include "app/IPlatform.h"
#include "audio/AudioManager.h"
#include "foundation/LuaCheckedPtrBinding.h"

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
} // namespace

void QeltApplication::registerLua(lua_State* L) {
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
