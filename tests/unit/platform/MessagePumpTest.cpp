#include "platform/window/KeyTables.h"
#include "platform/window/KeyboardLayout.h"
#include "platform/window/Messages.h"
#include "platform/window/Video.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>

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

    // A connection for the display-server key events a test makes. Xlib
    // fetches the keyboard map with its first translation, a round trip to
    // the X server that a loaded machine can stretch past the few
    // milliseconds that pair a display-server event with its key event: it
    // is done here, before the first pair.
    static Display* openDisplay() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return nullptr;
        XKeyEvent key{};
        key.type = KeyPress;
        key.display = display;
        key.keycode = 38;
        char text[8];
        KeySym keysym = 0;
        XLookupString(&key, text, sizeof(text), &keysym, nullptr);
        return display;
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
    Display* display = openDisplay();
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

// What the input method typed comes as SDL's text input right after the
// key down it typed it with (both made from one display-server event); a key
// the input method held (a dead key, Compose, a key of a sequence not yet
// complete) comes from the display server with no translation and types
// nothing by itself; text with no key of its own is a character message.
TEST_F(MessagePump, KeysTakeWhatTheInputMethodTypedWithThem) {
    if (std::string(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on an X server";
    struct Event {
        Uint32 type; // SDL_KEYDOWN, SDL_KEYUP or SDL_TEXTINPUT
        SDL_Scancode scancode;
        Uint16 mod;
        const char* text;
    };
    struct Expected {
        MessageType type;
        int virtualKey, character;
        std::vector<int> more;
    };
    // SDL's key symbol of a dead key or Compose: none of the layout's.
    const SDL_Scancode kDeadAcute = SDL_SCANCODE_EQUALS;
    const SDL_Scancode kCompose = SDL_SCANCODE_APPLICATION;
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<Expected> messages;
    } cases[] = {
        {"a dead acute, then e",
         {{SDL_KEYDOWN, kDeadAcute, 0, nullptr}, {SDL_KEYUP, kDeadAcute, 0, nullptr},
          {SDL_KEYDOWN, SDL_SCANCODE_E, 0, "\xC3\xA9"}},
         {{MessageType::KeyDown, 0xBB, 0, {}}, {MessageType::KeyUp, 0xBB, 0, {}}, {MessageType::KeyDown, 'E', 0xE9, {}}}},
        // As an input method that answers later sends it.
        {"a dead acute, then the composed text alone",
         {{SDL_KEYDOWN, kDeadAcute, 0, nullptr}, {SDL_KEYUP, kDeadAcute, 0, nullptr},
          {SDL_TEXTINPUT, SDL_SCANCODE_UNKNOWN, 0, "\xC3\xA9"}},
         {{MessageType::KeyDown, 0xBB, 0, {}}, {MessageType::KeyUp, 0xBB, 0, {}}, {MessageType::Char, VK_PACKET, 0xE9, {}}}},
        {"Compose o c",
         {{SDL_KEYDOWN, kCompose, 0, nullptr}, {SDL_KEYDOWN, SDL_SCANCODE_O, 0, nullptr},
          {SDL_KEYDOWN, SDL_SCANCODE_C, 0, "\xC2\xA9"}},
         {{MessageType::KeyDown, 0x5D, 0, {}}, {MessageType::KeyDown, 'O', 0, {}}, {MessageType::KeyDown, 'C', 0xA9, {}}}},
        {"a key whose text is two characters",
         {{SDL_KEYDOWN, SDL_SCANCODE_E, 0, "\xC2\xB4"
                                           "e"}},
         {{MessageType::KeyDown, 'E', 0xB4, {'e'}}}},
        {"text beyond Latin-1",
         {{SDL_KEYDOWN, SDL_SCANCODE_E, 0, "\xE2\x82\xAC"}, {SDL_TEXTINPUT, SDL_SCANCODE_UNKNOWN, 0, "\xE2\x82\xAC" "a"}},
         {{MessageType::KeyDown, 'E', 0, {}}, {MessageType::Char, VK_PACKET, 0, {'a'}}}},
        // A held key that types no text keeps the control characters and
        // Ctrl's table, as a key the layout types no text with.
        {"held Enter and Ctrl+a",
         {{SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, nullptr}, {SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL, nullptr}},
         {{MessageType::KeyDown, 0x0D, 13, {}}, {MessageType::KeyDown, 'A', 1, {}}}},
        // Text comes with the key down right before it only.
        {"text after a key up",
         {{SDL_KEYUP, SDL_SCANCODE_E, 0, nullptr}, {SDL_TEXTINPUT, SDL_SCANCODE_UNKNOWN, 0, "e"}},
         {{MessageType::KeyUp, 'E', 0, {}}, {MessageType::Char, VK_PACKET, 'e', {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Event& event : c.events) {
            SDL_Event e;
            SDL_zero(e);
            e.type = event.type;
            if (event.type == SDL_TEXTINPUT) {
                SDL_strlcpy(e.text.text, event.text, sizeof(e.text.text));
                SDL_PushEvent(&e);
                continue;
            }
            e.key.state = event.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = event.scancode;
            e.key.keysym.mod = event.mod;
            {
                // Made by SDL from a display-server event the input method held.
                const DisplayServerReading fromTheDisplayServer;
                SDL_PushEvent(&e);
            }
            if (event.text) {
                SDL_Event text;
                SDL_zero(text);
                text.type = SDL_TEXTINPUT;
                SDL_strlcpy(text.text.text, event.text, sizeof(text.text.text));
                SDL_PushEvent(&text);
            }
        }
        std::vector<Message> seen;
        for (std::vector<Message> one = pass(); !one.empty(); one = pass())
            seen.insert(seen.end(), one.begin(), one.end());
        ASSERT_EQ(seen.size(), c.messages.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].type, c.messages[i].type);
            EXPECT_EQ(seen[i].virtualKey, c.messages[i].virtualKey);
            EXPECT_EQ(seen[i].character, c.messages[i].character);
            EXPECT_EQ(seen[i].moreCharacters, c.messages[i].more);
        }
    }
}

// Many key events queued ahead of the pump (a burst typed while a frame took
// long, a key tool): each keeps its translation and its text, however many
// wait. Keycode 38 types 'a' on this X server, where the US table has '1'.
TEST_F(MessagePump, KeysQueuedInTheirHundredsKeepTheirCharacters) {
    if (std::string(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not on an X server";
    Display* display = openDisplay();
    ASSERT_NE(display, nullptr);
    const int kPresses = 300;
    for (int i = 0; i < kPresses; ++i) {
        for (bool press : {true, false}) {
            SDL_SysWMmsg wm;
            SDL_zero(wm);
            SDL_VERSION(&wm.version);
            wm.subsystem = SDL_SYSWM_X11;
            XKeyEvent& xkey = wm.msg.x11.event.xkey;
            xkey.type = press ? KeyPress : KeyRelease;
            xkey.display = display;
            xkey.keycode = 38;
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_SYSWMEVENT;
            e.syswm.msg = &wm;
            SDL_PushEvent(&e);
            pushKey(press ? SDL_KEYDOWN : SDL_KEYUP, SDLK_1, SDL_SCANCODE_1);
        }
    }
    // What an input method typed with each of the next keys: AZERTY's '&'
    // on the key of '1'.
    for (int i = 0; i < kPresses; ++i) {
        pushKey(SDL_KEYDOWN, SDLK_1, SDL_SCANCODE_1);
        SDL_Event text;
        SDL_zero(text);
        text.type = SDL_TEXTINPUT;
        SDL_strlcpy(text.text.text, "&", sizeof(text.text.text));
        SDL_PushEvent(&text);
    }
    std::vector<int> translated, typed;
    for (std::vector<Message> one = pass(); !one.empty(); one = pass()) {
        for (const Message& m : one) {
            if (translated.size() < 2 * kPresses) translated.push_back(m.character);
            else typed.push_back(m.character);
        }
    }
    EXPECT_EQ(translated, std::vector<int>(2 * kPresses, 'a'));
    EXPECT_EQ(typed, std::vector<int>(kPresses, '&'));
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
