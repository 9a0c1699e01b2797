#pragma once
#include "support/HiddenGLWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace QeltTest {

// One hidden window with its GL context for the whole test program (under
// Xvfb), and the engine's window over it. Call open from SetUpTestSuite: the
// first call opens the window, and every call (each suite's) sizes it and the
// engine's window to what that suite asks, so suites of one program run in
// any order. A failure is a fatal test failure and leaves window() null.
struct TestGLWindow {
    static void open(const char* title, int width, int height) {
        if (glWindow()) {
            resize(width, height);
            return;
        }
        std::string error;
        HiddenGLWindow gl = openHiddenGLWindow(title, width, height, &error);
        glWindow() = gl.window;
        context() = gl.context;
        window() = gl.engineWindow;
        ASSERT_NE(gl.engineWindow, nullptr) << error;
    }
    // The window's drawable and the engine's window (pixels and world) made
    // width x height.
    static void resize(int width, int height) {
        if (!glWindow() || !window()) return;
        int w = 0, h = 0;
        QeltEngine::sdl::getClientSize(glWindow(), w, h);
        if (w != width || h != height) {
            QeltEngine::sdl::setClientSize(glWindow(), width, height);
            // The software driver reads the drawable's size again only after
            // a swap.
            QeltEngine::sdl::swapBuffers(glWindow());
        }
        window()->setSizes(QeltEngine::Vector2f(width, height), QeltEngine::Vector2f(width, height));
    }
    static QeltEngine::sdl::WindowHandle& glWindow() {
        static QeltEngine::sdl::WindowHandle handle = nullptr;
        return handle;
    }
    static QeltEngine::sdl::GLContextHandle& context() {
        static QeltEngine::sdl::GLContextHandle handle = nullptr;
        return handle;
    }
    static TestWindow*& window() {
        static TestWindow* engineWindow = nullptr;
        return engineWindow;
    }
};

} // namespace QeltTest
