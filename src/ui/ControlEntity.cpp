#include "ui/ControlEntity.h"

#include "ui/ControlWindow.h"

namespace QeltEngine {

ControlEntity::ControlEntity() {
    setName("ControlEntity");
    setHandlingChildEvents(true);
    setSendEventsToParent(false);
    onClickBegin.connect([this](InputResponder*, ScreenFocusInfo* focus) { onOwnClickBegin(focus); });
}

ControlEntity::~ControlEntity() {
    // The window keeps a record per registration; it goes with the control,
    // not at some later focus change (a screen that makes and drops controls
    // would otherwise pile them up).
    if (ControlWindow* window = m_window) {
        m_window = nullptr;
        window->forgetControl(this);
    }
    onScrolling.removeAll();
    m_hotkeys.clear();
    keyNotification.removeAll();
}

void ControlEntity::onOwnClickBegin(ScreenFocusInfo* focus) {
    if (m_window) m_window->switchControlFocus(this, focus);
}

Notification<void(Hotkey)>& ControlEntity::getHotkeySignal(const Hotkey& hotkey) {
    std::unique_ptr<Notification<void(Hotkey)>>& slot = m_hotkeys[hotkey];
    if (!slot) slot.reset(new Notification<void(Hotkey)>("getHotkeySignal"));
    return *slot;
}

void ControlEntity::onKey(QeltKey key, int pressCount, int character) {
    keyNotification.notify(key, pressCount, character);
    // Only the first press fires: neither auto-repeats nor releases.
    if (pressCount != 1) return;
    const Hotkey pressed = Hotkey::current(key);
    auto it = m_hotkeys.find(pressed);
    if (it != m_hotkeys.end()) it->second->notify(pressed);
}

void ControlEntity::onScroll(float delta) { onScrolling.notify(delta); }

} // namespace QeltEngine
