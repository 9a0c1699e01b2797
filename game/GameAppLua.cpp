#include "GameApp.h"

#include "app/IPlatform.h"

#include <luabind/luabind.hpp>

#include <string>

using namespace QeltEngine;

namespace {
void copyToClipboard(const std::string& text) {
    // The text ends at its first zero byte, as a C string would.
    if (QeltApplication* app = getApplication())
        app->getPlatform()->setClipboardText(std::string(text.c_str()));
}
bool isCheatMode() { return false; }
bool isBuildForCustomerMode() { return true; }
bool isVRMode() { return true; }
bool isSurveyMode() { return false; }
} // namespace

void GameApp::registerBuildFlags(lua_State* L) {
    using namespace luabind;
    module(L)[
        def("copyToClipboard", &copyToClipboard),
        def("isCheatMode", &isCheatMode),
        def("isBuildForCustomerMode", &isBuildForCustomerMode),
        def("isVRMode", &isVRMode),
        def("isSurveyMode", &isSurveyMode)
        // "CreateCredits" joins here with the credits roll: the two logos
        // (and "Data/Textures/Logo/CE.png" for the collector's edition) and
        // the fifteen sections in their fixed order.
    ];
}
