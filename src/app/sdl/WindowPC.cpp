/*
 * Drives the native SDL window and its GL context. The constructor records the monitor size and
 * the screen-saver state. createWindow chooses the world size from the requested fullscreen and
 * widescreen flags, tells mode-change handlers, creates the window and context, centres a windowed
 * window, and clears the pending mode change. recreateWindow tears all this down and rebuilds it,
 * then makes the renderer and application restore their GPU state; readyToRecreateWindow holds
 * that back while a mouse button is down. handleMessage turns platform messages into
 * InputDispatcher calls and display-mode changes. PassErrors collects handler failures and
 * rethrows them only after the window state has settled.
 */
#include "app/sdl/WindowPC.h"
#include "foundation/PassErrors.h"
#include "render/RenderSystem.h"

#include "app/DisplayModes.h"
#include "app/IPlatform.h"
#include "app/sdl/PlatformPC.h"
#include "app/QeltApplication.h"
#include "foundation/Log.h"
#include "platform/window/KeyTables.h"
#include "platform/window/MessageBox.h"
#include "platform/window/Video.h"
#include "platform/window/Cursors.h"
#include "input/InputDispatcher.h"
#include "scene/EntityManager.h"
#include "ui/MouseCursorEntity.h"

#include <cstdio>
#include <iostream>

