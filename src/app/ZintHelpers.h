/*
 * Declares ZintHelpers, an object scripts reach through getZintHelpers. Its virtual service calls
 * do nothing or give a fixed negative answer unless a subclass overrides them. It also keeps two
 * plain settings, the device type and the iPad build flag, and six notifications that scripts
 * subscribe to; removeAllHandlers empties all six at once.
 */
#pragma once
#include "foundation/Notification.h"
#include "foundation/Validated.h"
#include <string>

struct lua_State;

namespace QeltEngine {

class RenderedObject;

// The scripts' door to a publisher's online services (more games, ads, usage
// events, leaderboards, rating prompts). None of them exists on the desktop:
// every call is a harmless stub, so scripts written for several platforms run
// unchanged. Owned by the platform.
class ZintHelpers : public Validated {
public:
    // The numbers are fixed because scripts read them as constants of the Lua class, so reordering
    // them changes what scripts compare against.
    enum DeviceType { DEVICE_UNKOWN = 0, DEVICE_IPAD = 1, DEVICE_IPHONE = 2, DEVICE_IPOD = 3 };
    // Only passed to startAds, which ignores it here.
    enum adsOrigin { ZINTADS_ORIGIN_DEFAULT = 0, ZINTADS_ORIGIN_TOP = 1, ZINTADS_ORIGIN_BOTTOM = 2 };

    ZintHelpers() = default;
    virtual ~ZintHelpers() = default;

    // Bound to Lua, while isIpadBuild is not, so scripts can set this flag but cannot read it
    // back.
    void setIpadBuild(bool ipadBuild) { m_ipadBuild = ipadBuild; }
    bool isIpadBuild() const { return m_ipadBuild; }

    virtual void showMoreGames() {}
    virtual void hideMoreGames() {}
    virtual void showSupport() {}
    virtual void showPrivacy() {}
    virtual void showTerms() {}
    virtual void startAds(adsOrigin) {}
    virtual void stopAds() {}
    virtual void skipAds() {}
    virtual void showAds() {}
    virtual void hideAds() {}
    virtual void beginLogSession() {}
    virtual void endLogSession() {}
    virtual void logEvent(const std::string&) {}
    virtual void showTellAFriend() {}
    virtual void showNewsLetter() {}
    // Always false here, so a script never sees the newsletter as already sent.
    virtual bool getNewsLetterSent() { return false; }
    virtual void logMainMenuShown() {}
    virtual void logRateMainMenuCanceled() {}
    virtual void logOptionsShown() {}
    virtual void logLevelStart(const std::string&) {}
    virtual void logLevelFinished(const std::string&) {}
    virtual void logMiniGameStart(const std::string&) {}
    virtual void logMiniGameSkipped(const std::string&) {}
    virtual void logMiniGameFinished(const std::string&) {}
    virtual void logAchievementEarned(const std::string&) {}
    virtual void logTellAFriendTapped() {}
    virtual void logGameCompleted() {}
    virtual void authenticateLocalUser(const std::string&) {}
    virtual void showLeaderboard(const std::string&) {}
    virtual void submitScore(int) {}
    virtual void submitAchievement(const std::string&, float) {}
    virtual void mainMenuRate() {}
    virtual void showRating() {}
    virtual void userDidSignificantEvent() {}
    virtual void canShowRating(bool) {}
    // These two have no inline body; ZintHelpers.cpp defines them to log an Error row and return
    // false.
    virtual bool alreadyRatedOrDeclined();
    virtual bool isInternetAvailable();

    void setDeviceType(DeviceType type) { m_deviceType = type; }
    DeviceType getDeviceType() const { return m_deviceType; }

    // Returns null after an Info row. The Lua binding discards the result and gives nil in every
    // case.
    virtual RenderedObject* getZintSplashButton();

    // Drops every handler, so no script function outlives the Lua state.
    void removeAllHandlers();

    // Registers the class, its enums and the global getZintHelpers; it is defined in
    // ZintHelpersLua.cpp.
    static void registerLua(lua_State* L);

    // Scripts reach each notification through a Lua property of the same name. Any handler a
    // script attaches stays until removeAllHandlers.
    Notification<void(bool)> onNewsLetterSentComplete{"onNewsLetterSentComplete"};
    Notification<void(const std::string&)> onUserNameChanged{"onUserNameChanged"};
    Notification<void(int)> onReloadScore{"onReloadScore"};
    Notification<void(bool)> onScoreSent{"onScoreSent"};
    Notification<void()> onMainMenuButtonClick{"onMainMenuButtonClick"};
    Notification<void()> onMoreGamesClosed{"onMoreGamesClosed"};

private:
    // Stays unknown until setDeviceType is called.
    DeviceType m_deviceType = DEVICE_UNKOWN;
    // True until a setIpadBuild(false).
    bool m_ipadBuild = true;
};

} // namespace QeltEngine
