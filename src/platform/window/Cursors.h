#pragma once

struct SDL_Cursor;
struct SDL_Window;

// Mouse pointers: the system's own and ones made from images.
namespace QeltEngine::sdl {

using CursorHandle = SDL_Cursor*;

enum class SystemCursor { Arrow, Hand };

CursorHandle createSystemCursor(SystemCursor which);
// From RGBA pixels (4 bytes a pixel, rows top down) with its hot spot.
CursorHandle createImageCursor(const unsigned char* rgba, int width, int height, int hotX, int hotY);
void destroyCursor(CursorHandle cursor);
// Makes the cursor the pointer of the window (null: the default arrow).
void setCursor(CursorHandle cursor);
// Whether the pointer is over the window's client area.
bool isPointerInWindow(::SDL_Window* window);

} // namespace QeltEngine::sdl
