/*
 * Tests WindowPC by pushing SDL events and checking what reaches the singleton InputDispatcher.
 * The areas covered are key codes and repeat counts, text typed without a key, the Alt+Enter mode
 * switch and its deferred apply, mouse button masks and simulated touches, wheel notches, focus
 * changes, and the starting window size.
 */
#include "app/sdl/WindowPC.h"
#include "platform/window/Messages.h"
#include "platform/window/Video.h"
#include "input/InputDispatcher.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace QeltEngine;
using namespace QeltEngine::sdl;
using sdl::Message;
using sdl::MessageType;

namespace {

// A real window (under xvfb-run) fed through SDL's queue and the message
// pump, as the main loop feeds it; what reaches the input dispatcher is
// recorded from its signals.
class WindowPCTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // When SDL video cannot start, each test of this fixture is skipped rather than failed.
        if (!sdl::initVideo(&error)) GTEST_SKIP() << "no display (run under xvfb-run): " << error;
        m_window = new WindowPC(1366, 768);
        ASSERT_TRUE(m_window->createWindow());
        ASSERT_NE(m_window->getNativeWindow(), nullptr);
        ASSERT_NE(m_window->getGLContext(), nullptr);
        InputDispatcher* input = InputDispatcher::getInstance();
        // The dispatcher is a singleton shared by every test, so touch simulation is switched off
        // here. The mouse test then expects button signals unless it turns simulation on itself.
        input->setSimulateTouch(false);
        // The lambdas capture this, so every connection has to be removed before the fixture goes
        // away.
        m_connections.push_back(input->keySignal.connect(
            [this](QeltKey key, int count, int ch) { m_keys.emplace_back(key, count, ch); }));
        m_connections.push_back(input->mouseButtonSignal.connect(
            [this](int button, bool pressed, int clicks) { m_buttons.emplace_back(button, pressed, clicks); }));
        m_connections.push_back(input->touchSignal.connect(
            [this](ETouchSignalType type, const Vector2f&, int tap, int id) {
                m_touches.emplace_back(type, tap, id);
            }));
        m_connections.push_back(input->activationSignal.connect(
            [this](bool active) { m_activations.push_back(active); }));
        // Anything the window's creation queued is pumped through and its records discarded, so
        // each test sees only the events it pushes.
        drain();
        clearRecords();
    }

    void TearDown() override {
        // Connections are removed before the window is deleted, because the dispatcher outlives
        // the fixture and would otherwise call into a destroyed one.
        for (auto& c : m_connections) c.remove();
        delete m_window;
    }

    // Runs pump passes until the queue is empty.
    void drain() {
        // A pass that handles no message ends the loop. The cap of 1000 passes keeps a queue that
        // keeps refilling from hanging the test.
        for (int i = 0; i < 1000; ++i) {
            bool handled = false;
            sdl::pumpMessages([&](const Message& m) {
                handled = true;
                m_window->handleMessage(m);
            });
            if (!handled) break;
        }
    }

    void clearRecords() {
        m_keys.clear();
        m_buttons.clear();
        m_touches.clear();
        m_activations.clear();
    }

    // SDL_zero clears every field not set here. The key state follows the event type, and repeat
    // marks an auto-repeated press.
    void pushKey(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = 0, bool repeat = false) {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }

    void pushButton(Uint32 type, Uint8 button, int x, int y) {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        // Every push is a single click, which is why the click count is 1 in every expected button
        // row.
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }

    void pushWindowEvent(Uint8 event) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        // The event carries the ID of the test's own window, as the window events SDL sends itself
        // do.
        e.window.windowID = SDL_GetWindowID(m_window->getNativeWindow());
        SDL_PushEvent(&e);
    }

    WindowPC* m_window = nullptr;
    std::vector<Connection> m_connections;
    // A key row is (key, count, character), a button row is (mask, pressed, clicks), and a touch
    // row is (type, tap, id).
    std::vector<std::tuple<int, int, int>> m_keys;
    std::vector<std::tuple<int, bool, int>> m_buttons;
    std::vector<std::tuple<int, int, int>> m_touches;
    std::vector<bool> m_activations;
};

