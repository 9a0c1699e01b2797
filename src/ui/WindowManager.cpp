#include "ui/WindowManager.h"

#include "foundation/Log.h"
#include "foundation/PassErrors.h"
#include "input/InputDispatcher.h"
#include "scene/EntityManager.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"

#include <algorithm>

namespace QeltEngine {

namespace {

template <class T>
void eraseFirst(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

// The last chain written, so a run of keys to one holder logs one row.
std::string& lastLoggedChain() {
    static std::string* text = new std::string();
    return *text;
}

} // namespace

void WindowManager::init() {
    // Connected first, so the keyboard-focus chain sees every key before any
    // other listener of the dispatcher.
    m_keyConnection = InputDispatcher::getInstance()->keySignal.connect(
        [this](QeltKey key, int count, int character) { onKeyEvent(key, count, character); });
    createServiceWindow(true);
}

WindowEntity* WindowManager::getServiceWindow() {
    // Cleared with the rest of the game entity's children: made again, as
    // when first made but leaving the keyboard focus where it is, unless the
    // scene itself is going away.
    if ((!m_serviceWindow || m_serviceWindow->isDestroyRequested()) && !EntityManager::isDestroyed())
        createServiceWindow(false);
    return m_serviceWindow;
}

void WindowManager::createServiceWindow(bool takeFocus) {
    WindowLayerEntity* service = createWindowLayer();
    service->setName("Service_layer");
    service->setOrder(1000.0f);
    // Drawn and hit-tested in the order of "top", above the modal windows
    // under "gui": the on-screen keyboard in the service window takes its
    // clicks above a modal dialog, whose fields it exists to type into
    // (hidden, it takes none). Its place in the tree stays under "game".
    if (EntityManager* entities = EntityManager::peekInstance())
        if (Entity* top = entities->getTop()) service->setOrderParent(top);
    // The layer goes with the game entity's children and is made again; its
    // window is the engine's own.
    if (takeFocus) {
        m_serviceWindow = service->createWindow();
        m_serviceWindow->setEnginePart();
        return;
    }
    // Behind every other layer in the focus order, where it was first made.
    eraseFirst(m_layers, service);
    m_layers.insert(m_layers.begin(), service);
    m_serviceWindow = service->createWindowUnfocused();
    m_serviceWindow->setEnginePart();
}

WindowManager::~WindowManager() {
    Log::writeInfo("WindowManager destroyed.");
    m_keyConnection.remove();
    m_modalWindows.clear();
    m_announcedTop = nullptr;
    m_layers.clear();
}

WindowLayerEntity* WindowManager::createWindowLayer() {
    WindowLayerEntity* layer = new WindowLayerEntity();
    m_layers.push_back(layer);
    return layer;
}

WindowEntity* WindowManager::createWindow() {
    WindowEntity* window = new WindowEntity();
    pushModal(window);
    return window;
}

void WindowManager::setModal(WindowEntity* window, bool on) {
    if (on) pushModal(window);
    else popModal(window);
}

void WindowManager::pushModal(WindowEntity* window) {
    if (!window || window->m_isModal || window->isDestroyRequested()) return;
    if (EntityManager* entities = EntityManager::peekInstance())
        if (Entity* gui = entities->getGui()) window->attachTo(gui);
    // The stack is right before anyone hears of the change: a handler may
    // open or close modal windows itself, and what it opens goes on top.
    WindowEntity* previous = m_modalWindows.empty() ? nullptr : m_modalWindows.back();
    eraseFirst(m_modalWindows, window);
    window->m_isModal = true;
    m_modalWindows.push_back(window);
    // The window below gives up the keys and the new one is told it is on
    // top, also past a handler that fails: the keys never stay below it.
    PassErrors errors;
    if (previous) {
        // A window that a handler put on top before it was told so is not
        // told it lost the top either.
        if (previous == m_announcedTop) {
            m_announcedTop = nullptr;
            errors.run([previous] { previous->onModalFocusGain.notify(previous, false); });
            errors.run([previous] { previous->onKeyboardFocusLoss(); });
        }
    } else if (m_focusedLayer) {
        WindowLayerEntity* layer = m_focusedLayer;
        errors.run([layer] { layer->onKeyboardFocusLoss(); });
    }
    if (!m_modalWindows.empty() && m_modalWindows.back() == window && !m_announcedTop) {
        m_announcedTop = window;
        errors.run([window] { window->onModalFocusGain.notify(window, true); });
        if (!m_modalWindows.empty() && m_modalWindows.back() == window)
            errors.run([window] { window->onKeyboardFocusGain(nullptr); });
    }
    errors.rethrow();
}

void WindowManager::popModal(WindowEntity* window) { popModal(window, false); }

void WindowManager::popModal(WindowEntity* window, bool dying) {
    if (!window || !window->m_isModal) return;
    // A window being deleted is leaving the tree anyway: queueing a move for
    // it would leave the entity manager holding a dead entity.
    if (!dying && !window->isDestroyRequested()) {
        if (EntityManager* entities = EntityManager::peekInstance())
            if (Entity* game = entities->getGame()) window->attachTo(game);
    }
    // The window leaves the stack before anyone hears of it: a handler that
    // opens the next dialog (a close handler, a field finishing its editing)
    // puts it on top, where it stays.
    const bool wasTop = !m_modalWindows.empty() && m_modalWindows.back() == window;
    window->m_isModal = false;
    eraseFirst(m_modalWindows, window);
    if (!wasTop) {
        if (m_focusedLayer) m_focusedLayer->onKeyboardFocusGain(nullptr);
        return;
    }
    WindowEntity* below = m_modalWindows.empty() ? nullptr : m_modalWindows.back();
    // The closing window gives up the keys and the one below is told it is
    // on top, also past a handler that fails.
    PassErrors errors;
    if (window == m_announcedTop) {
        m_announcedTop = nullptr;
        errors.run([window] { window->onModalFocusGain.notify(window, false); });
        errors.run([window] { window->onKeyboardFocusLoss(); });
    }
    if (below && !m_announcedTop && !m_modalWindows.empty() && m_modalWindows.back() == below) {
        m_announcedTop = below;
        errors.run([below] { below->onModalFocusGain.notify(below, true); });
    }
    errors.rethrow();
}

void WindowManager::setFocusedLayer(WindowLayerEntity* layer, ScreenFocusInfo* focus) {
    if (layer == m_focusedLayer) return;
    if (m_focusedLayer && m_modalWindows.empty()) m_focusedLayer->onKeyboardFocusLoss();
    m_focusedLayer = layer;
    if (!layer) return;
    eraseFirst(m_layers, layer);
    m_layers.push_back(layer);
    if (m_modalWindows.empty()) layer->onKeyboardFocusGain(focus);
}

void WindowManager::focusPreviousLayer() {
    if (m_layers.size() >= 2) {
        setFocusedLayer(m_layers[m_layers.size() - 2], nullptr);
    } else if (m_focusedLayer) {
        if (m_modalWindows.empty()) m_focusedLayer->onKeyboardFocusLoss();
        m_focusedLayer = nullptr;
    }
}

void WindowManager::removeLayer(WindowLayerEntity* layer) {
    // The layer is taken out first so the focus never falls back on it (a
    // layer made later and never focused may sit behind it in the order).
    const bool wasFocused = layer && layer == m_focusedLayer;
    if (wasFocused) {
        if (m_modalWindows.empty()) layer->onKeyboardFocusLoss();
        m_focusedLayer = nullptr;
    }
    eraseFirst(m_layers, layer);
    if (wasFocused && !m_layers.empty()) setFocusedLayer(m_layers.back(), nullptr);
}

ControlEntity* WindowManager::getKeyboardFocus() {
    ControlEntity* holder = nullptr;
    if (!m_modalWindows.empty()) holder = m_modalWindows.back();
    else holder = m_focusedLayer;
    if (InputDispatcher::getRespondingChainLogLevel() > 0) {
        const std::string text = holder ? holder->getNamesChain(false) : std::string("(NULL)");
        if (text != lastLoggedChain()) {
            Log::writeInfo("Keyboard focus chain:  %s", text.c_str());
            lastLoggedChain() = text;
        }
    }
    return holder;
}

void WindowManager::onKeyEvent(QeltKey key, int pressCount, int character) {
    if (ControlEntity* holder = getKeyboardFocus()) holder->onKey(key, pressCount, character);
}

void WindowManager::onScrollEvent(float delta) {
    if (ControlEntity* holder = getKeyboardFocus()) holder->onScroll(delta);
}

} // namespace QeltEngine
