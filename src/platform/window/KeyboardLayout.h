#pragma once

struct SDL_KeyboardEvent;

// The player's keyboard layout, as the display server itself translates each
// key event (the character the key types with the modifiers, Shift levels,
// AltGr and Num Lock of that very event). Read from the X key events as SDL
// takes them in, before SDL turns them into its own key events. SDL's text
// input stays off, so no input-method engine sees the keys: none holds them
// back or opens a window. Keys the X server's own composition holds (a dead
// key and the key after it) come without a translation.
namespace QeltEngine::sdl {

// Starts reading the translations; once, with the video subsystem up. Does
// nothing on a display server other than X (key messages then keep the US
// table's characters).
void watchKeyboardLayout();

// The layout's translation of a key event taken from SDL's queue: true when
// the display server's translation of that very event was seen, with
// `character` what it types (latin1OfKeysym; 0 when nothing). Each
// translation is given once; translations of events that never reached the
// caller are dropped as newer ones are asked for.
bool layoutCharacterOf(const SDL_KeyboardEvent& key, int& character);

} // namespace QeltEngine::sdl