// With left shift held, a lower-case a arrives as 'A' with the character 'A'. The two repeats
// raise the count to 2 and 3, and the release gives 0. Control and F12 carry the character 0.
// Control is never released, so it still reads as pressed, while 'A' does not.
TEST_F(WindowPCTest, KeysReachTheDispatcherWithVirtualKeysCountsAndCharacters) {
    pushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT);
    pushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, true);
    pushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, true);
    pushKey(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT);
    pushKey(SDL_KEYDOWN, SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL);
    pushKey(SDL_KEYDOWN, SDLK_F12, SDL_SCANCODE_F12, KMOD_RCTRL);
    drain();
    std::vector<std::tuple<int, int, int>> expected = {
        {'A', 1, 'A'}, {'A', 2, 'A'}, {'A', 3, 'A'}, {'A', 0, 'A'}, {0x11, 1, 0}, {123, 1, 0}};
    EXPECT_EQ(m_keys, expected);
    EXPECT_TRUE(InputDispatcher::getInstance()->isKeyPressed(QELTK_CONTROL));
    EXPECT_FALSE(InputDispatcher::getInstance()->isKeyPressed('A'));
}

// Text the input method typed beyond a key's own character, or with no key
// of its own, reaches the dispatcher as presses and releases of VK_PACKET.
TEST_F(WindowPCTest, TextWithoutAKeyComesAsPacketKeys) {
    // The UTF-8 text is copied into the event's fixed buffer, truncated if it does not fit.
    auto pushText = [](const char* text) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
        SDL_PushEvent(&e);
    };
    // The key press takes the first character of the text that follows it, the acute 0xB4. Each
    // further character becomes a packet key press with count 1 followed by a release with count
    // 0.
    pushKey(SDL_KEYDOWN, SDLK_e, SDL_SCANCODE_E);
    pushText("\xC2\xB4x"); // a dead acute that did not compose with x
    pushText("\xC3\xA9\xE2\x82\xAC"); // é, and one beyond Latin-1, which types nothing
    drain();
    const int packet = 0xE7;
    std::vector<std::tuple<int, int, int>> expected = {
        {'E', 1, 0xB4}, {packet, 1, 'x'}, {packet, 0, 'x'}, {packet, 1, 0xE9}, {packet, 0, 0xE9}};
    EXPECT_EQ(m_keys, expected);
    // Because each packet press is followed by its release, the packet key does not stay down.
    EXPECT_FALSE(InputDispatcher::getInstance()->isKeyPressed(packet));
}

TEST_F(WindowPCTest, AltEnterAsksForTheOtherModeAndItComesAtTheNextApply) {
    ASSERT_FALSE(m_window->isFullscreen());
    testing::internal::CaptureStdout();
    pushKey(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    drain();
    std::string out = testing::internal::GetCapturedStdout();
    // The key goes out as a system key down with character 13 and is logged in that row.
    EXPECT_NE(out.find("WM_SYSKEYDOWN: key=13; scan=28; character=13"), std::string::npos) << out;
    // The system key still reaches the dispatcher as a key.
    ASSERT_EQ(m_keys.size(), 1u);
    EXPECT_EQ(std::get<0>(m_keys[0]), 13);

    // Alt+Enter only records the request; the switch itself waits for applyPendingMode.
    EXPECT_TRUE(m_window->isModeChangePending());
    EXPECT_TRUE(m_window->getRequestedFullscreen());
    EXPECT_FALSE(m_window->isFullscreen()); // nothing changes before the apply

    sdl::WindowHandle before = m_window->getNativeWindow();
    // After the apply the window is fullscreen and again has both a native window and a GL
    // context.
    m_window->applyPendingMode();
    EXPECT_FALSE(m_window->isModeChangePending());
    EXPECT_TRUE(m_window->isFullscreen());
    EXPECT_NE(m_window->getNativeWindow(), nullptr);
    EXPECT_NE(m_window->getGLContext(), nullptr);
    (void)before;

    // Asking for the current state again re-creates nothing.
    sdl::WindowHandle current = m_window->getNativeWindow();
    // Asking for the state already in force leaves no change pending, so the apply keeps the same
    // native window.
    m_window->setFullscreen(true);
    m_window->applyPendingMode();
    EXPECT_FALSE(m_window->isModeChangePending());
    EXPECT_EQ(m_window->getNativeWindow(), current);
}

// A window whose native window may be replaced only when the test says so
// (the PC window waits while a mouse button is down).
class HeldBackWindow : public WindowPC {
public:
    using WindowPC::WindowPC;
    // Overriding readyToRecreateWindow lets the test, rather than the mouse buttons, decide when a
    // new native window may be made.
    bool readyToRecreateWindow() override { return ready; }
    bool ready = false;
};

TEST_F(WindowPCTest, AModeChangeNeedingANewWindowStaysPendingUntilTheWindowMayBeReplaced) {
    // The fixture's window is swapped for the held-back one, and TearDown deletes it through
    // m_window.
    delete m_window;
    auto* window = new HeldBackWindow(1366, 768);
    m_window = window;
    ASSERT_TRUE(window->createWindow());
    const sdl::WindowHandle first = window->getNativeWindow();

    // Wide screen in a window keeps the window: nothing holds it back.
    window->setWidescreen(!window->isWidescreen());
    window->applyPendingMode();
    EXPECT_FALSE(window->isModeChangePending());

    // Fullscreen needs a new native window. While ready is false, each apply leaves the request
    // pending and keeps the first native window.
    window->setFullscreen(true);
    for (int pass = 0; pass < 3; ++pass) {
        window->applyPendingMode();
        EXPECT_TRUE(window->isModeChangePending());
        EXPECT_FALSE(window->isFullscreen());
        EXPECT_EQ(window->getNativeWindow(), first);
    }
    // Once ready is true, a single apply completes the switch to fullscreen.
    window->ready = true;
    window->applyPendingMode();
    EXPECT_FALSE(window->isModeChangePending());
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_NE(window->getNativeWindow(), nullptr);
}

TEST_F(WindowPCTest, MouseButtonsGiveMasksOrSimulatedTouches) {
    testing::internal::CaptureStdout();
    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 20);
    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20);
    pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 10, 20);
    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 5, 7);
    pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 5, 7);
    drain();
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::tuple<int, bool, int>> expected = {
        {0x10000, true, 1}, {0x10000, false, 1}, {0x20000, true, 1},
        {0x20000, false, 1}, {0x40000, true, 1}, {0x40000, false, 1}};
    EXPECT_EQ(m_buttons, expected);
    EXPECT_TRUE(m_touches.empty());
    // The middle button's release is logged with its coordinates, 5 and 7.
    EXPECT_NE(out.find("WM_MBUTTONUP: x= 5 y= 7"), std::string::npos) << out;

    clearRecords();
    // With simulation on, the left button becomes a touch that begins and ends with tap 1 and id
    // -1, and no button signal is sent.
    InputDispatcher::getInstance()->setSimulateTouch(true);
    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 20);
    drain();
    // Simulation is turned back off before the checks, because the dispatcher is shared with later
    // tests.
    InputDispatcher::getInstance()->setSimulateTouch(false);
    EXPECT_TRUE(m_buttons.empty());
    std::vector<std::tuple<int, int, int>> touches = {{TOUCH_BEGAN, 1, -1}, {TOUCH_ENDED, 1, -1}};
    EXPECT_EQ(m_touches, touches);
}

