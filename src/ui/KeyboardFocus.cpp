/*
 * Keeps the single keyboard-focus holder and routes keys and scrolls to it, falling back to the
 * window manager when nobody holds it. setHolder runs the loss handler, then the gain handler.
 * connectKeys subscribes routeKey to the dispatcher's key signal.
 */
#include "ui/KeyboardFocus.h"

#include "ui/ControlEntity.h"
#include "input/InputDispatcher.h"
#include "ui/WindowManager.h"

namespace QeltEngine {

KeyboardFocus* KeyboardFocus::get() {
    // Never destroyed: entities may still ask for it while the process ends.
    static KeyboardFocus* instance = new KeyboardFocus();
    return instance;
}

void KeyboardFocus::setHolder(ControlEntity* control, ScreenFocusInfo* focus) {
    ControlEntity* previous = m_holder.get();
    // Setting the same holder again runs no handlers.
    if (previous == control) return;
    // The holder is replaced before the loss handler runs, so that handler already sees the new
    // holder.
    m_holder.reset(control);
    if (previous) previous->onKeyboardFocusLoss();
    // The loss handler may have moved the focus on.
    if (control && m_holder.get() == control) control->onKeyboardFocusGain(focus);
}

void KeyboardFocus::routeKey(QeltKey key, int pressCount, int character) {
    if (ControlEntity* holder = m_holder.get()) holder->onKey(key, pressCount, character);
    else if (WindowManager* windows = WindowManager::peekInstance()) windows->onKeyEvent(key, pressCount, character);
}

void KeyboardFocus::routeScroll(float notches) {
    if (ControlEntity* holder = m_holder.get()) holder->onScroll(notches);
    else if (WindowManager* windows = WindowManager::peekInstance()) windows->onScrollEvent(notches);
}

void KeyboardFocus::connectKeys() {
    InputDispatcher* input = InputDispatcher::peekInstance();
    // Without a dispatcher nothing is connected, and a later call can try again.
    if (!input || m_keyConnection.isConnected()) return;
    m_keyConnection = input->keySignal.connect(
        [this](QeltKey key, int count, int character) { routeKey(key, count, character); });
}

void KeyboardFocus::disconnectKeys() { m_keyConnection.remove(); }

} // namespace QeltEngine
