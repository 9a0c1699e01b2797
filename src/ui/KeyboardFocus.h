#pragma once
#include "foundation/Notification.h"
#include "scene/WatchedPtr.h"
#include "ui/ControlWindow.h"
#include "input/QeltKey.h"

namespace QeltEngine {

class ControlEntity;
class ScreenFocusInfo;

// The entry of keys and wheel scrolls: a stand-alone control may hold it
// (controls registered with it through setWindow take it on a click);
// otherwise keys and scrolls follow the window manager's keyboard-focus chain
// (top modal window, else the focused window layer). A window layer or modal
// window taking the keyboard clears the stand-alone holder. It forwards the
// dispatcher's key signal once connected; the wheel reaches it through the
// scene (scrollKeyboardFocus).
class KeyboardFocus : public ControlWindow {
public:
    static KeyboardFocus* get();

    // Null when nobody holds it (or the holder was destroyed).
    ControlEntity* getHolder() const { return m_holder.get(); }
    // Moves the focus: loss to the previous holder, gain (with the screen
    // focus whose click caused it, or null) to the new one. Null clears it.
    void setHolder(ControlEntity* control, ScreenFocusInfo* focus);
    void switchControlFocus(ControlEntity* control, ScreenFocusInfo* focus) override {
        setHolder(control, focus);
    }

    void routeKey(QeltKey key, int pressCount, int character);
    void routeScroll(float notches);

    // Connects the dispatcher's key signal to routeKey (once per dispatcher).
    void connectKeys();
    void disconnectKeys();

private:
    WatchedPtr<ControlEntity> m_holder;
    Connection m_keyConnection;
};

} // namespace QeltEngine
