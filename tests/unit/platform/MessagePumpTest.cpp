#include "platform/window/Messages.h"
#include "platform/window/Video.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <SDL2/SDL_syswm.h>

using namespace QeltEngine::sdl;

namespace {

class MessagePump : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        if (!initVideo(&error)) GTEST_SKIP() << "no display (run under xvfb-run): " << error;
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    static void pushMotion(int x, int y) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }

    static void pushKey(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = 0) {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }

    // One pass of the pump; the messages it dispatched.
    static std::vector<Message> pass(bool* quit = nullptr) {
        std::vector<Message> seen;
        bool q = pumpMessages([&](const Message& m) { seen.push_back(m); });
        if (quit) *quit = q;
        return seen;
    }
};

TEST_F(MessagePump, EveryMouseMoveAndOneOtherMessagePerPass) {
    for (int i = 0; i < 10; ++i) pushMotion(i, 2 * i);
    pushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    pushKey(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);

    std::vector<Message> first = pass();
    ASSERT_EQ(first.size(), 11u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(first[i].type, MessageType::MouseMove);
        EXPECT_EQ(first[i].x, i);
        EXPECT_EQ(first[i].y, 2 * i);
    }
    EXPECT_EQ(first[10].type, MessageType::KeyDown);
    EXPECT_EQ(first[10].virtualKey, 'A');
    EXPECT_EQ(first[10].character, 'a');

    std::vector<Message> second = pass();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].type, MessageType::KeyUp);

    EXPECT_TRUE(pass().empty());
}

TEST_F(MessagePump, MovesAfterTheOtherMessageWaitForTheNextPass) {
    pushKey(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B);
    pushMotion(1, 1);
    pushMotion(2, 2);
    std::vector<Message> first = pass();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].type, MessageType::KeyDown);
    EXPECT_EQ(pass().size(), 2u);
}

TEST_F(MessagePump, QuitEndsThePassWithoutBeingDispatched) {
    pushMotion(3, 4);
    postQuitMessage();
    pushKey(SDL_KEYDOWN, SDLK_c, SDL_SCANCODE_C);
    bool quit = false;
    std::vector<Message> seen = pass(&quit);
    EXPECT_TRUE(quit);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, MessageType::MouseMove);
    // The message after the quit is still queued.
    seen = pass(&quit);
    EXPECT_FALSE(quit);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, MessageType::KeyDown);
}

TEST_F(MessagePump, KeysWithAltAreSystemKeys) {
    struct Case {
        const char* what;
        Uint32 type;
        SDL_Keycode sym;
        SDL_Scancode scancode;
        Uint16 mod;
        MessageType expected;
        int virtualKey, scan, character;
    } cases[] = {
        {"Alt+Enter", SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, MessageType::SysKeyDown, 13, 28, 13},
        {"Alt+F4", SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4, KMOD_RALT, MessageType::SysKeyDown, 0x73, 62, 0},
        {"Alt itself", SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, MessageType::SysKeyDown, 0x12, 56, 0},
        {"Alt+Tab up", SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LALT, MessageType::SysKeyUp, 9, 15, 9},
        {"F10", SDL_KEYDOWN, SDLK_F10, SDL_SCANCODE_F10, 0, MessageType::SysKeyDown, 0x79, 68, 0},
        {"Ctrl+Alt+a is no system key", SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL | KMOD_LALT, MessageType::KeyDown, 'A', 30, 0},
        {"Shift+a", SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_RSHIFT, MessageType::KeyDown, 'A', 30, 'A'},
        {"Ctrl+a", SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_RCTRL, MessageType::KeyDown, 'A', 30, 1},
        {"F12 up", SDL_KEYUP, SDLK_F12, SDL_SCANCODE_F12, 0, MessageType::KeyUp, 123, 88, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pushKey(c.type, c.sym, c.scancode, c.mod);
        std::vector<Message> seen = pass();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].type, c.expected);
        EXPECT_EQ(seen[0].virtualKey, c.virtualKey);
        EXPECT_EQ(seen[0].scanCode, c.scan);
        EXPECT_EQ(seen[0].character, c.character);
    }
}

