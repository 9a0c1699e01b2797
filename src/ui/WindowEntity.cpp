#include "ui/WindowEntity.h"

#include "foundation/FlagScope.h"
#include "scene/EntityManager.h"
#include "ui/KeyboardChain.h"
#include "ui/WindowLayerEntity.h"
#include "ui/WindowManager.h"

#include <algorithm>

namespace QeltEngine {

WindowEntity::WindowEntity() {
    setName("WindowEntity");
    setHandlingChildEvents(true);
    onClickBegin.connect([this](InputResponder*, ScreenFocusInfo* focus) { raiseOnClick(focus); });
}

// A modal window leaves the stack, and its close handlers run, while every
// entity of the deletion is still whole: a close handler may call entities
// destroyed in the same frame.
void WindowEntity::onDeletionBegun() {
    if (!m_isModal) return;
    if (WindowManager* manager = WindowManager::peekInstance()) manager->popModal(this, true);
}

WindowEntity::~WindowEntity() {
    if (WindowManager* manager = WindowManager::peekInstance()) {
        // Leaving the stack hands the modal focus on: script handlers run,
        // and what they raise must not leave this destructor.
        if (m_isModal) EntityManager::runInDestructor([this, manager] { manager->popModal(this, true); });
        if (manager->m_serviceWindow == this) manager->m_serviceWindow = nullptr;
    }
    m_isModal = false;
    if (m_layer) {
        m_layer->removeWindow(this);
        m_layer = nullptr;
    }
    // Controls outliving their window must not call back into it.
    for (const WatchedPtr<ControlEntity>& c : m_controls) {
        ControlEntity* control = c.get();
        if (control && control->getWindow() == this) control->setWindow(nullptr);
    }
    onModalFocusGain.removeAll();
    m_controls.clear();
    m_focusedControl.reset();
}

// A modal window takes every point nothing inside it took.
bool WindowEntity::enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) {
    const bool walk = RenderedObject::enterFindResponder(point, query, answer);
    if (!walk && !answer && m_isModal) answer = this;
    return walk;
}

InputResponder* WindowEntity::leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                                 InputResponder* childHit) {
    InputResponder* found = RenderedObject::leaveFindResponder(point, query, childHit);
    if (!found && m_isModal) return this;
    return found;
}

void WindowEntity::onKeyboardFocusGain(ScreenFocusInfo* focus) { KeyboardChain::gainFocus(this, focus); }

void WindowEntity::onKeyboardFocusLoss() { KeyboardChain::loseFocus(this); }

void WindowEntity::onKey(QeltKey key, int pressCount, int character) {
    KeyboardChain::passKey(this, key, pressCount, character);
}

void WindowEntity::onScroll(float delta) { KeyboardChain::passScroll(this, delta); }

void WindowEntity::focusFirstControl() {
    dropDestroyedControls();
    if (!m_focusedControl.get() && !m_controls.empty()) m_focusedControl.reset(m_controls.front().get());
}

void WindowEntity::tabToNextControl(int pressCount) {
    dropDestroyedControls();
    if (m_controls.empty() || pressCount <= 0) return;
    const size_t count = m_controls.size();
    size_t next = 0;
    if (ControlEntity* focused = m_focusedControl.get()) {
        size_t position = count;
        for (size_t i = 0; i < count; ++i) {
            if (m_controls[i].get() == focused) {
                position = i;
                break;
            }
        }
        next = (position + 1) % count;
    }
    switchControlFocus(m_controls[next].get(), nullptr);
}

void WindowEntity::switchControlFocus(ControlEntity* control, ScreenFocusInfo* focus) {
    if (m_layer) m_layer->setWindowToTop(this, focus);
    if (m_switching) {
        // Asked while the old control is told of its loss (a field whose
        // editing handler keeps the focus on itself): the switch under way
        // goes here instead. The old control is not told of its loss again,
        // and the control the switch was going to never hears of it.
        m_focusedControl.reset(control);
        m_switchFocus = focus;
        return;
    }
    ControlEntity* previous = m_focusedControl.get();
    if (control == previous) return;
    m_focusedControl.reset(control);
    m_switchFocus = focus;
    if (previous) {
        FlagScope switching(m_switching);
        previous->onKeyboardFocusLoss();
    }
    // The focus goes where the last request sent it, also back to the
    // control that has just lost it.
    ScreenFocusInfo* gainFocus = m_switchFocus;
    m_switchFocus = nullptr;
    if (ControlEntity* target = m_focusedControl.get()) target->onKeyboardFocusGain(gainFocus);
}

void WindowEntity::registerControl(ControlEntity* control) {
    if (!control) return;
    if (m_controls.size() >= m_sweepAt) {
        dropDestroyedControls();
        m_sweepAt = std::max<std::size_t>(16, 2 * m_controls.size());
    }
    m_controls.emplace_back(control);
    control->setWindow(this);
}

void WindowEntity::forgetControl(ControlEntity* control) {
    // Called while the control is being destroyed: compared by address only.
    m_controls.erase(std::remove_if(m_controls.begin(), m_controls.end(),
                                    [control](const WatchedPtr<ControlEntity>& c) {
                                        return c.raw() == control || !c.get();
                                    }),
                     m_controls.end());
    if (m_focusedControl.raw() == control) m_focusedControl.reset();
}

std::vector<ControlEntity*> WindowEntity::getControls() const {
    std::vector<ControlEntity*> live;
    for (const WatchedPtr<ControlEntity>& c : m_controls)
        if (ControlEntity* control = c.get()) live.push_back(control);
    return live;
}

void WindowEntity::raiseOnClick(ScreenFocusInfo* focus) {
    if (m_layer) m_layer->setWindowToTop(this, focus);
}

void WindowEntity::dropDestroyedControls() {
    m_controls.erase(std::remove_if(m_controls.begin(), m_controls.end(),
                                    [](const WatchedPtr<ControlEntity>& c) { return !c.get(); }),
                     m_controls.end());
}

} // namespace QeltEngine
