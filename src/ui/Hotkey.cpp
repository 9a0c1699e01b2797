/*
 * Tests a key combination against the input dispatcher's live state: the key's press count plus
 * the exact down state of Ctrl, Alt and Shift.
 */
#include "ui/Hotkey.h"

#include "input/InputDispatcher.h"

namespace QeltEngine {

namespace {
bool isDown(const InputDispatcher* input, int key) { return input && input->getKeyPressCount(key) > 0; }
} // namespace

bool Hotkey::isPressed(bool includeRepeat) const {
    const InputDispatcher* input = InputDispatcher::peekInstance();
    if (!input) return false;
    int count = input->getKeyPressCount(key);
    // With includeRepeat any positive count passes. Without it only exactly 1 passes, so a count
    // of 3 fails.
    if (includeRepeat ? count <= 0 : count != 1) return false;
    return isDown(input, QELTK_CONTROL) == withCtrl && isDown(input, QELTK_ALT) == withAlt &&
           isDown(input, QELTK_SHIFT) == withShift;
}

Hotkey Hotkey::current(int k) {
    const InputDispatcher* input = InputDispatcher::peekInstance();
    return Hotkey(isDown(input, QELTK_CONTROL), isDown(input, QELTK_ALT), isDown(input, QELTK_SHIFT), k);
}

} // namespace QeltEngine
