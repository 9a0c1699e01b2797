#pragma once
#include "foundation/Notification.h"
#include "foundation/Singleton.h"
#include "input/QeltKey.h"

#include <string>
#include <vector>

namespace QeltEngine {

class ControlEntity;
class ScreenFocusInfo;
class WindowEntity;
class WindowLayerEntity;

// Decides who holds the keyboard: the top modal window, else the focused
// window layer. Keys and wheel scrolls follow that chain.
class WindowManager : public Singleton<WindowManager> {
public:
    WindowLayerEntity* createWindowLayer();
    // A modal window, pushed on the modal stack.
    WindowEntity* createWindow();

    void setModal(WindowEntity* window, bool on);
    void pushModal(WindowEntity* window);
    void popModal(WindowEntity* window);

    void setFocusedLayer(WindowLayerEntity* layer, ScreenFocusInfo* focus);
    void focusPreviousLayer();
    void removeLayer(WindowLayerEntity* layer);

    // The top modal window, else the focused layer (null for none).
    ControlEntity* getKeyboardFocus();
    // The window of the layer "Service_layer" (under the game entity), which
    // holds the on-screen keyboard; made again when it was destroyed.
    WindowEntity* getServiceWindow();
    WindowLayerEntity* getFocusedLayer() const { return m_focusedLayer; }
    const std::vector<WindowEntity*>& getModalWindows() const { return m_modalWindows; }
    const std::vector<WindowLayerEntity*>& getLayers() const { return m_layers; }

    void onKeyEvent(QeltKey key, int pressCount, int character);
    void onScrollEvent(float delta);

protected:
    WindowManager() = default;
    ~WindowManager() override;
    void init() override;

private:
    friend class WindowEntity;
    // From a window's destructor: no reattachment of the dying window.
    void popModal(WindowEntity* window, bool dying);
    void createServiceWindow(bool takeFocus);

    std::vector<WindowEntity*> m_modalWindows;
    // The window last told it is the top of the stack (and not told since
    // that it no longer is); while a handler runs, the top may not be it yet.
    WindowEntity* m_announcedTop = nullptr;
    std::vector<WindowLayerEntity*> m_layers;
    WindowLayerEntity* m_focusedLayer = nullptr;
    WindowEntity* m_serviceWindow = nullptr;
    Connection m_keyConnection;
};

} // namespace QeltEngine
