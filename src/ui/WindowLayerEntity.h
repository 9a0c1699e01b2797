#pragma once
#include "scene/WatchedPtr.h"
#include "ui/ControlEntity.h"

#include <vector>

struct lua_State;

namespace QeltEngine {

class WindowEntity;

// A stack of windows ordered by draw order. Its top window receives the
// layer's keys, wheel scrolls and keyboard-focus changes. Every layer is
// made and known by the window manager. Final: the keyboard-focus walks
// (KeyboardChain) do a layer's passing on themselves, without calling its
// overrides.
class WindowLayerEntity final : public ControlEntity {
public:
    ~WindowLayerEntity() override;

    void onKeyboardFocusGain(ScreenFocusInfo* focus) override;
    void onKeyboardFocusLoss() override;
    void onKey(QeltKey key, int pressCount, int character) override;
    void onScroll(float delta) override;

    // A new window, child of this layer, raised to the top (which makes this
    // layer the focused one).
    WindowEntity* createWindow();
    // A new window, child of this layer and its top window, that leaves the
    // keyboard focus where it is (the engine's own windows made again while
    // the game runs).
    WindowEntity* createWindowUnfocused();
    void setWindowToTop(WindowEntity* window, ScreenFocusInfo* focus);
    void removeWindow(WindowEntity* window);

    // Null when none, or when the top window has been destroyed.
    WindowEntity* getTopWindow() const { return m_topWindow.get(); }
    const std::vector<WindowEntity*>& getWindows() const { return m_windows; }

    static void registerLua(lua_State* L);

private:
    friend class WindowManager;
    WindowLayerEntity();

    std::vector<WindowEntity*> m_windows;
    // Watched: any window may be put on top, also one of another layer.
    WatchedPtr<WindowEntity> m_topWindow;
};

} // namespace QeltEngine
