/*
 * Keeps a layer's windows and tracks which one is on top. A new window is attached under the layer
 * with its back link set, then either raised through setWindowToTop, which reorders draw order and
 * moves the keyboard focus, or placed last with no focus calls. Keys, scrolls and focus changes
 * that reach the layer go to KeyboardChain.
 */
#include "ui/WindowLayerEntity.h"

#include "scene/EntityManager.h"
#include "ui/KeyboardChain.h"
#include "ui/WindowEntity.h"
#include "ui/WindowManager.h"

#include <algorithm>

namespace QeltEngine {

WindowLayerEntity::WindowLayerEntity() { setName("WindowLayerEntity"); }

WindowLayerEntity::~WindowLayerEntity() {
    // Forgets the top window without telling it of any loss.
    setWindowToTop(nullptr, nullptr);
    // Handing the focus to another layer fires its handlers; what they raise
    // must not leave this destructor.
    if (WindowManager* manager = WindowManager::peekInstance())
        EntityManager::runInDestructor([this, manager] { manager->removeLayer(this); });
    // A window moved to another layer keeps that layer's link.
    for (WindowEntity* window : m_windows)
        if (window->m_layer == this) window->m_layer = nullptr;
    m_windows.clear();
}

void WindowLayerEntity::onKeyboardFocusGain(ScreenFocusInfo* focus) { KeyboardChain::gainFocus(this, focus); }

void WindowLayerEntity::onKeyboardFocusLoss() { KeyboardChain::loseFocus(this); }

void WindowLayerEntity::onKey(QeltKey key, int pressCount, int character) {
    KeyboardChain::passKey(this, key, pressCount, character);
}

void WindowLayerEntity::onScroll(float delta) { KeyboardChain::passScroll(this, delta); }

WindowEntity* WindowLayerEntity::createWindow() {
    WindowEntity* window = new WindowEntity();
    window->attachTo(this);
    window->m_layer = this;
    m_windows.push_back(window);
    setWindowToTop(window, nullptr);
    return window;
}

WindowEntity* WindowLayerEntity::createWindowUnfocused() {
    WindowEntity* window = new WindowEntity();
    window->attachTo(this);
    window->m_layer = this;
    m_windows.push_back(window);
    window->setOrder(static_cast<float>(m_windows.size()));
    m_topWindow.reset(window);
    return window;
}

void WindowLayerEntity::setWindowToTop(WindowEntity* window, ScreenFocusInfo* focus) {
    if (!window) {
        m_topWindow.reset();
        return;
    }
    if (window != m_topWindow.get()) {
        const float order = window->getOrder();
        // With orders 1, 2 and 3, raising the window at 1 moves the others to 1 and 2 and gives it
        // 3.
        for (WindowEntity* v : m_windows)
            if (v->getOrder() > order) v->setOrder(v->getOrder() - 1.0f);
        window->setOrder(static_cast<float>(m_windows.size()));
        WindowEntity* previous = m_topWindow.get();
        m_topWindow.reset(window);
        if (previous) previous->onKeyboardFocusLoss();
        // The old window's loss handler may put another window on top; in that case this one is
        // not told it gained the focus.
        if (m_topWindow.get() == window) window->onKeyboardFocusGain(focus);
    }
    if (WindowManager* windows = WindowManager::getInstance()) windows->setFocusedLayer(this, focus);
}

void WindowLayerEntity::removeWindow(WindowEntity* window) {
    // Compared by address, because the window may already be in its destructor.
    if (m_topWindow.raw() == window) m_topWindow.reset();
    auto it = std::find(m_windows.begin(), m_windows.end(), window);
    if (it != m_windows.end()) m_windows.erase(it);
}

} // namespace QeltEngine
