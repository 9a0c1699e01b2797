#pragma once

namespace QeltEngine {

class ControlEntity;
class ScreenFocusInfo;

// What a control needs of the window it is registered with: a click on the
// control makes it the window's focused control, which moves the keyboard
// focus (loss to the previous control, gain to this one).
class ControlWindow {
public:
    virtual ~ControlWindow() = default;
    virtual void switchControlFocus(ControlEntity* control, ScreenFocusInfo* focus) = 0;
    // A registered control is going: the window forgets every record of it.
    virtual void forgetControl(ControlEntity* control) = 0;
};

} // namespace QeltEngine
