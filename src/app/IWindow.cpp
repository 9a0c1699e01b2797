/*
 * Holds the base window state. The window records itself as the process's one window and keeps
 * fullscreen, widescreen and activation as plain flags. A mode request turns into state in two
 * steps: setFullscreen and setWidescreen only store the request and mark a change pending.
 * applyPendingMode later compares the request with the current state and drops, refuses or applies
 * it, recreating the native window only when the change needs one.
 */
#include "app/IWindow.h"

#include "foundation/HostSettings.h"
#include "foundation/Log.h"

namespace QeltEngine {

namespace {
IWindow* g_window = nullptr;
} // namespace

IWindow* IWindow::getInstance() { return g_window; }

IWindow::IWindow(const Vector2f& physicalSize, const Vector2f& worldSize)
    : WindowView(physicalSize, worldSize) {
    g_window = this;
    // This creates the script manager and its Lua state if no script ran yet.
    setLuaGlobals();
}

IWindow::~IWindow() {
    // A second window constructed before the first is destroyed keeps the registration.
    if (g_window == this) g_window = nullptr;
}

// The base only records the flag and always reports success.
bool IWindow::setFullscreenState(bool fullscreen) {
    m_fullscreen = fullscreen;
    return true;
}

bool IWindow::setWidescreenState(bool widescreen) {
    m_widescreen = widescreen;
    return true;
}

bool IWindow::isModeChangePending() const { return m_modeChangePending; }
bool IWindow::isFullscreen() const { return m_fullscreen; }
bool IWindow::isWidescreen() const { return m_widescreen; }
bool IWindow::recreateWindow() { return true; }
bool IWindow::readyToRecreateWindow() { return true; }
bool IWindow::isActive() const { return m_active; }
void IWindow::setActive(bool active) { m_active = active; }
void IWindow::setTitle(const std::string& title) { m_title = title; }
void IWindow::setAuxFlag(bool flag) { m_auxFlag = flag; }
bool IWindow::getAuxFlag() const { return m_auxFlag; }
void IWindow::getPixelFormat() { Log::writeWarning("IWindow::getPixelFormat need implementation!"); }
void IWindow::setModeChangePending(bool pending) { m_modeChangePending = pending; }
bool IWindow::canBeWindowed() { return true; }

bool IWindow::setFullscreen(bool fullscreen) {
    setModeChangePending(true);
    m_requestedFullscreen = fullscreen;
    return true;
}

bool IWindow::setWidescreen(bool widescreen) {
    setModeChangePending(true);
    m_requestedWidescreen = widescreen;
    return true;
}

void IWindow::applyPendingMode() {
    if (!isModeChangePending()) return;
    // Windowed mode was asked for but the window cannot be windowed, so the request is turned back
    // to fullscreen. The whole pending change is dropped, including any widescreen request.
    if (isFullscreen() && !m_requestedFullscreen && !canBeWindowed()) {
        if (HostSettings* host = HostSettings::get())
            host->displayLocalizedMessage("YOUR_SCREEN_RESOLUTION_IS_NOT_SUPPORTED_FOR_WINDOWED_MODE",
                                         "您的屏幕分辨率不支持窗口模式。");
        m_requestedFullscreen = true;
        m_fullscreen = true;
        setModeChangePending(false);
        return;
    }
    if (isFullscreen() == m_requestedFullscreen && isWidescreen() == m_requestedWidescreen) {
        setModeChangePending(false);
        return;
    }
    // Example: a windowed window asking only for widescreen gives false, so the flag changes in
    // place. A fullscreen window asking for widescreen, or any fullscreen flip, gives true.
    bool recreate = isFullscreen() != m_requestedFullscreen ||
                    (isWidescreen() != m_requestedWidescreen && m_requestedFullscreen);
    // The change stays pending, so the next call tries again.
    if (recreate && !readyToRecreateWindow()) return;
    setModeChangePending(false);
    setFullscreenState(m_requestedFullscreen);
    setWidescreenState(m_requestedWidescreen);
    if (recreate) recreateWindow();
}

} // namespace QeltEngine
