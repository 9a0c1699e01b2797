#pragma once
#include "foundation/Notification.h"
#include "scene/RenderedObject.h"
#include "ui/Hotkey.h"
#include "input/QeltKey.h"

#include <map>
#include <memory>

struct lua_State;

namespace QeltEngine {

class ControlWindow;
class ScreenFocusInfo;

// The base of every interactive widget. It handles its children's pointer
// events as its own and keeps them from travelling further up (focus events
// still reach its parents); registered with a window, a click on it takes
// that window's keyboard focus; it receives keys and wheel scrolls while it
// holds the keyboard focus, and fires its hotkeys on the first press of an
// exactly matching key combination.
class ControlEntity : public RenderedObject {
public:
    ControlEntity();
    ~ControlEntity() override;

    virtual void onKeyboardFocusGain(ScreenFocusInfo* focus) { (void)focus; }
    virtual void onKeyboardFocusLoss() {}
    // pressCount: 1 first press, n the n-th auto-repeat, 0 release.
    virtual void onKey(QeltKey key, int pressCount, int character);
    virtual void onScroll(float delta);

    // The table's notification for exactly this combination, made on the
    // first request.
    Notification<void(Hotkey)>& getHotkeySignal(const Hotkey& hotkey);
    Notification<void(Hotkey)>& getHotkeySignal(int key) { return getHotkeySignal(Hotkey(false, false, false, key)); }

    // The window the control is registered with (not owned; null for none).
    void setWindow(ControlWindow* window) { m_window = window; }
    ControlWindow* getWindow() const { return m_window; }

    static void registerLua(lua_State* L);

    // Every key the control receives (key, press count, character).
    Notification<void(QeltKey, int, int)> keyNotification;
    Notification<void(float)> onScrolling{"onScrolling"};

private:
    void onOwnClickBegin(ScreenFocusInfo* focus);

    ControlWindow* m_window = nullptr;
    // Held by pointer so a handler may add hotkeys while one fires.
    std::map<Hotkey, std::unique_ptr<Notification<void(Hotkey)>>> m_hotkeys;
};

} // namespace QeltEngine
