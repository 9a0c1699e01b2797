#pragma once
#include "input/QeltKey.h"

namespace QeltEngine {

class ControlEntity;
class ScreenFocusInfo;

// The walks down the keyboard-focus chain below a window or a layer. A
// window passes keys, wheel steps and focus changes on to its focused
// control, a layer to its top window; on the way back each window and layer
// runs its own key or wheel handling. Scripts set both links, so a chain is
// as deep as they make it and may close on itself: each walk is a loop with
// a stack of its own, and a window met again while it passes something on
// ends the chain there.
class KeyboardChain {
public:
    static void gainFocus(ControlEntity* from, ScreenFocusInfo* focus);
    static void loseFocus(ControlEntity* from);
    static void passKey(ControlEntity* from, QeltKey key, int pressCount, int character);
    static void passScroll(ControlEntity* from, float delta);

private:
    class Levels;
};

} // namespace QeltEngine
