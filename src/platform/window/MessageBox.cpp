/*
 * Writes a message to standard error, and then shows it in a modal SDL box unless
 * QELT_NO_MESSAGE_BOX suppresses boxes or video cannot be started; the engine's icon kind is
 * mapped to SDL's box flags.
 */
#include "platform/window/MessageBox.h"

#include "platform/window/Video.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QeltEngine::sdl {

bool messageBoxesSuppressed() {
    const char* value = std::getenv("QELT_NO_MESSAGE_BOX");
    return value && *value && std::strcmp(value, "0") != 0;
}

void showMessageBox(SDL_Window* owner, const std::string& caption, const std::string& text,
                    MessageBoxIcon icon) {
    if (caption.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // Flushed before the box call, which returns only when the box is closed.
    std::fflush(stderr);
    if (messageBoxesSuppressed() || !initVideo()) return;
    Uint32 flags = 0;
    switch (icon) {
    case MessageBoxIcon::Information: flags = SDL_MESSAGEBOX_INFORMATION; break;
    case MessageBoxIcon::Warning: flags = SDL_MESSAGEBOX_WARNING; break;
    case MessageBoxIcon::Error: flags = SDL_MESSAGEBOX_ERROR; break;
    // None keeps the flags at 0, a box with no icon flag.
    case MessageBoxIcon::None: break;
    }
    SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), owner);
}

} // namespace QeltEngine::sdl
