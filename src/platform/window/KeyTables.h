#pragma once

// The keyboard as the engine knows it: Windows virtual-key codes, Windows
// (set 1) scan codes, and the character a key gives on a US keyboard.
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
};

} // namespace QeltEngine::sdl
