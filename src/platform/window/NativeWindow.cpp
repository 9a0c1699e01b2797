/*
 * Wraps SDL's window, OpenGL context, display mode and mouse calls behind the engine's handle
 * types. setPixelFormat and createWindow start video on demand through initVideo. The GL
 * attributes must be set before the window and its context are created, because SDL applies them
 * at that point. A window is created hidden and appears with showWindow; a context made for it
 * must be current (makeCurrent) before swapBuffers or paintBlack draw. Most calls do nothing on a
 * null window, and failures are reported through an optional error string or a negative code.
 */
#include "platform/window/NativeWindow.h"

#include "platform/window/Video.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>

namespace QeltEngine::sdl {

void setPixelFormat(bool doubleBuffer) {
    // Its result is not checked: the attributes are set either way, and createWindow reports a
    // failed start.
    initVideo();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // The 3D meshes are drawn with depth testing.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, doubleBuffer ? 1 : 0);
}

WindowHandle createWindow(const std::string& title, int x, int y, int width, int height,
                          const WindowStyle& style, std::string* error) {
    std::string why;
    if (!initVideo(&why)) {
        if (error) *error = why;
        return nullptr;
    }
    // Created hidden: nothing is on screen until showWindow.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    // Fullscreen only drops the border here; the mode switch is left to setFullscreenDisplayMode.
    if (style.fullscreen) flags |= SDL_WINDOW_BORDERLESS;
    if (style.centred) x = y = SDL_WINDOWPOS_CENTERED;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (!window && error) *error = SDL_GetError();
    return window;
}

void destroyWindow(WindowHandle window) {
    if (window) SDL_DestroyWindow(window);
}

GLContextHandle createGLContext(WindowHandle window, std::string* error) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context && error) *error = SDL_GetError();
    return context;
}

bool makeCurrent(WindowHandle window, GLContextHandle context, std::string* error) {
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    return true;
}

void deleteGLContext(GLContextHandle context) {
    if (context) SDL_GL_DeleteContext(context);
}

bool setSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void swapBuffers(WindowHandle window) {
    if (window) SDL_GL_SwapWindow(window);
}

void showWindow(WindowHandle window) { SDL_ShowWindow(window); }
void minimizeWindow(WindowHandle window) { SDL_MinimizeWindow(window); }

void raiseWindow(WindowHandle window) {
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
}

bool hasInputFocus(WindowHandle window) {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void setWindowTitle(WindowHandle window, const std::string& titleUtf8) {
    if (window) SDL_SetWindowTitle(window, titleUtf8.c_str());
}

void setClientSize(WindowHandle window, int width, int height) {
    if (window) SDL_SetWindowSize(window, width, height);
}

void getClientSize(WindowHandle window, int& width, int& height) {
    width = height = 0;
    if (window) SDL_GetWindowSize(window, &width, &height);
}

void setWindowPosition(WindowHandle window, int x, int y) {
    if (window) SDL_SetWindowPosition(window, x, y);
}

void getFrameSize(WindowHandle window, int& left, int& top, int& right, int& bottom) {
    left = top = right = bottom = 0;
    // SDL may have filled some of the sizes before failing, so all four are zeroed again; SDL's
    // argument order is top, left, bottom, right.
    if (!window || SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        left = top = right = bottom = 0;
}

void setWindowIcon(WindowHandle window, const unsigned char* rgba, int width, int height) {
    if (!window || !rgba || width <= 0 || height <= 0) return;
    // The surface only wraps the caller's pixels with a pitch of four bytes per pixel (32 wide
    // gives 128 bytes a row), and it is freed as soon as the icon is set.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char*>(rgba), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// Returns 0 on success, -1 for a null window, -2 when display 0 has no mode of exactly that size,
// -3 when the mode cannot be set on the window, and -4 when the switch to fullscreen fails.
long setFullscreenDisplayMode(WindowHandle window, int width, int height) {
    if (!window) return -1;
    SDL_DisplayMode wanted;
    SDL_zero(wanted);
    wanted.w = width;
    wanted.h = height;
    SDL_DisplayMode closest;
    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest) || closest.w != width ||
        closest.h != height)
        return -2; // the display offers no such mode
    if (SDL_SetWindowDisplayMode(window, &closest) != 0) return -3;
    // Without a window manager (a bare X server) nothing resizes the window
    // to the mode: size it first so the drawable covers the whole screen.
    SDL_SetWindowSize(window, width, height);
    SDL_SetWindowPosition(window, 0, 0);
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) return -4;
    return 0;
}

void restoreDesktopDisplayMode(WindowHandle window) {
    if (window) SDL_SetWindowFullscreen(window, 0);
}

void paintBlack(WindowHandle window) {
    // Needs a current context. The clear colour is saved and restored so that the caller's next
    // clear is unchanged.
    if (!window || !SDL_GL_GetCurrentContext()) return;
    GLfloat previous[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
}

void captureMouse(bool capture) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }
void showSystemCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
void warpMouseGlobal(int x, int y) { SDL_WarpMouseGlobal(x, y); }

bool mouseButtonHeld() {
    // Pumps first so that the button state includes events not yet read; any pressed button
    // counts.
    SDL_PumpEvents();
    return SDL_GetMouseState(nullptr, nullptr) != 0;
}

} // namespace QeltEngine::sdl
