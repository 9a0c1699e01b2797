#pragma once
#include <vector>

// The keyboard as the engine knows it: Windows virtual-key codes, Windows
// (set 1) scan codes, and the character of a key message: the one the
// player's layout types, or the one a key gives on a US keyboard where the
// layout's is not known.
namespace QeltEngine::sdl {

// Modifier state of a key event.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool capsLock = false;
    bool numLock = false;
};

// Virtual-key code of an SDL key (its keycode, and its scancode for the keys
// whose code depends on the position). Left and right Shift, Ctrl and Alt
// all give 0x10, 0x11 and 0x12. 0 for keys without a code.
int virtualKeyFromSdl(int sdlKeycode, int sdlScancode, bool numLock);

// The Windows scan code (bits 16 to 23 of a key message) of an SDL scancode;
// 0 when there is none.
int windowsScanCode(int sdlScancode);

// The character a virtual key types on a US layout with the given modifiers,
// as Windows' ToAscii gives it: Ctrl+letter is 1..26, Ctrl+[ \ ] are 27..29;
// 0 when the key types nothing.
int characterForKey(int virtualKey, const KeyModifiers& modifiers);

// The character of a key message. `layoutKnown`: the display server's own
// translation of this key event was seen, and `layoutCharacter` is what the
// player's layout types with it (0: nothing, or nothing in Latin-1).
// With Ctrl held the table above decides (Ctrl+letter is 1..26 whatever the
// layout types, Ctrl+digit nothing). Otherwise the layout's character; a key
// that types none keeps the table's control characters (Enter, Tab, Escape,
// Backspace) and gives nothing else. Without the layout's translation (a
// key the display server's composition held, one a program put in the
// queue) the table decides.
int characterForKeyMessage(int virtualKey, const KeyModifiers& modifiers, bool layoutKnown,
                           int layoutCharacter);

// The character a display-server key symbol (an X keysym) stands for in a
// key message: its Latin-1 code (printable ASCII, or U+00A0 to U+00FF, the
// values the Western Windows code page gives the same characters); the
// numeric keypad's characters; 0 for anything else (dead keys, function
// keys, control keys, characters beyond Latin-1).
int latin1OfKeysym(unsigned long keysym);

// The characters of a UTF-8 text as key messages carry them: each one's
// Latin-1 code, 0 for one beyond Latin-1; bytes of broken UTF-8 are skipped.
std::vector<int> latin1OfText(const char* utf8);

// Virtual-key codes the window itself looks at.
enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_F4 = 0x73,
    VK_F10 = 0x79,
    VK_F12 = 0x7B,
    // The key of a character that came without a key of its own.
    VK_PACKET = 0xE7,
};

} // namespace QeltEngine::sdl
