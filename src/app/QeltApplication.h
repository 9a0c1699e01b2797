#pragma once
#include "app/QeltApplicationDescriptor.h"
#include "foundation/Notification.h"
#include "foundation/Vector2.h"
#include "input/QeltKey.h"
#include <exception>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class IPlatform;
class AudioManager;
class QeltApplication;

// The one application object of the process (null before its constructor and
// after its destructor).
QeltApplication* getApplication();

// The game's edition, from the Lua global IS_COLLECTORS_EDITION by Lua truth
// (only nil and false mean the standard edition).
bool isCollectorsEdition();

// Owns the descriptor copy, the platform and the audio manager; runs the
// engine's start-up and shutdown in their fixed order. The game derives its
// own class and overrides initGame.
class QeltApplication {
public:
    explicit QeltApplication(const QeltApplicationDescriptor& descriptor);
    virtual ~QeltApplication();

    // init, then the platform's main loop; the loop's result.
    virtual int run();
    // The game's start-up hook, the last step of init.
    virtual void initGame();
    virtual void openPendingURL();

    void init();

    // The activation signal's handler: pause countdown and the script hooks
    // appFocusGain / appFocusLost.
    void onFocusChange(bool active);
    // The key signal's handler: Ctrl+F12 saves a screenshot when allowed.
    void makeScreenshot(QeltKey key, int pressCount, int character);
    void displayMessage(const std::string& text, bool force);
    void displayLocalizedMessage(const std::string& key, const std::string& fallbackText);

    void setDebugBorderActive(bool active) { m_debugBorderActive = active; }
    bool isDebugBorderActive() const { return m_debugBorderActive; }
    void setRespondingChainLogLevel(const std::vector<std::string>& arguments);
    int getRespondingChainLogLevel() const { return m_respondingChainLogLevel; }
    void reloadContext();
    // The debug overlay: shown and active, or hidden and inactive.
    void showDebugInfo();
    void hideDebugInfo();

    IPlatform* getPlatform() const { return m_platform; }
    AudioManager* getAudioManager() const { return m_audioManager; }
    const QeltApplicationDescriptor& getApplicationDescriptor() const { return m_descriptor; }
    void setMinAlphaTestedValue(unsigned char value) { m_descriptor.minAlphaTestedValue = value; }
    unsigned char getMinAlphaTestedValue() const { return m_descriptor.minAlphaTestedValue; }

    const Vector2f& getBaseWorldSize() const { return m_baseWorldSize; }
    const Vector2f& getExtendedWorldSize() const { return m_extendedWorldSize; }
    const Vector2f& getWindowedWorldSize() const { return m_windowedWorldSize; }

    bool isHardwareVideo() const { return m_hardwareVideo; }
    bool isUsingShaders() const { return m_useShaders; }

    // The focus-loss pause; the main loop's update step counts it down.
    bool isPaused() const { return m_paused; }
    float getPauseCountdown() const { return m_pauseCountdown; }
    void setPauseCountdown(float seconds) { m_pauseCountdown = seconds; }

    // The status the program ends with: the one a script gave os.exit, else
    // 0, or non-zero once a script error escaped into the engine and ended
    // the run.
    int getExitStatus() const { return m_exitRequested ? m_requestedExitStatus : m_exitStatus; }
    void setExitStatus(int status) { m_exitStatus = status; }
    // For an error that left engine code (a script error out of a handler or
    // out of initGame, already reported with its traceback): an Error row, a
    // failing exit status and the platform's quit flag, so the run ends
    // through the ordinary shutdown and the profiles are saved. Once a script
    // has asked to exit, what leaves is that script on its way out: no row,
    // and the status stays the one it gave.
    void endAfterError(const char* where, const std::exception& error);

    // A script's os.exit: the game ends as the orderly exit ends it (the
    // platform's quit flag: the loop stops after the pass, and the whole
    // shutdown runs, the profiles saved), and the process then ends with
    // `status`. The first request's status holds, as the first os.exit would
    // have ended the process.
    void exitFromScript(int status);
    bool isExitRequestedByScript() const { return m_exitRequested; }
    // The status the process ends with, as the last application left it
    // once its shutdown, the scripts' last handlers and finalizers included,
    // is over (0 before any application has ended).
    static int finalExitStatus();

    // World sizes from the descriptor's integer sizes (base 0x0 = extended;
    // a 4:3 extended size widens the extended world to 16:12 of the base).
    static void computeWorldSizes(const QeltApplicationDescriptor& descriptor, Vector2f& base,
                                  Vector2f& extended, Vector2f& windowed);
    // The rule of the "log_responding_chain" command: the new level, or
    // `current` when the arguments don't name one.
    static int parseRespondingChainLogLevel(const std::vector<std::string>& arguments, int current);
    // "Version - " text of the build: "Mmm dd yyyy hh:mm:ss".
    static std::string buildStamp();

    static void registerLua(lua_State* L);

    Notification<void(bool)> onScreenModeChange{"onScreenModeChange"};
    Notification<void(int, int)> onScreenRatioChange{"onScreenRatioChange"};
    Notification<void()> onDidFinishLaunching{"onDidFinishLaunching"};

private:
    QeltApplication(const QeltApplication&) = delete;
    QeltApplication& operator=(const QeltApplication&) = delete;

    void reserveEngineFiles();
    void registerConsoleCommands();
    // The debug overlay's console command, once the overlay exists.
    void registerDebugInfoCommand();

    float m_pauseCountdown = 0.0f;
    IPlatform* m_platform = nullptr;
    AudioManager* m_audioManager = nullptr;
    Vector2f m_baseWorldSize;
    Vector2f m_extendedWorldSize;
    Vector2f m_windowedWorldSize;
    bool m_debugBorderActive = false;
    bool m_hardwareVideo = false;
    bool m_useShaders = false;
    int m_respondingChainLogLevel = 0;
    QeltApplicationDescriptor m_descriptor;
    bool m_paused = false;
    int m_exitStatus = 0;
    bool m_exitRequested = false;
    int m_requestedExitStatus = 0;
};

} // namespace QeltEngine
