#pragma once
#include <functional>
#include <vector>

// The window messages of our Win32-shaped layer: SDL's event queue read as a
// Windows message queue.
namespace QeltEngine::sdl {

enum class MessageType {
    None,
    Quit,          // WM_QUIT: the loop ends, the message is not dispatched
    Close,         // WM_CLOSE: the player closed the window
    Activate,      // WM_ACTIVATE: `active`, `minimized`
    Paint,         // WM_PAINT
    DisplayChange, // WM_DISPLAYCHANGE
    KeyDown,       // WM_KEYDOWN
    Char,          // characters the input method gave without a key of theirs:
                   // `character`, then `moreCharacters` (as keys of VK_PACKET)
    KeyUp,         // WM_KEYUP
    SysKeyDown,    // WM_SYSKEYDOWN: a key with Alt held, F10, or Alt itself
    SysKeyUp,      // WM_SYSKEYUP
    MouseMove,     // WM_MOUSEMOVE: `x`, `y` in client pixels
    LButtonDown,
    LButtonUp,
    RButtonDown,
    RButtonUp,
    MButtonDown,
    MButtonUp,
    MouseWheel,    // WM_MOUSEWHEEL: `wheelDelta`, 120 per notch
    MouseEnter,    // the pointer entered the client area (the window asks for its cursor)
    MouseLeave,    // the pointer left the client area
    Other,         // anything else: default processing only
};

struct Message {
    MessageType type = MessageType::None;
    // Keys: the virtual-key code, the Windows scan code and the character
    // the key types with the modifiers of the event (0 when none), which
    // for a key down is what the input method made of it (é for the e after
    // a dead acute). A key down that completed a longer text types the rest
    // of it after `character`.
    int virtualKey = 0;
    int scanCode = 0;
    int character = 0;
    std::vector<int> moreCharacters;
    int x = 0;
    int y = 0;
    int wheelDelta = 0;
    bool active = false;
    bool minimized = false;
};

// Takes the next queued message (PeekMessage with removal); false when the
// queue is empty. A key down takes the text input that comes right after it
// in the queue (what the input method typed with that key) along; text
// input that follows no key down is a Char message of its own.
bool peekMessage(Message& message);

// Posts the quit message (PostQuitMessage).
void postQuitMessage();

// One pass of the message pump: dispatches every queued mouse move up to and
// including the first message of any other kind, so a burst of moves never
// holds a frame back and at most one other message is handled per pass.
// True when the quit message was taken (it is not dispatched).
bool pumpMessages(const std::function<void(const Message&)>& dispatch);

} // namespace QeltEngine::sdl