// The display server's key event, as SDL hands it over right before its own
// key event: the key message takes the character the layout gives that very
// event. A default X server here: keycode 38 types 'a', 10 '1' and Shift+10
// '!', 36 is Return, 67 is F1.
TEST_F(MessagePump, KeysTakeTheCharacterTheDisplayServersLayoutGivesThem) {
    if (std::string(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on an X server";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    enum Between { Nothing, AMove };
    struct Case {
        const char* what;
        unsigned xKeycode; // 0: no display-server event
        unsigned xState;
        bool xPress;
        Between between;
        Uint32 type;
        SDL_Scancode scancode;
        Uint16 mod;
        int character;
    } cases[] = {
        // The layout's character wins over the table's ('a' on the key the
        // table knows as '1').
        {"press", 38, 0, true, Nothing, SDL_KEYDOWN, SDL_SCANCODE_1, 0, 'a'},
        {"release", 38, 0, false, Nothing, SDL_KEYUP, SDL_SCANCODE_1, 0, 'a'},
        {"shift level", 10, ShiftMask, true, Nothing, SDL_KEYDOWN, SDL_SCANCODE_2, KMOD_LSHIFT, '!'},
        // Ctrl keeps the table's control characters.
        {"ctrl", 38, ControlMask, true, Nothing, SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL, 1},
        {"ctrl+digit", 10, ControlMask, true, Nothing, SDL_KEYDOWN, SDL_SCANCODE_1, KMOD_LCTRL, 0},
        // A key the layout types no text with: control characters only.
        {"enter", 36, 0, true, Nothing, SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, 13},
        {"no text", 67, 0, true, Nothing, SDL_KEYDOWN, SDL_SCANCODE_1, 0, 0},
        // Events the display server's translation is not of: the table.
        {"pushed by a program", 0, 0, true, Nothing, SDL_KEYDOWN, SDL_SCANCODE_1, 0, '1'},
        {"another event between", 38, 0, true, AMove, SDL_KEYDOWN, SDL_SCANCODE_1, 0, '1'},
        {"a press's translation for a release", 38, 0, true, Nothing, SDL_KEYUP, SDL_SCANCODE_1, 0, '1'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.xKeycode) {
            SDL_SysWMmsg wm;
            SDL_zero(wm);
            SDL_VERSION(&wm.version);
            wm.subsystem = SDL_SYSWM_X11;
            XKeyEvent& xkey = wm.msg.x11.event.xkey;
            xkey.type = c.xPress ? KeyPress : KeyRelease;
            xkey.display = display;
            xkey.keycode = c.xKeycode;
            xkey.state = c.xState;
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_SYSWMEVENT;
            e.syswm.msg = &wm;
            SDL_PushEvent(&e);
        }
        if (c.between == AMove) pushMotion(1, 1);
        SDL_Event e;
        SDL_zero(e);
        e.type = c.type;
        e.key.windowID = 1;
        e.key.keysym.scancode = c.scancode;
        e.key.keysym.mod = c.mod;
        SDL_PushEvent(&e);

        std::vector<Message> seen;
        for (int i = 0; i < 3 && seen.empty(); ++i)
            for (const Message& m : pass())
                if (m.type != MessageType::MouseMove) seen.push_back(m);
        // The display server's event never reaches the pump itself.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].character, c.character);
        EXPECT_TRUE(pass().empty());
    }
    XCloseDisplay(display);
}

TEST_F(MessagePump, ButtonsAndWheelNotches) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_MIDDLE;
    e.button.clicks = 2; // a double click's second press is still a press
    e.button.x = 5;
    e.button.y = 7;
    SDL_PushEvent(&e);
    std::vector<Message> seen = pass();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, MessageType::MButtonDown);
    EXPECT_EQ(seen[0].x, 5);
    EXPECT_EQ(seen[0].y, 7);

    struct WheelCase {
        float preciseY;
        int y;
        Uint32 direction;
        int delta;
    } wheels[] = {
        {0.5f, 0, SDL_MOUSEWHEEL_NORMAL, 60},
        {-2.0f, -2, SDL_MOUSEWHEEL_NORMAL, -240},
        {0.0f, 3, SDL_MOUSEWHEEL_NORMAL, 360}, // an event without precise values
        {1.0f, 1, SDL_MOUSEWHEEL_FLIPPED, -120},
    };
    for (const WheelCase& w : wheels) {
        SDL_zero(e);
        e.type = SDL_MOUSEWHEEL;
        e.wheel.preciseY = w.preciseY;
        e.wheel.y = w.y;
        e.wheel.direction = w.direction;
        SDL_PushEvent(&e);
        seen = pass();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].type, MessageType::MouseWheel);
        EXPECT_EQ(seen[0].wheelDelta, w.delta);
    }
}

} // namespace
