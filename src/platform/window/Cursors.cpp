/*
 * Creates, frees and applies mouse cursors through SDL, each call that needs the video part
 * preceded by initVideo. Handles are raw SDL cursor pointers: those returned by the create
 * functions belong to the caller, who hands them back through destroyCursor.
 */
#include "platform/window/Cursors.h"

#include "platform/window/Video.h"

#include <SDL2/SDL.h>

namespace QeltEngine::sdl {

CursorHandle createSystemCursor(SystemCursor which) {
    if (!initVideo()) return nullptr;
    return SDL_CreateSystemCursor(which == SystemCursor::Hand ? SDL_SYSTEM_CURSOR_HAND
                                                              : SDL_SYSTEM_CURSOR_ARROW);
}

CursorHandle createImageCursor(const unsigned char* rgba, int width, int height, int hotX, int hotY) {
    if (!rgba || width <= 0 || height <= 0 || !initVideo()) return nullptr;
    // The surface points at the caller's pixels with a pitch of width × 4, so rgba must hold width
    // × height × 4 bytes; the surface is freed right after the cursor is made.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char*>(rgba), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return nullptr;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
    SDL_FreeSurface(surface);
    return cursor;
}

void destroyCursor(CursorHandle cursor) {
    if (cursor) SDL_FreeCursor(cursor);
}

void setCursor(CursorHandle cursor) {
    if (!initVideo()) return;
    // A null handle selects SDL's default cursor.
    SDL_Cursor* wanted = cursor ? cursor : SDL_GetDefaultCursor();
    // The mouse cursor asks every frame: only a change reaches the display.
    if (wanted != SDL_GetCursor()) SDL_SetCursor(wanted);
}

bool isPointerInWindow(SDL_Window* window) { return window && SDL_GetMouseFocus() == window; }

} // namespace QeltEngine::sdl
