#include "ui/KeyboardChain.h"

#include "scene/WatchedPtr.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"

#include <vector>

namespace QeltEngine {

namespace {

// Both classes are final: what the walks below do for a control of either
// kind is all its overrides would do.
WindowEntity* asWindow(ControlEntity* control) { return dynamic_cast<WindowEntity*>(control); }
WindowLayerEntity* asLayer(ControlEntity* control) { return dynamic_cast<WindowLayerEntity*>(control); }

} // namespace

// The windows and layers a walk has gone through, the nearest last. The walk
// set the passing flag of each window on it and clears it as the window
// leaves, also when a script error unwinds the walk. Handlers run while the
// walk is down the chain, so each level is watched.
class KeyboardChain::Levels {
public:
    Levels() = default;
    Levels(const Levels&) = delete;
    Levels& operator=(const Levels&) = delete;
    ~Levels() {
        while (!m_levels.empty()) leave();
    }

    // False when the window is passing something on already (or its
    // teardown has begun: a flag this walk could not clear again).
    bool enter(WindowEntity* window) {
        if (window->m_passing) return false;
        WatchedPtr<ControlEntity> watched(window);
        if (!watched) return false;
        m_levels.push_back({watched, true});
        window->m_passing = true;
        return true;
    }
    void enter(WindowLayerEntity* layer) { m_levels.push_back({WatchedPtr<ControlEntity>(layer), false}); }

    bool empty() const { return m_levels.empty(); }
    // The nearest level while it lives, else null.
    ControlEntity* nearest() const { return m_levels.back().control.get(); }
    void leave() {
        const Level& level = m_levels.back();
        if (level.window)
            if (ControlEntity* control = level.control.get()) static_cast<WindowEntity*>(control)->m_passing = false;
        m_levels.pop_back();
    }

private:
    struct Level {
        WatchedPtr<ControlEntity> control;
        bool window;
    };
    std::vector<Level> m_levels;
};

void KeyboardChain::gainFocus(ControlEntity* from, ScreenFocusInfo* focus) {
    Levels levels;
    for (ControlEntity* control = from; control;) {
        if (WindowEntity* window = asWindow(control)) {
            // Also a window already passing something on picks its first
            // control when it has none focused.
            window->focusFirstControl();
            if (!levels.enter(window)) return;
            control = window->getFocusedControl();
        } else if (WindowLayerEntity* layer = asLayer(control)) {
            control = layer->getTopWindow();
        } else {
            control->onKeyboardFocusGain(focus);
            return;
        }
    }
}

void KeyboardChain::loseFocus(ControlEntity* from) {
    Levels levels;
    for (ControlEntity* control = from; control;) {
        if (WindowEntity* window = asWindow(control)) {
            if (!levels.enter(window)) return;
            control = window->getFocusedControl();
        } else if (WindowLayerEntity* layer = asLayer(control)) {
            control = layer->getTopWindow();
        } else {
            control->onKeyboardFocusLoss();
            return;
        }
    }
}

void KeyboardChain::passKey(ControlEntity* from, QeltKey key, int pressCount, int character) {
    Levels levels;
    for (ControlEntity* control = from; control;) {
        if (WindowEntity* window = asWindow(control)) {
            if (!levels.enter(window)) break;
            if (key == QELTK_TAB) {
                // Tab is the window's own: it moves the focus and goes no
                // further down.
                window->tabToNextControl(pressCount);
                break;
            }
            control = window->getFocusedControl();
        } else if (WindowLayerEntity* layer = asLayer(control)) {
            levels.enter(layer);
            control = layer->getTopWindow();
        } else {
            control->onKey(key, pressCount, character);
            break;
        }
    }
    while (!levels.empty()) {
        if (ControlEntity* control = levels.nearest()) control->ControlEntity::onKey(key, pressCount, character);
        levels.leave();
    }
}

void KeyboardChain::passScroll(ControlEntity* from, float delta) {
    Levels levels;
    for (ControlEntity* control = from; control;) {
        if (WindowEntity* window = asWindow(control)) {
            if (!levels.enter(window)) break;
            control = window->getFocusedControl();
        } else if (WindowLayerEntity* layer = asLayer(control)) {
            levels.enter(layer);
            control = layer->getTopWindow();
        } else {
            control->onScroll(delta);
            break;
        }
    }
    while (!levels.empty()) {
        if (ControlEntity* control = levels.nearest()) control->ControlEntity::onScroll(delta);
        levels.leave();
    }
}

} // namespace QeltEngine