namespace QeltEngine::sdl {

namespace {

// Set by createWindow; cleared only when that same window is destroyed.
WindowPC* g_currentWindow = nullptr;

// Returns defaults when no application exists, as on the platform side.
const QeltApplicationDescriptor& descriptor() {
    static const QeltApplicationDescriptor defaults;
    QeltApplication* app = getApplication();
    return app ? app->getApplicationDescriptor() : defaults;
}

// Null when no application exists, so callers guard each use.
IPlatform* platform() {
    QeltApplication* app = getApplication();
    return app ? app->getPlatform() : nullptr;
}

// Asks for the screen size at each call rather than caching it.
Vector2f monitorSizeNow() {
    int w = 0, h = 0;
    getScreenSize(w, h);
    return Vector2f(static_cast<float>(w), static_cast<float>(h));
}

void errorBox(const char* caption, const char* text, sdl::MessageBoxIcon icon) {
    sdl::showMessageBox(nullptr, caption, text, icon);
}

} // namespace

WindowPC* WindowPC::getCurrentWindow() { return g_currentWindow; }

WindowPC::WindowPC(int width, int height)
    : IWindow(Vector2f(static_cast<float>(width), static_cast<float>(height)),
              Vector2f(static_cast<float>(width), static_cast<float>(height))) {
    // Captured once here; canBeWindowed and applyFullscreenResolution read this stored size rather
    // than asking again.
    m_monitorSize = monitorSizeNow();
    Log::writeInfo("Monitor resolution: %dx%d", static_cast<int>(m_monitorSize.x),
                   static_cast<int>(m_monitorSize.y));
    // Saved as 0 or 1; the destructor puts it back.
    m_savedScreenSaveActive = sdl::isScreenSaverActive() ? 1 : 0;
}

WindowPC::~WindowPC() {
    // Clears the global only when it still points at this window.
    if (g_currentWindow == this) g_currentWindow = nullptr;
    if (m_savedScreenSaveActive >= 0) sdl::setScreenSaverActive(m_savedScreenSaveActive != 0);
    // Not released at shutdown on the original platform; here the desktop's
    // display mode must come back, which releasing the window does.
    if (m_glContext) {
        // The context is detached from the window before it is deleted.
        sdl::makeCurrent(m_windowHandle, nullptr, nullptr);
        sdl::deleteGLContext(m_glContext);
        m_glContext = nullptr;
    }
    if (m_windowHandle) {
        sdl::destroyWindow(m_windowHandle);
        m_windowHandle = nullptr;
    }
}

bool WindowPC::canBeWindowed(const Vector2f& monitorSize, float extendedWidth, float extendedHeight) {
    // Sixty pixels of height are kept free. Example: a 1920x1080 monitor with a 1366x1024 extended
    // size fails, because 1080 - 60 = 1020 is not above 1024.
    return monitorSize.x > extendedWidth && monitorSize.y - 60 > extendedHeight;
}

bool WindowPC::canBeWindowed() {
    const QeltApplicationDescriptor& d = descriptor();
    return canBeWindowed(m_monitorSize, static_cast<float>(d.extendedWidth),
                         static_cast<float>(d.extendedHeight));
}

// Without an application the world size is left unchanged. Requested fullscreen takes the extended
// size when widescreen is requested, else the base size; windowed takes the windowed size.
void WindowPC::chooseWorldSize() {
    QeltApplication* app = getApplication();
    if (!app) return;
    if (m_requestedFullscreen)
        m_worldSize = m_requestedWidescreen ? app->getExtendedWorldSize() : app->getBaseWorldSize();
    else
        m_worldSize = app->getWindowedWorldSize();
}

bool WindowPC::createWindow() {
    // An existing window is never replaced here; call destroyWindow first, as recreateWindow does.
    if (m_windowHandle) return false;

    chooseWorldSize();
    // The physical size starts equal to the world size; applyFullscreenResolution later sets it to
    // the monitor size.
    m_physicalSize = m_worldSize;

    QeltApplication* app = getApplication();
    const QeltApplicationDescriptor& d = descriptor();
    // The window counts as windowed only when both the current and the requested fullscreen flags
    // are off.
    bool windowed = !m_fullscreen && !m_requestedFullscreen;
    // The window is made also when a handler of the mode change fails: its
    // error leaves once the window stands.
    PassErrors errors;
    if (windowed) {
        // Windowed mode restores the user's screen-saver setting unless the descriptor disables
        // it; fullscreen always disables it.
        if (app) errors.run([app] { app->onScreenModeChange.notify(false); });
        sdl::setScreenSaverActive(d.disableScreensaverWindowed ? false : m_savedScreenSaveActive != 0);
    } else {
        if (app) errors.run([app] { app->onScreenModeChange.notify(true); });
        sdl::setScreenSaverActive(false);
    }

    int width = static_cast<int>(m_physicalSize.x);
    int height = static_cast<int>(m_physicalSize.y);
    int x = 0, y = 0;
    sdl::WindowStyle style;
    style.fullscreen = !windowed;
    // Only a window not in the fullscreen state is centred: a 1024x768 world on a 1920x1080 screen
    // goes to x = 448, y = 156; fullscreen stays at 0,0.
    if (!m_fullscreen) {
        // The window manager adds its frame around the client area, so the
        // outer size is the world size until the window exists.
        int outerWidth = width, outerHeight = height;
        int screenWidth = 0, screenHeight = 0;
        getScreenSize(screenWidth, screenHeight);
        x = (screenWidth - outerWidth) / 2;
        y = (screenHeight - outerHeight) / 2;
        Log::writeInfo("Set windowed mode to %dx%d", outerWidth, outerHeight);
    }

    // The window becomes current before creation and stays so even if creation fails.
    g_currentWindow = this;
    // The pixel format must be chosen before the window is created with it.
    sdl::setPixelFormat(d.doubleBuffer);
    std::string error;
    // The window's real title is applied by setTitle(m_title) after creation.
    m_windowHandle = sdl::createWindow("title", x, y, width, height, style, &error);
    // On failure, quit is posted and the platform asked to exit; a handler error collected earlier
    // still leaves by rethrow.
    if (!m_windowHandle) {
        Log::writeError("Can't create the window: %s", error.c_str());
        errorBox("Error", "Can't Find A Suitable PixelFormat.", sdl::MessageBoxIcon::Error);
        sdl::postQuitMessage();
        if (IPlatform* p = platform()) p->exit();
        errors.rethrow();
        return false;
    }
    // A failed context only posts quit, so window setup below still runs.
    createGLContext();
    applyIcon();

    // The client area is sized after creation, so the window manager's frame does not shrink the
    // drawing area.
    adjustClientSize(width, height);
    sdl::showWindow(m_windowHandle);
    // Without a window manager nobody hands the new window the keyboard.
    sdl::raiseWindow(m_windowHandle);
    paintBlack();
    int screenWidth = 0, screenHeight = 0;
    getScreenSize(screenWidth, screenHeight);
    // The pointer starts at the screen's centre.
    sdl::warpMouseGlobal(screenWidth / 2, screenHeight / 2);

    setTitle(m_title);

    // The scene's root moves to the new world's base origin (the tree does
    // not exist yet when the first window is made: the application places it
    // then); the 3D camera's projection follows the renderer's viewport.
    if (IPlatform* p = platform()) p->getRenderSystem();
    // Skipped when no entity manager exists yet.
    if (EntityManager* entities = EntityManager::peekInstance()) entities->updateRootPosition();

    // Runs only when the world origin is not at the base rectangle.
    if (!d.worldOriginAtBaseRect) setLuaScreenSize();

    // Clears the pending flag that the platform's createWindow or a failed fullscreen switch set.
    setModeChangePending(false);
    errors.rethrow();
    return true;
}

void WindowPC::createGLContext() {
    std::string error;
    // On failure m_glContext stays null and quit is posted, but the caller carries on.
    m_glContext = sdl::createGLContext(m_windowHandle, &error);
    if (!m_glContext) {
        Log::writeError("%s", error.c_str());
        errorBox("Error", "Can't Create A GL Rendering Context.", sdl::MessageBoxIcon::Error);
        sdl::postQuitMessage();
        return;
    }
    if (!sdl::makeCurrent(m_windowHandle, m_glContext, &error)) {
        Log::writeError("%s", error.c_str());
        errorBox("Error", "Can't activate GLRC.", sdl::MessageBoxIcon::Error);
        sdl::postQuitMessage();
        return;
    }
    // Refused by some drivers (Xvfb among them): start-up carries on.
    sdl::setSwapInterval(descriptor().verticalSync ? 1 : 0);
}

void WindowPC::destroyWindow() {
    // Only outside the fullscreen state are the desktop mode restored and the system cursor shown.
    if (!m_fullscreen && m_windowHandle) {
        sdl::restoreDesktopDisplayMode(m_windowHandle);
        sdl::showSystemCursor(true);
    }
    if (m_glContext) {
        // A failed release only shows a box; the context is still deleted.
        if (!sdl::makeCurrent(m_windowHandle, nullptr, nullptr))
            errorBox("SHUTDOWN ERROR", "Release Of DC And RC Failed.", sdl::MessageBoxIcon::Information);
        sdl::deleteGLContext(m_glContext);
        m_glContext = nullptr;
    }
    if (m_windowHandle) {
        sdl::destroyWindow(m_windowHandle);
        m_windowHandle = nullptr;
    }
    // Listeners are told the window is inactive, since input no longer reaches it.
    setActive(false);
    if (InputDispatcher* input = InputDispatcher::peekInstance()) input->activationSignal.notify(false);
}

bool WindowPC::recreateWindow() {
    if (!m_windowHandle) return false;
    destroyWindow();
    createWindow();
    // A new context starts with default GL state: the renderer's cached state
    // and viewport are reset before every GPU resource is uploaded again.
    if (RenderSystem* renderer = getRenderSystem()) renderer->setViewport();
    // Reloaded after the viewport reset so resources are uploaded into the new context.
    if (QeltApplication* app = getApplication()) app->reloadContext();
    return true;
}

bool WindowPC::readyToRecreateWindow() {
    // Input the old window still had coming is dropped with it. A click whose
    // press asked for the new mode (a check box toggles on the press) would
    // lose its release, and the window layer, still counting the button as
    // down, would then swallow the first press on the new window as a repeat.
    // So the window is replaced once the button is up again. A release that
    // never comes (another program grabbed the pointer) holds the change for
    // two seconds and a hundred passes, whichever ends later: a slow machine
    // still waits out an ordinary click, a fast one a long press.
    if (!sdl::mouseButtonHeld()) {
        // The hold tracking restarts from zero for the next press.
        m_heldSince.reset();
        m_heldPasses = 0;
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_heldSince) m_heldSince = now;
    // Both limits must pass: 100 passes in half a second still wait until two seconds have gone,
    // and two seconds with 30 passes still wait until kMaxHeldPasses passes.
    if (++m_heldPasses < kMaxHeldPasses || now - *m_heldSince < std::chrono::seconds(2)) return false;
    m_heldSince.reset();
    m_heldPasses = 0;
    return true;
}

bool WindowPC::setDisplayResolution(float width, float height) {
    DisplayMode mode;
    mode.width = static_cast<int>(width);
    mode.height = static_cast<int>(height);
    mode.bitsPerPixel = 32;
    // findDisplayMode may replace the mode's size with a supported one before the switch.
    if (!isResolutionModeSupported(mode.width, mode.height)) {
        Log::writeError("IsResolutionModeSupported(%dx%d) = false", mode.width, mode.height);
        logSupportedModes();
        findDisplayMode(mode, static_cast<int>(width), static_cast<int>(height));
    }
    // A result of 0 means the switch succeeded.
    long result = sdl::setFullscreenDisplayMode(m_windowHandle, mode.width, mode.height);
    if (result != 0) {
        Log::writeError("Error change resolution to %dx%d, error code = %ld", static_cast<int>(width),
                        static_cast<int>(height), result);
        logSupportedModes();
        findDisplayMode(mode, static_cast<int>(width), static_cast<int>(height));
        // One retry with the found mode; a second failure returns false and the caller falls back
        // to windowed.
        result = sdl::setFullscreenDisplayMode(m_windowHandle, mode.width, mode.height);
        if (result != 0) {
            Log::writeError("Last attempt to change resolution to %dx%d, error code = %ld", mode.width,
                            mode.height, result);
            return false;
        }
    }
    sdl::setWindowPosition(m_windowHandle, 0, 0);
    // The client area takes the requested size, even when a substituted display mode was used.
    sdl::setClientSize(m_windowHandle, static_cast<int>(width), static_cast<int>(height));
    sdl::showWindow(m_windowHandle);
    sdl::raiseWindow(m_windowHandle);
    Log::writeInfo("Change Display to resolution %dx%d", static_cast<int>(width),
                   static_cast<int>(height));
    return true;
}

void WindowPC::applyFullscreenResolution() {
    // On failure the window returns to windowed mode, the mode change is marked pending and the
    // user is told.
    if (!setDisplayResolution(m_monitorSize.x, m_monitorSize.y)) {
        setFullscreenState(false);
        setModeChangePending(true);
        m_requestedFullscreen = false;
        Log::writeInfo("Setting resolution %dx%d failed.", static_cast<int>(m_monitorSize.x),
                       static_cast<int>(m_monitorSize.y));
        sdl::showMessageBox(nullptr, "QeltEngine",
                              "The requested screen mode is not supported\nby your video card.",
                              sdl::MessageBoxIcon::None);
        return;
    }
    Log::writeInfo("Resolution %dx%d successfully set up.", static_cast<int>(m_monitorSize.x),
                   static_cast<int>(m_monitorSize.y));
    // The widescreen state is adopted only after the resolution has been set.
    m_physicalSize = m_monitorSize;
    m_widescreen = m_requestedWidescreen;
    chooseWorldSize();
    Log::writeInfo("WindowPC::m_extendedWorldSize = %dx%d", static_cast<int>(m_worldSize.x),
                   static_cast<int>(m_worldSize.y));
    // The viewport follows the new size also when a handler fails.
    PassErrors errors;
    if (QeltApplication* app = getApplication())
        errors.run([app, this] {
            // Handlers receive the new world size as whole pixels.
            app->onScreenRatioChange.notify(static_cast<int>(m_worldSize.x), static_cast<int>(m_worldSize.y));
        });
    if (RenderSystem* renderer = getRenderSystem()) renderer->setViewport();
    // A handler error leaves only after the viewport has been updated.
    errors.rethrow();
}

void WindowPC::setTitle(const std::string& title) {
    IWindow::setTitle(title);
    sdl::setWindowTitle(m_windowHandle, title);
    // Published only once the window exists; a title set earlier is applied when createWindow
    // calls setTitle.
    if (m_windowHandle)
        if (auto* pc = dynamic_cast<PlatformPC*>(platform())) pc->publishWindowTitle(title);
}

void WindowPC::swapBuffers() {
    // A single-buffered context draws straight to the window, so there is nothing to swap.
    if (descriptor().doubleBuffer) sdl::swapBuffers(m_windowHandle);
}

void WindowPC::getPixelFormat() {
    // Draw to window (0x4), OpenGL (0x20), double buffer (0x1) when asked.
    int flags = 0x4 | 0x20 | (descriptor().doubleBuffer ? 0x1 : 0);
    // Only logs the flags; nothing else is set.
    Log::writeInfo("%d", flags);
}

void WindowPC::adjustClientSize(int width, int height) { sdl::setClientSize(m_windowHandle, width, height); }

void WindowPC::paintBlack() { sdl::paintBlack(m_windowHandle); }

void WindowPC::setIcon(int resourceId, const unsigned char* rgba, int width, int height) {
    m_iconResourceId = resourceId;
    // Copies width × height × 4 RGBA bytes, e.g. 4096 for a 32x32 icon; null pixels or a zero size
    // clear the icon.
    if (rgba && width > 0 && height > 0) {
        m_iconPixels.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
        m_iconWidth = width;
        m_iconHeight = height;
    } else {
        m_iconPixels.clear();
        m_iconWidth = m_iconHeight = 0;
    }
    applyIcon();
}

void WindowPC::applyIcon() {
    // An icon set before the window exists is kept and applied when createWindow calls this again.
    if (m_windowHandle && !m_iconPixels.empty())
        sdl::setWindowIcon(m_windowHandle, m_iconPixels.data(), m_iconWidth, m_iconHeight);
}

void WindowPC::buttonEvent(int mask, bool pressed) {
    InputDispatcher* input = InputDispatcher::getInstance();
    // While touch is simulated, every button becomes one touch beginning or ending at the
    // simulated position, whatever the mask.
    if (input->isSimulatingTouch())
        input->touchSignal.notify(pressed ? TOUCH_BEGAN : TOUCH_ENDED, input->getSimulatedTouchPosition(),
                                  1, InputDispatcher::kSimulatedTouchId);
    else
        input->mouseButtonSignal.notify(mask, pressed, 1);
}

void WindowPC::handleMessage(const sdl::Message& message) {
    using sdl::MessageType;
    InputDispatcher* input = InputDispatcher::getInstance();
    IPlatform* p = platform();
    // Once quit is requested, no further message is handled.
    if (p && p->isQuitRequested()) return;

    switch (message.type) {
    case MessageType::Activate: {
        // Key states are cleared on every activation message, so keys held across a focus change
        // do not stay down.
        input->clearKeyStates();
        bool active = message.active;
        // The display mode follows the activation also when a handler of it
        // fails (a fullscreen game that loses the focus gives the desktop back).
        PassErrors errors;
        if (active != isActive()) {
            // Activation while minimized counts as inactive.
            setActive(active && !message.minimized);
            errors.run([input, this] { input->activationSignal.notify(isActive()); });
            // A fullscreen window that loses the focus gives the desktop its mode back and
            // minimizes.
            if (!active && isFullscreen()) {
                sdl::restoreDesktopDisplayMode(m_windowHandle);
                sdl::minimizeWindow(m_windowHandle);
            }
            // Regaining the focus sets the monitor's resolution again when fullscreen is current
            // or requested.
            if (active && (isFullscreen() || m_requestedFullscreen)) applyFullscreenResolution();
        }
        queryCursor();
        errors.rethrow();
        break;
    }
    case MessageType::Paint:
        paintBlack();
        break;
    case MessageType::Close:
        sdl::postQuitMessage();
        break;
    case MessageType::DisplayChange: {
        int w = 0, h = 0;
        getScreenSize(w, h);
        Log::writeInfo("WM_DISPLAYCHANGE to %dx%d", w, h);
        // Rotating the desktop to portrait shows the same message as start-up and ends the game.
        if (isPortraitDesktop()) {
            sdl::showMessageBox(nullptr, "QeltEngine", PlatformPC::portraitMessage(),
                                  sdl::MessageBoxIcon::None);
            if (p) p->exit();
        }
        paintBlack();
        break;
    }
    case MessageType::KeyDown:
        input->onKey(static_cast<QeltKey>(message.virtualKey), true, message.character);
        // Further characters carried by the key press are typed one by one after it.
        typeCharacters(message.moreCharacters);
        break;
    case MessageType::Char:
        typeCharacters({message.character});
        typeCharacters(message.moreCharacters);
        break;
    case MessageType::KeyUp:
        input->onKey(static_cast<QeltKey>(message.virtualKey), false, message.character);
        break;
    case MessageType::SysKeyDown:
        if (message.virtualKey == sdl::VK_F4) sdl::postQuitMessage(); // Alt+F4 closes
        // Alt+Enter toggles fullscreen.
        if (message.virtualKey == sdl::VK_RETURN) setFullscreen(!isFullscreen());
        std::cout << "WM_SYSKEYDOWN:" << " key=" << message.virtualKey << "; scan=" << message.scanCode
                  << "; character=" << message.character << std::endl;
        input->onKey(static_cast<QeltKey>(message.virtualKey), true, message.character);
        typeCharacters(message.moreCharacters);
        break;
    case MessageType::SysKeyUp:
        input->onKey(static_cast<QeltKey>(message.virtualKey), false, message.character);
        // Releasing Alt+Tab in fullscreen gives the desktop back and minimizes.
        if (message.virtualKey == sdl::VK_TAB && isFullscreen()) {
            sdl::restoreDesktopDisplayMode(m_windowHandle);
            sdl::minimizeWindow(m_windowHandle);
        }
        break;
    case MessageType::MouseMove:
        // A move means the pointer is inside the client area.
        queryCursor(true);
        input->onMouseMove(Vector2f(static_cast<float>(message.x), static_cast<float>(message.y)));
        break;
    case MessageType::MouseEnter:
        queryCursor(true);
        break;
    case MessageType::MouseLeave:
        queryCursor(false);
        break;
    case MessageType::LButtonDown:
        // The mouse is captured during a left drag, so the release arrives even outside the
        // window.
        sdl::captureMouse(true);
        buttonEvent(kLeftButton, true);
        break;
    case MessageType::LButtonUp:
        buttonEvent(kLeftButton, false);
        sdl::captureMouse(false);
        break;
    case MessageType::RButtonDown:
        buttonEvent(kRightButton, true);
        break;
    case MessageType::RButtonUp:
        buttonEvent(kRightButton, false);
        break;
    case MessageType::MButtonDown:
        buttonEvent(kMiddleButton, true);
        break;
    case MessageType::MButtonUp:
        buttonEvent(kMiddleButton, false);
        std::cout << "WM_MBUTTONUP:" << " x= " << message.x << " y= " << message.y << std::endl;
        break;
    case MessageType::MouseWheel:
        // wheelNotches turns the raw delta into notches.
        input->onMouseWheel(wheelNotches(message.wheelDelta));
        break;
    default:
        break;
    }
}

void WindowPC::typeCharacters(const std::vector<int>& characters) {
    // As Windows delivers a character typed without a key: a press and a
    // release of VK_PACKET that carry it.
    InputDispatcher* input = InputDispatcher::getInstance();
    if (!input) return;
    for (int character : characters) {
        IPlatform* p = platform();
        if (p && p->isQuitRequested()) return;
        // Zero entries are skipped.
        if (character == 0) continue;
        // Each character is sent as a press followed by a release.
        input->onKey(static_cast<QeltKey>(sdl::VK_PACKET), true, character);
        input->onKey(static_cast<QeltKey>(sdl::VK_PACKET), false, character);
    }
}

// Asks where the pointer is instead of trusting the last message.
void WindowPC::queryCursor() { queryCursor(sdl::isPointerInWindow(m_windowHandle)); }

void WindowPC::queryCursor(bool inClientArea) {
    MouseCursorEntity* cursor = getCursorEntity();
    if (!cursor) return;
    // Active with the pointer inside, the game's cursor entity is shown and the system cursor
    // hidden, unless the entity uses the system cursor.
    if (isActive() && inClientArea) {
        if (!cursor->isVisibleSystemCursor()) {
            sdl::showSystemCursor(false);
            cursor->setVisible(true);
        }
        return;
    }
    // Otherwise the system cursor is shown with the entity's handle, when it has one, and the
    // entity is hidden either way.
    if (sdl::CursorHandle handle = cursor->getSystemCursorHandle()) {
        sdl::setCursor(handle);
        sdl::showSystemCursor(true);
    }
    cursor->setVisible(false);
}

} // namespace QeltEngine::sdl
