#pragma once

struct SDL_KeyboardEvent;

// The player's keyboard layout, as the display server itself translates each
// key event (the character the key types with the modifiers, Shift levels,
// AltGr and Num Lock of that very event). Read from the X key events as SDL
// takes them in, before SDL turns them into its own key events; each
// translation travels in the SDL key event it belongs to, so it lasts as
// long as that event waits in the queue, however many wait with it. Keys
// the input method holds (a dead key, Compose and the keys composed with
// them) come without a translation: what they type comes as SDL's text
// input, which the message pump reads after the key (Messages.cpp).
namespace QeltEngine::sdl {

// Starts reading the translations; once, with the video subsystem up. Does
// nothing on a display server other than X (key messages then keep the US
// table's characters).
void watchKeyboardLayout();

// While one stands, the key events SDL makes on this thread are the display
// server's own: the message pump reads the display server inside one. Those
// of them that come without a translation are keys the input method held.
class DisplayServerReading {
public:
    DisplayServerReading();
    ~DisplayServerReading();
    DisplayServerReading(const DisplayServerReading&) = delete;
    DisplayServerReading& operator=(const DisplayServerReading&) = delete;
};

// What the display server said of a key event taken from SDL's queue.
enum class KeyTranslation {
    Unknown,    // nothing (a key event a program put in the queue, another display server)
    Translated, // its translation was seen: `character` (latin1OfKeysym; 0 when nothing)
    Held,       // the input method held it: it typed nothing by itself
};
KeyTranslation layoutCharacterOf(const SDL_KeyboardEvent& key, int& character);

} // namespace QeltEngine::sdl
