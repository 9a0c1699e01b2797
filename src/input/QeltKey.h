#pragma once

namespace QeltEngine {

// Key codes are the Windows virtual-key values on every platform: scripts,
// hotkey tables and saved settings all speak them, and the platform layer maps
// its own key symbols onto them.
enum QeltKey {
    QELTK_NONE = 0,
    QELTK_BACKSPACE = 8,
    QELTK_TAB = 9,
    QELTK_ENTER = 13,
    QELTK_SHIFT = 0x10,
    QELTK_CONTROL = 0x11,
    QELTK_ALT = 0x12,
    QELTK_ESCAPE = 27,
    QELTK_SPACE = 32,
    QELTK_PGUP = 33,
    QELTK_PGDN = 34,
    QELTK_END = 35,
    QELTK_HOME = 36,
    QELTK_LEFT = 37,
    QELTK_UP = 38,
    QELTK_RIGHT = 39,
    QELTK_DOWN = 40,
    QELTK_INSERT = 45,
    QELTK_DELETE = 46,
    QELTK_0 = 48, QELTK_1, QELTK_2, QELTK_3, QELTK_4, QELTK_5, QELTK_6, QELTK_7, QELTK_8, QELTK_9,
    QELTK_A = 65, QELTK_B, QELTK_C, QELTK_D, QELTK_E, QELTK_F, QELTK_G, QELTK_H, QELTK_I,
    QELTK_J, QELTK_K, QELTK_L, QELTK_M, QELTK_N, QELTK_O, QELTK_P, QELTK_Q, QELTK_R,
    QELTK_S, QELTK_T, QELTK_U, QELTK_V, QELTK_W, QELTK_X, QELTK_Y, QELTK_Z,
    QELTK_MULTIPLY = 106,
    QELTK_ADD = 107,
    QELTK_SUBTRACT = 109,
    QELTK_DECIMAL = 110,
    QELTK_DIVIDE = 111,
    QELTK_F1 = 112, QELTK_F2, QELTK_F3, QELTK_F4, QELTK_F5, QELTK_F6,
    QELTK_F7, QELTK_F8, QELTK_F9, QELTK_F10, QELTK_F11, QELTK_F12,
    // The key left of 1 on a US keyboard; it toggles the debug console.
    QELTK_OEM_3 = 0xC0,
};

// Mouse buttons share the key-state map with the keys, above every key code.
enum QeltMouseButton {
    QELT_MOUSE_LEFT = 0x10000,
    QELT_MOUSE_RIGHT = 0x20000,
    QELT_MOUSE_MIDDLE = 0x40000,
};

struct QeltKeyConstant {
    const char* luaName;
    int value;
};

// The 68 constants scripts see, in the order they are set as Lua globals.
extern const QeltKeyConstant kQeltKeyConstants[];
extern const int kQeltKeyConstantCount;

} // namespace QeltEngine
