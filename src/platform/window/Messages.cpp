#include "platform/window/Messages.h"

#include "platform/window/KeyTables.h"
#include "platform/window/KeyboardLayout.h"

#include <SDL2/SDL.h>
#include <cmath>
#include <vector>

namespace QeltEngine::sdl {

namespace {

KeyModifiers modifiersOf(Uint16 mod) {
    KeyModifiers m;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.alt = (mod & KMOD_ALT) != 0;
    m.capsLock = (mod & KMOD_CAPS) != 0;
    m.numLock = (mod & KMOD_NUM) != 0;
    return m;
}

// `text`: the text input that came with a key down (null when none).
void translateKey(const SDL_KeyboardEvent& key, bool down, const char* text, Message& out) {
    KeyModifiers m = modifiersOf(key.keysym.mod);
    out.virtualKey = virtualKeyFromSdl(key.keysym.sym, key.keysym.scancode, m.numLock);
    out.scanCode = windowsScanCode(key.keysym.scancode);
    // The character the player's layout types: what the input method made
    // of the key, else the display server's translation of this event (the
    // release too, with the modifiers it comes with); a key the input method
    // held types nothing by itself. The US table for events the display
    // server knows nothing of.
    int typed = 0;
    bool known = layoutCharacterOf(key, typed) != KeyTranslation::Unknown;
    const std::vector<int> typedText = text ? latin1OfText(text) : std::vector<int>();
    if (!typedText.empty()) {
        known = true;
        typed = typedText.front();
        out.moreCharacters.assign(typedText.begin() + 1, typedText.end());
    }
    out.character = characterForKeyMessage(out.virtualKey, m, known, typed);
    // Windows reports a key as a system key while Alt is held (not with Ctrl,
    // which makes it AltGr), and F10 and Alt themselves always.
    bool system = (m.alt && !m.ctrl) || out.virtualKey == VK_F10 ||
                  (out.virtualKey == VK_MENU && !m.ctrl);
    if (system)
        out.type = down ? MessageType::SysKeyDown : MessageType::SysKeyUp;
    else
        out.type = down ? MessageType::KeyDown : MessageType::KeyUp;
}

MessageType buttonMessage(Uint8 button, bool down) {
    switch (button) {
    case SDL_BUTTON_LEFT: return down ? MessageType::LButtonDown : MessageType::LButtonUp;
    case SDL_BUTTON_RIGHT: return down ? MessageType::RButtonDown : MessageType::RButtonUp;
    case SDL_BUTTON_MIDDLE: return down ? MessageType::MButtonDown : MessageType::MButtonUp;
    default: return MessageType::Other;
    }
}

void translate(const SDL_Event& e, const char* keyText, Message& out) {
    out = Message();
    out.type = MessageType::Other;
    switch (e.type) {
    case SDL_QUIT:
        out.type = MessageType::Quit;
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            out.type = MessageType::Close;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.type = MessageType::Activate;
            out.active = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.type = MessageType::Activate;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            out.type = MessageType::Activate;
            out.minimized = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            out.type = MessageType::Paint;
            break;
        case SDL_WINDOWEVENT_ENTER:
            out.type = MessageType::MouseEnter;
            break;
        case SDL_WINDOWEVENT_LEAVE:
            out.type = MessageType::MouseLeave;
            break;
        default:
            break;
        }
        break;
    case SDL_DISPLAYEVENT:
        out.type = MessageType::DisplayChange;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translateKey(e.key, e.type == SDL_KEYDOWN, keyText, out);
        break;
    case SDL_TEXTINPUT: {
        const std::vector<int> typed = latin1OfText(e.text.text);
        if (typed.empty()) break;
        out.type = MessageType::Char;
        out.virtualKey = VK_PACKET;
        out.character = typed.front();
        out.moreCharacters.assign(typed.begin() + 1, typed.end());
        break;
    }
    case SDL_MOUSEMOTION:
        out.type = MessageType::MouseMove;
        // The message carries signed 16-bit client coordinates.
        out.x = static_cast<int16_t>(e.motion.x);
        out.y = static_cast<int16_t>(e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // A second press of a double click comes as an ordinary press, so
        // every release has its press.
        out.type = buttonMessage(e.button.button, e.type == SDL_MOUSEBUTTONDOWN);
        out.x = static_cast<int16_t>(e.button.x);
        out.y = static_cast<int16_t>(e.button.y);
        break;
    case SDL_MOUSEWHEEL: {
        out.type = MessageType::MouseWheel;
        float notches = e.wheel.preciseY;
        if (notches == 0.0f) notches = static_cast<float>(e.wheel.y);
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        out.wheelDelta = static_cast<int>(std::lround(notches * 120.0f));
        break;
    }
    default:
        break;
    }
}

} // namespace

bool peekMessage(Message& message) {
    {
        const DisplayServerReading reading;
        SDL_PumpEvents();
    }
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) return false;
    // SDL sends what the input method typed with a key right after the key
    // down, both made from the same display-server event.
    SDL_Event text;
    const char* keyText = nullptr;
    if (e.type == SDL_KEYDOWN && SDL_PeepEvents(&text, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
        text.type == SDL_TEXTINPUT && SDL_PeepEvents(&text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
        keyText = text.text.text;
    translate(e, keyText, message);
    return true;
}

void postQuitMessage() {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

bool pumpMessages(const std::function<void(const Message&)>& dispatch) {
    Message message;
    while (peekMessage(message)) {
        if (message.type == MessageType::Quit) return true;
        dispatch(message);
        if (message.type != MessageType::MouseMove) break;
    }
    return false;
}

} // namespace QeltEngine::sdl
