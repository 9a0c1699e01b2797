#pragma once
#include "app/IWindow.h"
#include "platform/window/NativeWindow.h"

#include <gtest/gtest.h>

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

// One hidden window with its GL context for the whole test program (under
// Xvfb), and the engine's window over it. Call open from SetUpTestSuite: only
// the first call opens; a failure is a fatal test failure and leaves
// context() null.
struct TestGLWindow {
    static void open(const char* title, int width, int height) {
        if (glWindow()) return;
        namespace sdl = QeltEngine::sdl;
        std::string error;
        sdl::setPixelFormat(true);
        glWindow() = sdl::createWindow(title, 0, 0, width, height, {}, &error);
        ASSERT_NE(glWindow(), nullptr) << error;
        context() = sdl::createGLContext(glWindow(), &error);
        ASSERT_NE(context(), nullptr) << error;
        ASSERT_TRUE(sdl::makeCurrent(glWindow(), context(), &error)) << error;
        window() = new TestWindow(width, height);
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