TEST_F(WindowPCTest, WheelDeltasBecomeWholeNotches) {
    // The expected values match a delta divided by 120 and truncated toward zero. So 250 gives 2,
    // -119 gives 0 rather than -1, and 60, half a notch, gives 0.
    EXPECT_EQ(WindowPC::wheelNotches(60), 0.0f);
    EXPECT_EQ(WindowPC::wheelNotches(-240), -2.0f);
    EXPECT_EQ(WindowPC::wheelNotches(250), 2.0f);
    EXPECT_EQ(WindowPC::wheelNotches(-119), 0.0f);
}

TEST_F(WindowPCTest, ActivationChangesAreSignalledOnceAndClearKeys) {
    // An Activate message is handled directly so that the window starts out active and the focus
    // loss below is a real change.
    m_window->handleMessage([] { Message m; m.type = MessageType::Activate; m.active = true; return m; }());
    ASSERT_TRUE(m_window->isActive());
    clearRecords();

    // B is pressed before focus is lost. The loss clears it, so B does not read as held
    // afterwards.
    pushKey(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    drain();
    EXPECT_EQ(m_activations, std::vector<bool>{false});
    EXPECT_FALSE(m_window->isActive());
    EXPECT_FALSE(InputDispatcher::getInstance()->isKeyPressed('B'));

    // A second loss changes nothing; the gain comes back once.
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    drain();
    EXPECT_EQ(m_activations, (std::vector<bool>{false, true}));
    EXPECT_TRUE(m_window->isActive());
}

// The fixture's window starts out windowed, its client area is the 1366x768 passed to the
// constructor, and its monitor size equals the desktop size.
TEST_F(WindowPCTest, WindowedStartCentresTheWindowAtTheWorldSize) {
    int w = 0, h = 0;
    sdl::getClientSize(m_window->getNativeWindow(), w, h);
    EXPECT_EQ(w, 1366);
    EXPECT_EQ(h, 768);
    EXPECT_FALSE(m_window->isFullscreen());
    int desktopWidth = 0, desktopHeight = 0;
    sdl::getDesktopSize(desktopWidth, desktopHeight);
    EXPECT_EQ(m_window->getMonitorSize().x, static_cast<float>(desktopWidth));
    EXPECT_EQ(m_window->getMonitorSize().y, static_cast<float>(desktopHeight));
}

} // namespace
