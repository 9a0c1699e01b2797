#pragma once
#include "support/HiddenGLWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace QeltTest {

// One hidden window with its GL context for the whole test program (under
// Xvfb), and the engine's window over it. Call open from SetUpTestSuite: only
// the first call opens; a failure is a fatal test failure and leaves
// window() null.
struct TestGLWindow {
    static void open(const char* title, int width, int height) {
        if (glWindow()) return;
        std::string error;
        HiddenGLWindow gl = openHiddenGLWindow(title, width, height, &error);
        glWindow() = gl.window;
        context() = gl.context;
        window() = gl.engineWindow;
        ASSERT_NE(gl.engineWindow, nullptr) << error;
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
