/*
 * Exposes ZintHelpers to Lua. The global getZintHelpers returns the platform's instance wrapped in
 * a checked pointer. The class binding covers both enums, the six notifications as properties and
 * the service methods. Each notification property hands out a handle pointing into the live
 * object, so a script subscribes on the instance itself. getZintSplashButton goes through a
 * wrapper, so scripts receive nil whatever the C++ call returns.
 */
#include "app/ZintHelpers.h"
#include "foundation/NotificationBinding.h"
#include "app/QeltApplication.h"
#include "app/IPlatform.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
// With no application, no platform, or no helpers from the platform, the checked pointer wraps
// null instead of failing here.
LuaCheckedPtr<ZintHelpers> luaGetZintHelpers() {
    QeltApplication* app = getApplication();
    IPlatform* platform = app ? app->getPlatform() : nullptr;
    return LuaCheckedPtr<ZintHelpers>(platform ? platform->getZintHelpers() : nullptr);
}


// Each getter hands out the address of a member notification, so a handle stays meaningful only
// while this ZintHelpers lives. With only a getter, luabind makes every such property read-only.
NotificationHandle<void(bool)> notificationNewsLetterSentComplete(ZintHelpers& z) { return &z.onNewsLetterSentComplete; }
NotificationHandle<void(const std::string&)> notificationUserNameChanged(ZintHelpers& z) { return &z.onUserNameChanged; }
NotificationHandle<void(int)> notificationReloadScore(ZintHelpers& z) { return &z.onReloadScore; }
NotificationHandle<void(bool)> notificationScoreSent(ZintHelpers& z) { return &z.onScoreSent; }
NotificationHandle<void()> notificationMainMenuButtonClick(ZintHelpers& z) { return &z.onMainMenuButtonClick; }
NotificationHandle<void()> notificationMoreGamesClosed(ZintHelpers& z) { return &z.onMoreGamesClosed; }
// The splash button never exists here: Lua gets nil after the stub's row.
// (The drawable's class need not be known to this file.)
luabind::object luaGetZintSplashButton(ZintHelpers& z) {
    // Called only for its log row. The result is dropped, so even a subclass that returned a
    // button would still give the script nil.
    z.getZintSplashButton();
    return luabind::object();
}
} // namespace

// Uses LuaCheckedPtr as the holder type, so every script handle to this class is a checked pointer
// like the one getZintHelpers returns.
void ZintHelpers::registerLua(lua_State* L) {
    using namespace luabind;
    using Z = ZintHelpers;
    // The enum values are registered inside the class, so scripts read them as fields of
    // ZintHelpers such as ZintHelpers.DEVICE_IPAD. isIpadBuild and removeAllHandlers are not
    // bound, so clearing handlers is left to the C++ side.
    module(L)[
        class_<Z, LuaCheckedPtr<Z>>("ZintHelpers")
            .enum_("DeviceType")[
                value("DEVICE_UNKOWN", DEVICE_UNKOWN),
                value("DEVICE_IPAD", DEVICE_IPAD),
                value("DEVICE_IPHONE", DEVICE_IPHONE),
                value("DEVICE_IPOD", DEVICE_IPOD)
            ]
            .enum_("adsOrigin")[
                value("ZINTADS_ORIGIN_DEFAULT", ZINTADS_ORIGIN_DEFAULT),
                value("ZINTADS_ORIGIN_TOP", ZINTADS_ORIGIN_TOP),
                value("ZINTADS_ORIGIN_BOTTOM", ZINTADS_ORIGIN_BOTTOM)
            ]
            .property("onNewsLetterSentComplete", &notificationNewsLetterSentComplete)
            .property("onUserNameChanged", &notificationUserNameChanged)
            .property("onReloadScore", &notificationReloadScore)
            .property("onScoreSent", &notificationScoreSent)
            .property("onMainMenuButtonClick", &notificationMainMenuButtonClick)
            .property("onMoreGamesClosed", &notificationMoreGamesClosed)
            .def("setIpadBuild", &Z::setIpadBuild)
            .def("showMoreGames", &Z::showMoreGames)
            .def("hideMoreGames", &Z::hideMoreGames)
            .def("showSupport", &Z::showSupport)
            .def("showPrivacy", &Z::showPrivacy)
            .def("showTerms", &Z::showTerms)
            .def("startAds", &Z::startAds)
            .def("stopAds", &Z::stopAds)
            .def("skipAds", &Z::skipAds)
            .def("showAds", &Z::showAds)
            .def("hideAds", &Z::hideAds)
            .def("beginLogSession", &Z::beginLogSession)
            .def("endLogSession", &Z::endLogSession)
            .def("logEvent", &Z::logEvent)
            .def("showTellAFriend", &Z::showTellAFriend)
            .def("showNewsLetter", &Z::showNewsLetter)
            .def("getNewsLetterSent", &Z::getNewsLetterSent)
            .def("logMainMenuShown", &Z::logMainMenuShown)
            .def("logRateMainMenuCanceled", &Z::logRateMainMenuCanceled)
            .def("logOptionsShown", &Z::logOptionsShown)
            .def("logLevelStart", &Z::logLevelStart)
            .def("logLevelFinished", &Z::logLevelFinished)
            .def("logMiniGameStart", &Z::logMiniGameStart)
            .def("logMiniGameSkipped", &Z::logMiniGameSkipped)
            .def("logMiniGameFinished", &Z::logMiniGameFinished)
            .def("logAchievementEarned", &Z::logAchievementEarned)
            .def("logTellAFriendTapped", &Z::logTellAFriendTapped)
            .def("logGameCompleted", &Z::logGameCompleted)
            .def("authenticateLocalUser", &Z::authenticateLocalUser)
            .def("showLeaderboard", &Z::showLeaderboard)
            .def("submitScore", &Z::submitScore)
            .def("submitAchievement", &Z::submitAchievement)
            .def("mainMenuRate", &Z::mainMenuRate)
            .def("showRating", &Z::showRating)
            .def("userDidSignificantEvent", &Z::userDidSignificantEvent)
            .def("canShowRating", &Z::canShowRating)
            .def("alreadyRatedOrDeclined", &Z::alreadyRatedOrDeclined)
            .def("isInternetAvailable", &Z::isInternetAvailable)
            .def("setDeviceType", &Z::setDeviceType)
            .def("getDeviceType", &Z::getDeviceType)
            .def("getZintSplashButton", &luaGetZintSplashButton),
        def("getZintHelpers", &luaGetZintHelpers)
    ];
}

} // namespace QeltEngine
