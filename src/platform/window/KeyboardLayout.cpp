#include "platform/window/KeyboardLayout.h"

#include "platform/window/KeyTables.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstring>
#include <deque>
#include <mutex>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

namespace QeltEngine::sdl {

namespace {

// One translated key event: SDL's key event it belongs to (type, time stamp,
// scancode) and the character.
struct Translation {
    Uint32 type = 0;
    Uint32 timestamp = 0;
    int scancode = 0;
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
// Translated key events not yet taken by the message pump, oldest first;
// bounded, as events can be flushed from the queue unread.
std::deque<Translation> g_translations;
constexpr std::size_t kMaxTranslations = 256;
constexpr Uint32 kPairingMs = 5;
bool g_watching = false;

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
    // A key event pushed right after its display-server event is that
    // event's. The few milliseconds allowed keep a translation from passing
    // to the next key when an X input method sent the key before its event.
    if (g_pendingValid && event->type == g_pending.type &&
        event->key.timestamp - g_pending.timestamp <= kPairingMs) {
        Translation translation = g_pending;
        translation.timestamp = event->key.timestamp;
        translation.scancode = event->key.keysym.scancode;
        g_translations.push_back(translation);
        if (g_translations.size() > kMaxTranslations) g_translations.pop_front();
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

bool layoutCharacterOf(const SDL_KeyboardEvent& key, int& character) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_translations.begin(); it != g_translations.end(); ++it) {
        if (it->type != key.type || it->timestamp != key.timestamp || it->scancode != key.keysym.scancode)
            continue;
        character = it->character;
        // Older ones belong to events that were dropped unread.
        g_translations.erase(g_translations.begin(), it + 1);
        return true;
    }
    return false;
}

} // namespace QeltEngine::sdl
