#pragma once
#include "app/IWindow.h"
#include "platform/window/Messages.h"
#include "platform/window/NativeWindow.h"
#include <chrono>
#include <optional>
#include <vector>

namespace QeltEngine::sdl {

// The PC game window: one top-level window with an OpenGL context, windowed
// (centred, captioned) or a borderless fullscreen popup; its window
// procedure turns messages into calls on the input dispatcher.
class WindowPC : public IWindow {
public:
    WindowPC(int width, int height);
    // Restores the screensaver setting found at construction.
    ~WindowPC() override;

    // Window and GL context; false when a window exists already.
    bool createWindow();
    // Releases the GL context and the window (only re-creation calls it).
    void destroyWindow();
    bool recreateWindow() override;
    // Not while a mouse button is down (for a while at most): see the
    // definition.
    bool readyToRecreateWindow() override;
    void createGLContext();
    bool setDisplayResolution(float width, float height);
    void applyFullscreenResolution();
    void setTitle(const std::string& title) override;
    void swapBuffers() override;
    void getPixelFormat() override;
    bool canBeWindowed() override;
    void adjustClientSize(int width, int height);
    void paintBlack();

    // The window procedure.
    void handleMessage(const sdl::Message& message);
    // The pointer query (what the window does when the pointer moves over
    // it): over the client area of the active window the mouse cursor's
    // sprite shows unless the system pointer is wanted; elsewhere the system
    // pointer shows the cursor's current state.
    void queryCursor(bool inClientArea);
    void queryCursor();

    sdl::WindowHandle getNativeWindow() const { return m_windowHandle; }
    sdl::GLContextHandle getGLContext() const { return m_glContext; }

    // The icon of the window (0: the default one). The pixels are kept and
    // given to every window this object creates.
    void setIcon(int resourceId, const unsigned char* rgba, int width, int height);
    // Only the resource id: the class icon a game names (its pixels come
    // with setIcon).
    void setIconResource(int resourceId) { m_iconResourceId = resourceId; }
    int getIconResourceId() const { return m_iconResourceId; }

    // The window whose messages are being handled; set before its native
    // window exists, so creation messages reach it.
    static WindowPC* getCurrentWindow();

    // Monitor larger than the extended world with 60 pixels to spare in
    // height (taskbar and caption).
    static bool canBeWindowed(const Vector2f& monitorSize, float extendedWidth, float extendedHeight);

    // Wheel notches of a wheel delta (120 a notch), cut toward zero.
    static float wheelNotches(int wheelDelta) { return static_cast<float>(wheelDelta / 120); }

    static constexpr int kLeftButton = 0x10000;
    static constexpr int kRightButton = 0x20000;
    static constexpr int kMiddleButton = 0x40000;

private:
    void chooseWorldSize();
    void buttonEvent(int mask, bool pressed);
    // Characters typed without a key of their own (each a press and a
    // release of VK_PACKET); zeros are skipped, and none once the game ends.
    void typeCharacters(const std::vector<int>& characters);
    void applyIcon();

    sdl::WindowHandle m_windowHandle = nullptr;
    sdl::GLContextHandle m_glContext = nullptr;
    int m_iconResourceId = 0;
    int m_savedScreenSaveActive = -1;
    std::vector<unsigned char> m_iconPixels;
    int m_iconWidth = 0;
    int m_iconHeight = 0;
    // When the pending re-creation first found a button down, and how many
    // passes found it so.
    std::optional<std::chrono::steady_clock::time_point> m_heldSince;
    int m_heldPasses = 0;
    static constexpr int kMaxHeldPasses = 100;
};

} // namespace QeltEngine::sdl
