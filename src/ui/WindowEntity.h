#pragma once
#include "foundation/Notification.h"
#include "scene/WatchedPtr.h"
#include "ui/ControlEntity.h"
#include "ui/ControlWindow.h"

#include <vector>

struct lua_State;

namespace QeltEngine {

class WindowLayerEntity;
class WindowManager;

// The container control: it keeps the controls registered with it (their
// registration order is the Tab order), remembers which of them holds the
// keyboard inside the window and passes keys, wheel scrolls and focus
// changes on to it. A window either belongs to a layer or is modal; a click
// beginning on it raises it within its layer. Final: the keyboard-focus
// walks (KeyboardChain) do a window's passing on themselves, without calling
// its overrides.
class WindowEntity final : public ControlEntity, public ControlWindow {
public:
    ~WindowEntity() override;
    void onDeletionBegun() override;

    bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) override;
    InputResponder* leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                       InputResponder* childHit) override;
    void onKeyboardFocusGain(ScreenFocusInfo* focus) override;
    void onKeyboardFocusLoss() override;
    void onKey(QeltKey key, int pressCount, int character) override;
    void onScroll(float delta) override;

    void switchControlFocus(ControlEntity* control, ScreenFocusInfo* focus) override;
    void forgetControl(ControlEntity* control) override;
    void registerControl(ControlEntity* control);

    // Null when nothing is focused or the focused control has been destroyed.
    ControlEntity* getFocusedControl() const { return m_focusedControl.get(); }
    // The live registered controls, in Tab order.
    std::vector<ControlEntity*> getControls() const;
    // The records kept, destroyed controls' included (for leak checks).
    std::size_t getControlRecordCount() const { return m_controls.size(); }
    WindowLayerEntity* getLayer() const { return m_layer; }
    bool isModal() const { return m_isModal; }

    static void registerLua(lua_State* L);

    // (this window, true) when it becomes the top modal window, (this, false)
    // when it stops being it.
    Notification<void(Entity*, bool)> onModalFocusGain{"onModalFocusGain"};

private:
    friend class KeyboardChain;
    friend class WindowLayerEntity;
    friend class WindowManager;
    WindowEntity();

    void raiseOnClick(ScreenFocusInfo* focus);
    // When no control is focused, the first registered one is.
    void focusFirstControl();
    // Tab: the next registered control after the focused one (the first
    // after none or an unregistered one), on a press or an auto-repeat.
    void tabToNextControl(int pressCount);
    // Forgets registered controls that have been destroyed.
    void dropDestroyedControls();

    WatchedPtr<ControlEntity> m_focusedControl;
    std::vector<WatchedPtr<ControlEntity>> m_controls;
    WindowLayerEntity* m_layer = nullptr;
    bool m_isModal = false;
    // Records at which registerControl next sweeps out destroyed controls
    // (those registered here and then with another window, whose death
    // this window is not told of).
    std::size_t m_sweepAt = 16;
    // Set while a keyboard-focus walk passes something on through this
    // window, so a chain that comes back to it ends there.
    bool m_passing = false;
    // Set while switchControlFocus tells the old control of its loss; a
    // switch asked meanwhile redirects that one (to the control and screen
    // focus kept here).
    bool m_switching = false;
    ScreenFocusInfo* m_switchFocus = nullptr;
};

} // namespace QeltEngine
