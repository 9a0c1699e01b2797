#pragma once
#include "foundation/Notification.h"
#include "foundation/Singleton.h"
#include "foundation/Vector2.h"
#include "input/QeltKey.h"

#include <exception>
#include <map>
#include <vector>

namespace QeltEngine {

class InputCursor;
class InputResponder;
class InputHost;
class InputScene;
class ScreenFocusInfo;

enum ETouchSignalType {
    TOUCH_BEGAN = 0,
    TOUCH_MOVED = 1,
    TOUCH_ENDED = 2,
    TOUCH_CANCELLED = 3,
};

// Sits between the platform window and the scene: takes keys, mouse moves,
// buttons, the wheel, activation and touches, keeps the key states and one
// screen focus per pointer, and drives the frame (game update, then render).
class InputDispatcher : public Singleton<InputDispatcher> {
public:
    // Ids of the pointers this platform has.
    static constexpr int kMouseFocusId = 1;
    static constexpr int kSimulatedTouchId = -1;

    // One main-loop pass: false when the focus-loss pause has idled the game.
    bool update(float dt);
    void onGameUpdate(float dt);
    void renderFrame();

    // Window entry points.
    void onKey(QeltKey key, bool pressed, int character);
    void onMouseMove(const Vector2f& windowPosition);
    void onMouseWheel(float notches);
    void clearKeyStates();
    // Slots of the signals (connected by the constructor).
    void onMouseButton(int button, bool pressed, int clicks);
    void onApplicationActive(bool active);
    void onTouch(ETouchSignalType type, const Vector2f& windowPosition, int tapCount, int id);

    void onTouchEnded(const Vector2f& windowPosition, int id);
    void cancelTouch(int id, bool destroyCursor, int tap);
    void clearFocuses();
    // Before an entity leaves the tree: no focus may keep pointing into it.
    // While the focuses let go of it (their handlers run), hit tests pass it
    // over and it cannot be dragged (isBeingReleased).
    void releaseResponder(InputResponder* entity);
    // Right before an entity is freed: a focus still pointing into it lets
    // go without telling anyone; the entity is gone for scripts already.
    // Nothing aims a focus there after its release (a dying entity takes no
    // pointer), so this only guards against what the release missed.
    void dropResponder(InputResponder* entity);
    // A responder's or a cursor's own teardown: no focus keeps its address
    // (nothing is told, no count changes: it is being freed).
    void forgetResponder(InputResponder* responder);
    void forgetCursor(InputCursor* cursor);
    // Whether `responder` lies in what releaseResponder is letting go of now.
    static bool isBeingReleased(const InputResponder* responder);
    // Whether `responder` or a responder above it is being destroyed (asked
    // for, begun, or being let go of).
    static bool isLeaving(const InputResponder* responder);
    // Whether the game is ending: the host says so, or `kept` (an error a
    // pass kept) is a script's os.exit leaving.
    static bool isExitAsked(const std::exception_ptr& kept);

    void setSimulateTouch(bool on);
    bool isSimulatingTouch() const { return m_simulateTouch; }
    const Vector2f& getSimulatedTouchPosition() const { return m_simulatedTouchPosition; }

    bool isKeyPressed(int key) const { return getKeyPressCount(key) > 0; }
    int getKeyPressCount(int key) const;

    // Focuses by pointer id (null when none), or by index in id order.
    ScreenFocusInfo* getScreenFocus(int id) const;
    ScreenFocusInfo* getScreenFocusAt(int index) const;
    int getScreenFocusesCount() const { return static_cast<int>(m_focuses.size()); }

    void abortDrags() { m_abortDragsRequested = true; }
    void cancelScreenFocuses();
    void setMultiTouchEnabled(bool enabled);
    bool isMultiTouchEnabled() const { return m_multiTouchEnabled; }

    Notification<void(bool)> activationSignal;
    Notification<void(QeltKey, int, int)> keySignal;
    Notification<void(const Vector2f&)> mouseMoveSignal;
    Notification<void(int, bool, int)> mouseButtonSignal;
    Notification<void(ETouchSignalType, const Vector2f&, int, int)> touchSignal;
    Notification<void(float)> gameUpdateSignal;
    Notification<void()> renderSignal;

    // The focus whose events are being delivered (null outside deliveries).
    static ScreenFocusInfo* getHandledScreenFocus();
    // Makes a focus the handled one for a scope, restoring the previous one
    // on every exit (script errors travel as exceptions through deliveries).
    // A focus is never freed while a scope holds it: one deleted meanwhile
    // is freed as its last scope ends, so neither the handled focus nor a
    // saved one nor the focus's own code running under it outlives it.
    struct HandledFocusScope {
        explicit HandledFocusScope(ScreenFocusInfo* focus);
        ~HandledFocusScope();
        HandledFocusScope(const HandledFocusScope&) = delete;
        HandledFocusScope& operator=(const HandledFocusScope&) = delete;
        ScreenFocusInfo* saved;
        ScreenFocusInfo* held;
    };

    // The scene pointers act on; not owned. May be set before the
    // dispatcher exists.
    static void setScene(InputScene* scene);
    // The application's side of input (null removes it).
    static void setHost(InputHost* host);
    static InputScene* getActiveScene();

    // The application's responder-chain log level; without an application
    // (tools, tests) the standalone level.
    static int getRespondingChainLogLevel();
    static void setStandaloneLogLevel(int level);

    // Window pixels to world coordinates through the window's mapping (the
    // identity while no window exists).
    static Vector2f windowToWorld(const Vector2f& windowPosition);
    static void printScriptCallStack();

protected:
    InputDispatcher();
    ~InputDispatcher() override;

private:
    // False when the focus was refused.
    bool addScreenFocusAtWorld(const Vector2f& worldPosition, int clicks, int id,
                               InputCursor* cursor);
    void moveFocus(int id, const Vector2f& windowPosition);
    void deleteFocus(ScreenFocusInfo* focus, bool destroyCursor);
    // The ids of the focuses now, for walks whose handlers may end focuses.
    std::vector<int> focusIds() const;

    bool m_multiTouchEnabled = true;
    bool m_simulateTouch = false;
    Vector2f m_simulatedTouchPosition;
    std::map<int, int> m_keyStates;
    std::map<int, ScreenFocusInfo*> m_focuses;
    bool m_clearFocusesRequested = false;
    bool m_abortDragsRequested = false;
    // clearFocuses runs: no pointer begins meanwhile.
    bool m_clearing = false;
};

} // namespace QeltEngine
