#include "platform/window/KeyTables.h"

#include <SDL2/SDL.h>
#include <vector>

namespace QeltEngine::sdl {

namespace {

struct ScancodeEntry {
    SDL_Scancode scancode;
    int virtualKey;
    int windowsScan;
};

// Keys by position, US layout. Letters and digits are handled apart.
const ScancodeEntry kScancodeTable[] = {
    {SDL_SCANCODE_RETURN, 0x0D, 28},      {SDL_SCANCODE_ESCAPE, 0x1B, 1},
    {SDL_SCANCODE_BACKSPACE, 0x08, 14},   {SDL_SCANCODE_TAB, 0x09, 15},
    {SDL_SCANCODE_SPACE, 0x20, 57},       {SDL_SCANCODE_MINUS, 0xBD, 12},
    {SDL_SCANCODE_EQUALS, 0xBB, 13},      {SDL_SCANCODE_LEFTBRACKET, 0xDB, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 27}, {SDL_SCANCODE_BACKSLASH, 0xDC, 43},
    {SDL_SCANCODE_NONUSHASH, 0xDC, 43},   {SDL_SCANCODE_SEMICOLON, 0xBA, 39},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, 40},  {SDL_SCANCODE_GRAVE, 0xC0, 41},
    {SDL_SCANCODE_COMMA, 0xBC, 51},       {SDL_SCANCODE_PERIOD, 0xBE, 52},
    {SDL_SCANCODE_SLASH, 0xBF, 53},       {SDL_SCANCODE_CAPSLOCK, 0x14, 58},
    {SDL_SCANCODE_F1, 0x70, 59},          {SDL_SCANCODE_F2, 0x71, 60},
    {SDL_SCANCODE_F3, 0x72, 61},          {SDL_SCANCODE_F4, 0x73, 62},
    {SDL_SCANCODE_F5, 0x74, 63},          {SDL_SCANCODE_F6, 0x75, 64},
    {SDL_SCANCODE_F7, 0x76, 65},          {SDL_SCANCODE_F8, 0x77, 66},
    {SDL_SCANCODE_F9, 0x78, 67},          {SDL_SCANCODE_F10, 0x79, 68},
    {SDL_SCANCODE_F11, 0x7A, 87},         {SDL_SCANCODE_F12, 0x7B, 88},
    {SDL_SCANCODE_F13, 0x7C, 100},        {SDL_SCANCODE_F14, 0x7D, 101},
    {SDL_SCANCODE_F15, 0x7E, 102},        {SDL_SCANCODE_PRINTSCREEN, 0x2C, 55},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 70},  {SDL_SCANCODE_PAUSE, 0x13, 69},
    {SDL_SCANCODE_INSERT, 0x2D, 82},      {SDL_SCANCODE_HOME, 0x24, 71},
    {SDL_SCANCODE_PAGEUP, 0x21, 73},      {SDL_SCANCODE_DELETE, 0x2E, 83},
    {SDL_SCANCODE_END, 0x23, 79},         {SDL_SCANCODE_PAGEDOWN, 0x22, 81},
    {SDL_SCANCODE_RIGHT, 0x27, 77},       {SDL_SCANCODE_LEFT, 0x25, 75},
    {SDL_SCANCODE_DOWN, 0x28, 80},        {SDL_SCANCODE_UP, 0x26, 72},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 69}, {SDL_SCANCODE_KP_DIVIDE, 0x6F, 53},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 55}, {SDL_SCANCODE_KP_MINUS, 0x6D, 74},
    {SDL_SCANCODE_KP_PLUS, 0x6B, 78},     {SDL_SCANCODE_KP_ENTER, 0x0D, 28},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 86}, {SDL_SCANCODE_APPLICATION, 0x5D, 93},
    {SDL_SCANCODE_LCTRL, 0x11, 29},       {SDL_SCANCODE_RCTRL, 0x11, 29},
    {SDL_SCANCODE_LSHIFT, 0x10, 42},      {SDL_SCANCODE_RSHIFT, 0x10, 54},
    {SDL_SCANCODE_LALT, 0x12, 56},        {SDL_SCANCODE_RALT, 0x12, 56},
    {SDL_SCANCODE_LGUI, 0x5B, 91},        {SDL_SCANCODE_RGUI, 0x5C, 92},
};

