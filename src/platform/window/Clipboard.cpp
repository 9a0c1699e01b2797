/*
 * Reads and writes the system clipboard through SDL, calling initVideo first and giving an empty
 * text or false when that fails.
 */
#include "platform/window/Clipboard.h"

#include "platform/window/Video.h"

#include <SDL2/SDL.h>

namespace QeltEngine::sdl {

std::string getClipboardText() {
    if (!initVideo() || !SDL_HasClipboardText()) return std::string();
    char* text = SDL_GetClipboardText();
    if (!text) return std::string();
    std::string result(text);
    // SDL allocates the returned text; it is copied into result and then released with SDL_free.
    SDL_free(text);
    return result;
}

bool setClipboardText(const std::string& textUtf8) {
    if (!initVideo()) return false;
    return SDL_SetClipboardText(textUtf8.c_str()) == 0;
}

} // namespace QeltEngine::sdl
