#include "platform/window/KeyboardLayout.h"

#include "platform/window/KeyTables.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstring>
#include <mutex>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

namespace QeltEngine::sdl {

namespace {

// One translated key event: SDL's key event it belongs to (type, time stamp)
// and the character.
struct Translation {
    Uint32 type = 0;
    Uint32 timestamp = 0;
    int character = 0;
};

// SDL pushes its events from the thread that pumps the display server (the
// main thread); other threads may push events of other kinds meanwhile.
std::mutex g_mutex;
// The display server's last key event, until the very next event SDL pushes:
// SDL sends the window-system event of a key first and its own key event
// right after, so that next one is the key's, when it is a key event at all
// (a key an X input method held back gets its SDL key event without one).
bool g_pendingValid = false;
Translation g_pending;
// SDL pushes the two back to back, but a busy machine may take the main
// thread away between them for some milliseconds: the bound must not lose
// the translation then (a key would type the US character). Keys a person
// or a program types come with their own display-server event, which takes
// the pending one's place.
constexpr Uint32 kPairingMs = 100;
bool g_watching = false;
// DisplayServerReading scopes standing on this thread.
thread_local int t_reading = 0;

// What the filter writes into the two spare bytes of an SDL key event (SDL
// copies its events whole through the queue): a mark, then the character.
// The marks are values a zeroed or stray byte is unlikely to hold.
constexpr Uint8 kMarkTranslated = 0xA5;
constexpr Uint8 kMarkHeld = 0x5A;

#if defined(SDL_VIDEO_DRIVER_X11)
int characterOfXKey(XKeyEvent& key) {
    char text[8] = {};
    KeySym keysym = NoSymbol;
    const int length = XLookupString(&key, text, sizeof(text), &keysym, nullptr);
    // ASCII comes as its byte in every locale, case already applied for Caps
    // Lock; the rest of Latin-1 is read from the key symbol, as the text's
    // encoding follows the locale.
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (length == 1 && first >= 0x20 && first < 0x7F) return first;
    const int fromKeysym = latin1OfKeysym(keysym);
    return fromKeysym >= 0x80 ? fromKeysym : 0;
}
#endif

int SDLCALL filterEvent(void*, SDL_Event* event) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (event->type == SDL_SYSWMEVENT) {
        g_pendingValid = false;
#if defined(SDL_VIDEO_DRIVER_X11)
        const SDL_SysWMmsg* message = event->syswm.msg;
        if (message && message->subsystem == SDL_SYSWM_X11) {
            XEvent x = message->msg.x11.event;
            if (x.type == KeyPress || x.type == KeyRelease) {
                g_pending.type = x.type == KeyPress ? SDL_KEYDOWN : SDL_KEYUP;
                g_pending.timestamp = event->common.timestamp;
                g_pending.character = characterOfXKey(x.xkey);
                g_pendingValid = true;
            }
        }
#endif
        // Read here only: the message pump never sees them.
        return 0;
    }
    if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) {
        // A key event pushed right after its display-server event is that
        // event's. The bound keeps a translation from passing to a key pushed
        // long after, when an X input method sent the key before its event.
        SDL_KeyboardEvent& key = event->key;
        key.padding2 = 0;
        key.padding3 = 0;
        if (g_pendingValid && key.type == g_pending.type && key.timestamp - g_pending.timestamp <= kPairingMs) {
            key.padding2 = kMarkTranslated;
            key.padding3 = static_cast<Uint8>(g_pending.character);
        } else if (t_reading > 0) {
            key.padding2 = kMarkHeld;
        }
    }
    g_pendingValid = false;
    return 1;
}

} // namespace

void watchKeyboardLayout() {
    if (g_watching) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    g_watching = true;
    SDL_SetEventFilter(&filterEvent, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

DisplayServerReading::DisplayServerReading() { ++t_reading; }

DisplayServerReading::~DisplayServerReading() { --t_reading; }

KeyTranslation layoutCharacterOf(const SDL_KeyboardEvent& key, int& character) {
    if (!g_watching) return KeyTranslation::Unknown;
    if (key.padding2 == kMarkTranslated) {
        character = key.padding3;
        return KeyTranslation::Translated;
    }
    if (key.padding2 == kMarkHeld) {
        character = 0;
        return KeyTranslation::Held;
    }
    return KeyTranslation::Unknown;
}

} // namespace QeltEngine::sdl