// Numeric keypad 1..9, 0 and the decimal point: the code with Num Lock on,
// the code of the navigation key it doubles as, and the scan code.
struct KeypadEntry {
    SDL_Scancode scancode;
    int numLockKey;
    int navigationKey;
    int windowsScan;
};

const KeypadEntry kKeypadTable[] = {
    {SDL_SCANCODE_KP_1, 0x61, 0x23, 79}, {SDL_SCANCODE_KP_2, 0x62, 0x28, 80},
    {SDL_SCANCODE_KP_3, 0x63, 0x22, 81}, {SDL_SCANCODE_KP_4, 0x64, 0x25, 75},
    {SDL_SCANCODE_KP_5, 0x65, 0x0C, 76}, {SDL_SCANCODE_KP_6, 0x66, 0x27, 77},
    {SDL_SCANCODE_KP_7, 0x67, 0x24, 71}, {SDL_SCANCODE_KP_8, 0x68, 0x26, 72},
    {SDL_SCANCODE_KP_9, 0x69, 0x21, 73}, {SDL_SCANCODE_KP_0, 0x60, 0x2D, 82},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x2E, 83},
};

// Set-1 scan codes of the letter keys A..Z (by their US position).
const int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// US characters of the punctuation keys: unshifted and shifted.
struct PunctuationEntry {
    int virtualKey;
    char plain;
    char shifted;
};

