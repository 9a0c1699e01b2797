#pragma once
// A hidden window with a current GL context and the engine's window over it:
// what the renderer needs to draw. Free of the test framework, so the
// benchmarks open their window with it too.
#include "app/IWindow.h"
#include "platform/window/NativeWindow.h"

#include <string>

namespace QeltTest {

// The game window as the renderer sees it: sizes a test may change, and a
// count of buffer swaps.
class TestWindow : public QeltEngine::IWindow {
public:
    TestWindow(int width, int height)
        : IWindow(QeltEngine::Vector2f(width, height), QeltEngine::Vector2f(width, height)) {}
    void setSizes(const QeltEngine::Vector2f& pixels, const QeltEngine::Vector2f& world) {
        m_physicalSize = pixels;
        m_worldSize = world;
    }
    void swapBuffers() override { ++swaps; }
    int swaps = 0;
};

struct HiddenGLWindow {
    QeltEngine::sdl::WindowHandle window = nullptr;
    QeltEngine::sdl::GLContextHandle context = nullptr;
    // Set only when everything else worked; like the engine's own window it
    // lives as long as the program.
    TestWindow* engineWindow = nullptr;
};

// Opens the window (under Xvfb in tests) and makes its context current. On a
// failure engineWindow stays null (and so does what was never made) and
// *error says why.
inline HiddenGLWindow openHiddenGLWindow(const char* title, int width, int height, std::string* error) {
    namespace sdl = QeltEngine::sdl;
    HiddenGLWindow gl;
    sdl::setPixelFormat(true);
    gl.window = sdl::createWindow(title, 0, 0, width, height, {}, error);
    if (!gl.window) return gl;
    gl.context = sdl::createGLContext(gl.window, error);
    if (!gl.context || !sdl::makeCurrent(gl.window, gl.context, error)) return gl;
    gl.engineWindow = new TestWindow(width, height);
    return gl;
}

} // namespace QeltTest
