/*
 * Checks the free functions that turn SDL and X key data into Windows-style key data.
 * virtualKeyFromSdl and windowsScanCode map an SDL keycode and scancode to a virtual key and a
 * scan code. characterForKey derives a US-layout character from a virtual key and modifier flags,
 * and characterForKeyMessage prefers a character the layout reported. latin1OfKeysym gives a
 * keysym's Latin-1 character or 0. Each test runs a table of cases in a loop.
 */
#include "platform/window/KeyTables.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <utility>

using namespace QeltEngine::sdl;

namespace {

// One row gives SDL's keycode and scancode with the num-lock state, and the virtual key and scan
// code expected from them.
struct KeyCase {
    const char* what;
    SDL_Keycode keycode;
    SDL_Scancode scancode;
    bool numLock;
    int virtualKey;
    int windowsScan;
};

TEST(KeyTables, SdlKeysGiveWindowsVirtualKeysAndScanCodes) {
    // Both Shift keys give virtual key 0x10 but keep their own scan codes, 42 and 54, while both
    // Ctrl keys share 29 and both Alt keys share 56. Keypad 7 and keypad '.' change virtual key
    // with num lock (0x67 or 36, 110 or 46), but their scan codes stay 71 and 83.
    const KeyCase cases[] = {
        {"letter", SDLK_a, SDL_SCANCODE_A, false, 'A', 30},
        {"letter Z", SDLK_z, SDL_SCANCODE_Z, false, 'Z', 44},
        // A letter follows the layout: the key in the Q position typing 'a'.
        {"layout letter", SDLK_a, SDL_SCANCODE_Q, false, 'A', 16},
        {"digit 1", SDLK_1, SDL_SCANCODE_1, false, '1', 2},
        {"digit 0", SDLK_0, SDL_SCANCODE_0, false, '0', 11},
        {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, false, 13, 28},
        {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, false, 13, 28},
        {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false, 27, 1},
        {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, false, 8, 14},
        {"tab", SDLK_TAB, SDL_SCANCODE_TAB, false, 9, 15},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, false, 32, 57},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, false, 112, 59},
        {"F4", SDLK_F4, SDL_SCANCODE_F4, false, 0x73, 62},
        {"F12", SDLK_F12, SDL_SCANCODE_F12, false, 123, 88},
        {"left shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false, 0x10, 42},
        {"right shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, false, 0x10, 54},
        {"left ctrl", SDLK_LCTRL, SDL_SCANCODE_LCTRL, false, 0x11, 29},
        {"right ctrl", SDLK_RCTRL, SDL_SCANCODE_RCTRL, false, 0x11, 29},
        {"left alt", SDLK_LALT, SDL_SCANCODE_LALT, false, 0x12, 56},
        {"right alt", SDLK_RALT, SDL_SCANCODE_RALT, false, 0x12, 56},
        {"page up", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, false, 33, 73},
        {"page down", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, false, 34, 81},
        {"end", SDLK_END, SDL_SCANCODE_END, false, 35, 79},
        {"home", SDLK_HOME, SDL_SCANCODE_HOME, false, 36, 71},
        {"left", SDLK_LEFT, SDL_SCANCODE_LEFT, false, 37, 75},
        {"up", SDLK_UP, SDL_SCANCODE_UP, false, 38, 72},
        {"right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, false, 39, 77},
        {"down", SDLK_DOWN, SDL_SCANCODE_DOWN, false, 40, 80},
        {"insert", SDLK_INSERT, SDL_SCANCODE_INSERT, false, 45, 82},
        {"delete", SDLK_DELETE, SDL_SCANCODE_DELETE, false, 46, 83},
        {"keypad *", SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, false, 106, 55},
        {"keypad +", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, false, 107, 78},
        {"keypad -", SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, false, 109, 74},
        {"keypad /", SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, false, 111, 53},
        {"keypad 7 num lock", SDLK_KP_7, SDL_SCANCODE_KP_7, true, 0x67, 71},
        {"keypad 7 as home", SDLK_KP_7, SDL_SCANCODE_KP_7, false, 36, 71},
        {"keypad . num lock", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, true, 110, 83},
        {"keypad . as delete", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, false, 46, 83},
        {"grave (console key)", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, false, 0xC0, 41},
        {"minus", SDLK_MINUS, SDL_SCANCODE_MINUS, false, 0xBD, 12},
        {"unknown", SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, false, 0, 0},
    };
    for (const KeyCase& c : cases) {
        // A failure inside the loop body is reported with c.what, which names the failing row.
        SCOPED_TRACE(c.what);
        // Only virtualKeyFromSdl takes num lock, so the scan code depends on the scancode alone.
        EXPECT_EQ(virtualKeyFromSdl(c.keycode, c.scancode, c.numLock), c.virtualKey);
        EXPECT_EQ(windowsScanCode(c.scancode), c.windowsScan);
    }
}

// One row for characterForKey, where an expected character of 0 means the key types nothing.
struct CharCase {
    const char* what;
    int virtualKey;
    bool shift, ctrl, alt, caps, numLock;
    int character;
};

TEST(KeyTables, CharactersFollowTheUsLayout) {
    // Caps Lock and Shift cancel each other on letters (Caps+Shift+a gives 'a'), and Caps leaves
    // digits alone. Ctrl maps letters to 1..26 whatever Shift does (Ctrl+Shift+C gives 3) and the
    // bracket keys 0xDB..0xDD to 27..29. Ctrl with a digit gives 0, and so does Ctrl with Alt,
    // though Alt alone still types. Ctrl+Enter gives 10 instead of 13.
    const CharCase cases[] = {
        {"a", 'A', false, false, false, false, false, 'a'},
        {"Shift+a", 'A', true, false, false, false, false, 'A'},
        {"Caps+a", 'A', false, false, false, true, false, 'A'},
        {"Caps+Shift+a", 'A', true, false, false, true, false, 'a'},
        {"Ctrl+A", 'A', false, true, false, false, false, 1},
        {"Ctrl+Shift+C", 'C', true, true, false, false, false, 3},
        {"Ctrl+Z", 'Z', false, true, false, false, false, 26},
        {"Ctrl+[", 0xDB, false, true, false, false, false, 27},
        {"Ctrl+\\", 0xDC, false, true, false, false, false, 28},
        {"Ctrl+]", 0xDD, false, true, false, false, false, 29},
        {"Ctrl+1 types nothing", '1', false, true, false, false, false, 0},
        {"Ctrl+Alt+a (AltGr level) types nothing", 'A', false, true, true, false, false, 0},
        {"Alt+a still types a", 'A', false, false, true, false, false, 'a'},
        {"1", '1', false, false, false, false, false, '1'},
        {"Shift+1", '1', true, false, false, false, false, '!'},
        {"Shift+2", '2', true, false, false, false, false, '@'},
        {"Shift+0", '0', true, false, false, false, false, ')'},
        {"Caps does not shift digits", '1', false, false, false, true, false, '1'},
        {";", 0xBA, false, false, false, false, false, ';'},
        {"Shift+;", 0xBA, true, false, false, false, false, ':'},
        {"Shift+'", 0xDE, true, false, false, false, false, '"'},
        {"`", 0xC0, false, false, false, false, false, '`'},
        {"Shift+/", 0xBF, true, false, false, false, false, '?'},
        {"enter", 13, false, false, false, false, false, 13},
        {"Ctrl+enter", 13, false, true, false, false, false, 10},
        {"escape", 27, false, false, false, false, false, 27},
        {"backspace", 8, false, false, false, false, false, 8},
        {"tab", 9, false, false, false, false, false, 9},
        {"space", 32, false, false, false, false, false, ' '},
        {"keypad 5", 0x65, false, false, false, false, true, '5'},
        {"keypad *", 106, false, false, false, false, true, '*'},
        {"F12", 123, false, false, false, false, false, 0},
        {"left arrow", 37, false, false, false, false, false, 0},
        {"shift key itself", 0x10, true, false, false, false, false, 0},
    };
    for (const CharCase& c : cases) {
        SCOPED_TRACE(c.what);
        KeyModifiers m;
        m.shift = c.shift;
        m.ctrl = c.ctrl;
        m.alt = c.alt;
        m.capsLock = c.caps;
        m.numLock = c.numLock;
        EXPECT_EQ(characterForKey(c.virtualKey, m), c.character);
    }
}

TEST(KeyTables, KeyMessagesTakeTheLayoutsCharacterWhereItIsKnown) {
    // A nonzero layout character that is known wins, including Latin-1 values beyond ASCII such as
    // 0xE9. Under Ctrl the table's control characters stay (Ctrl+A gives 1 even though the layout
    // says 'q'). A zero layout character keeps Enter's 13 and Backspace's 8 but gives 0 for a dead
    // key. When the layout is unknown the US table answers, so Shift+1 gives '!'.
    struct Case {
        const char* what;
        int virtualKey;
        bool shift, ctrl, alt;
        bool layoutKnown;
        int layoutCharacter;
        int character;
    } cases[] = {
        {"AZERTY Shift+&1 types 1", '1', true, false, false, true, '1', '1'},
        {"QWERTZ Shift+,; types ;", 0xBC, true, false, false, true, ';', ';'},
        {"Latin-1 beyond ASCII", '2', false, false, false, true, 0xE9, 0xE9},
        {"AltGr level (right Alt alone)", '0', false, false, true, true, '@', '@'},
        {"Ctrl+letter stays 1..26", 'A', false, true, false, true, 'q', 1},
        {"Ctrl+digit stays nothing", '1', false, true, false, true, '&', 0},
        {"Enter without text keeps 13", 0x0D, false, false, false, true, 0, 13},
        {"Backspace without text keeps 8", 0x08, false, false, false, true, 0, 8},
        {"a dead key types nothing", 0xDB, false, false, false, true, 0, 0},
        {"unknown layout: the US table", '1', true, false, false, false, 0, '!'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyModifiers m;
        m.shift = c.shift;
        m.ctrl = c.ctrl;
        m.alt = c.alt;
        EXPECT_EQ(characterForKeyMessage(c.virtualKey, m, c.layoutKnown, c.layoutCharacter), c.character);
    }
}

TEST(KeyTables, KeysymsGiveLatin1Characters) {
    // Keysyms below 0x100 give their own value, except 0x7F and 0x9F, which give 0. Keysyms with
    // 0x1000000 added give their code point when it lies within Latin-1 (0x10000B5 gives 0xB5, but
    // 0x10020AC gives 0). Keypad digit and decimal keysyms give their characters, and other
    // keypad, Return, dead and Cyrillic keysyms give 0.
    const std::pair<unsigned long, int> cases[] = {
        {0x41, 'A'},          {0x7E, '~'},  {0xE9, 0xE9} /* eacute */, {0xDF, 0xDF} /* ssharp */,
        {0xA7, 0xA7} /* section */,         {0x10000B5, 0xB5} /* U+00B5 micro */,
        {0x1000041, 'A'},     {0x10020AC, 0} /* euro: beyond Latin-1 */,
        {0x6C1, 0} /* Cyrillic */,          {0xFE52, 0} /* dead circumflex */,
        {0xFFB5, '5'} /* keypad 5 */,       {0xFFAE, '.'} /* keypad decimal */,
        {0xFF95, 0} /* keypad home */,      {0xFF0D, 0} /* Return */, {0x7F, 0}, {0x9F, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(latin1OfKeysym(c.first), c.second);
    }
}

} // namespace
