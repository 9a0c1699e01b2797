#pragma once
#include <string>

struct SDL_Window;

// Our Linux stand-in for the Win32 window, its device context and its WGL
// context: one top-level window with an OpenGL context.
namespace QeltEngine::sdl {

using WindowHandle = SDL_Window*;
using GLContextHandle = void*;

struct WindowStyle {
    bool fullscreen = false; // a borderless popup; otherwise captioned
    bool centred = false;    // windowed: centred on the desktop
};

// The pixel format asked for every later window: 8 bits per colour channel,
// no depth, 8 stencil bits, double buffering as given.
void setPixelFormat(bool doubleBuffer);

// Creates the (hidden) window; null with the reason in `error` when the
// pixel format cannot be had.
WindowHandle createWindow(const std::string& title, int x, int y, int width, int height,
                          const WindowStyle& style, std::string* error);
void destroyWindow(WindowHandle window);

GLContextHandle createGLContext(WindowHandle window, std::string* error);
bool makeCurrent(WindowHandle window, GLContextHandle context, std::string* error);
void deleteGLContext(GLContextHandle context);
// The swap interval; false when the driver refuses it.
bool setSwapInterval(int interval);
void swapBuffers(WindowHandle window);

void showWindow(WindowHandle window);
void minimizeWindow(WindowHandle window);
void raiseWindow(WindowHandle window);
bool hasInputFocus(WindowHandle window);
void setWindowTitle(WindowHandle window, const std::string& titleUtf8);
// Window size with its client area of the given size.
void setClientSize(WindowHandle window, int width, int height);
void getClientSize(WindowHandle window, int& width, int& height);
void setWindowPosition(WindowHandle window, int x, int y);
// The frame the window manager draws around the client area (0 without one).
void getFrameSize(WindowHandle window, int& left, int& top, int& right, int& bottom);
// Sets the window icon from RGBA pixels (4 bytes a pixel, rows top down).
void setWindowIcon(WindowHandle window, const unsigned char* rgba, int width, int height);

// Full-screen display mode for the window: the desktop switches to
// width x height while the window is shown. 0 on success, else an error code.
long setFullscreenDisplayMode(WindowHandle window, int width, int height);
// Back to the desktop's own mode (the window leaves exclusive fullscreen).
void restoreDesktopDisplayMode(WindowHandle window);

// Fills the client area with black and shows it, keeping the renderer's
// clear colour.
void paintBlack(WindowHandle window);

// Mouse: capture, system pointer visibility and position.
void captureMouse(bool capture);
void showSystemCursor(bool show);
void warpMouseGlobal(int x, int y);
// Whether a mouse button is down as far as the window layer knows, once the
// input events already received are taken in (they stay queued for the
// message pump).
bool mouseButtonHeld();

} // namespace QeltEngine::sdl