const PunctuationEntry kPunctuation[] = {
    {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'},  {0xBD, '-', '_'},
    {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'},  {0xDB, '[', '{'},
    {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}, {0xE2, '\\', '|'},
};

const char kShiftedDigits[] = ")!@#$%^&*(";

} // namespace

int virtualKeyFromSdl(int sdlKeycode, int sdlScancode, bool numLock) {
    // Letters follow the layout, as virtual keys do.
    if (sdlKeycode >= SDLK_a && sdlKeycode <= SDLK_z) return 'A' + (sdlKeycode - SDLK_a);
    if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z)
        return 'A' + (sdlScancode - SDL_SCANCODE_A);
    if (sdlScancode >= SDL_SCANCODE_1 && sdlScancode <= SDL_SCANCODE_9)
        return '1' + (sdlScancode - SDL_SCANCODE_1);
    if (sdlScancode == SDL_SCANCODE_0) return '0';
    for (const KeypadEntry& e : kKeypadTable)
        if (e.scancode == sdlScancode) return numLock ? e.numLockKey : e.navigationKey;
    for (const ScancodeEntry& e : kScancodeTable)
        if (e.scancode == sdlScancode) return e.virtualKey;
    // A key pushed by keycode alone (no scancode): the keycode may still name it.
    if (sdlScancode == SDL_SCANCODE_UNKNOWN && sdlKeycode != SDLK_UNKNOWN) {
        SDL_Scancode fromCode = SDL_GetScancodeFromKey(sdlKeycode);
        if (fromCode != SDL_SCANCODE_UNKNOWN) return virtualKeyFromSdl(SDLK_UNKNOWN, fromCode, numLock);
        if (sdlKeycode >= SDLK_0 && sdlKeycode <= SDLK_9) return sdlKeycode;
    }
    return 0;
}

int windowsScanCode(int sdlScancode) {
    if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z)
        return kLetterScan[sdlScancode - SDL_SCANCODE_A];
    if (sdlScancode >= SDL_SCANCODE_1 && sdlScancode <= SDL_SCANCODE_9)
        return 2 + (sdlScancode - SDL_SCANCODE_1);
    if (sdlScancode == SDL_SCANCODE_0) return 11;
    for (const KeypadEntry& e : kKeypadTable)
        if (e.scancode == sdlScancode) return e.windowsScan;
    for (const ScancodeEntry& e : kScancodeTable)
        if (e.scancode == sdlScancode) return e.windowsScan;
    return 0;
}

int characterForKey(int vk, const KeyModifiers& m) {
    // Ctrl with Alt is the US layout's empty AltGr level.
    if (m.ctrl && m.alt) return 0;
    if (m.ctrl) {
        if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
        switch (vk) {
        case 0xDB: return m.shift ? 0 : 27;
        case 0xDC: return m.shift ? 0 : 28;
        case 0xDD: return m.shift ? 0 : 29;
        case '6': return m.shift ? 30 : 0;
        case 0xBD: return m.shift ? 31 : 0;
        case VK_BACK: return 127;
        case VK_RETURN: return 10;
        case VK_SPACE: return ' ';
        case VK_ESCAPE: return 27;
        case 0x03: return 3;
        default: return 0;
        }
    }
    if (vk >= 'A' && vk <= 'Z') {
        bool upper = m.shift != m.capsLock;
        return upper ? vk : vk - 'A' + 'a';
    }
    if (vk >= '0' && vk <= '9') return m.shift ? kShiftedDigits[vk - '0'] : vk;
    if (vk >= 0x60 && vk <= 0x69) return '0' + (vk - 0x60);
    switch (vk) {
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_SPACE: return ' ';
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
    default: break;
    }
    for (const PunctuationEntry& e : kPunctuation)
        if (e.virtualKey == vk) return m.shift ? e.shifted : e.plain;
    return 0;
}

int characterForKeyMessage(int vk, const KeyModifiers& m, bool layoutKnown, int layoutCharacter) {
    const int table = characterForKey(vk, m);
    if (m.ctrl || !layoutKnown) return table;
    if (layoutCharacter != 0) return layoutCharacter;
    // The layout types no text here: a dead key, a function or navigation
    // key, the keypad without Num Lock. Enter, Tab, Escape and Backspace
    // still give their control characters.
    return (table > 0 && table < 0x20) || table == 0x7F ? table : 0;
}

int latin1OfKeysym(unsigned long keysym) {
    // Key symbols naming a Unicode character directly; Latin-1 ones are
    // their own character codes.
    const unsigned long code = keysym >= 0x1000000 && keysym <= 0x10000FF ? keysym - 0x1000000 : keysym;
    if ((code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
    // The numeric keypad with Num Lock (without it the keys are navigation keys).
    if (keysym == 0xFF80) return ' ';
    if (keysym == 0xFFBD) return '=';
    if (keysym >= 0xFFAA && keysym <= 0xFFB9) return "*+,-./0123456789"[keysym - 0xFFAA];
    return 0;
}

std::vector<int> latin1OfText(const char* utf8) {
    std::vector<int> characters;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (p && *p) {
        const unsigned char lead = *p;
        int length = 0;
        unsigned int code = 0;
        if (lead < 0x80) { length = 1; code = lead; }
        else if ((lead & 0xE0) == 0xC0) { length = 2; code = lead & 0x1F; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; code = lead & 0x0F; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; code = lead & 0x07; }
        int read = 1;
        while (length > 1 && read < length && (p[read] & 0xC0) == 0x80) code = (code << 6) | (p[read++] & 0x3F);
        // A lead byte without its continuation, or a stray continuation:
        // that byte alone is dropped.
        const bool whole = length > 0 && read == length;
        // Overlong forms decode to a character that has a shorter form.
        const unsigned int least = length == 2 ? 0x80 : length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
        if (!whole || code < least) {
            ++p;
            continue;
        }
        characters.push_back(code <= 0xFF ? static_cast<int>(code) : 0);
        p += length;
    }
    return characters;
}

} // namespace QeltEngine::sdl
