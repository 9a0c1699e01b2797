#pragma once
#include "foundation/Rectangle.h"
#include "foundation/Vector2.h"
#include "platform/window/WindowView.h"
#include <string>

struct lua_State;

namespace QeltEngine {

// The engine's view of the one game window: its size in pixels, the size of
// the world drawn into it, the fullscreen and widescreen state with a
// requested state applied later, activation, title and the mapping from
// window pixels to world coordinates.
class IWindow : public WindowView {
public:
    IWindow(const Vector2f& physicalSize, const Vector2f& worldSize);
    virtual ~IWindow();

    virtual bool setFullscreenState(bool fullscreen);
    virtual bool setWidescreenState(bool widescreen);
    virtual bool isModeChangePending() const;
    virtual bool isFullscreen() const;
    virtual bool isWidescreen() const;
    virtual bool recreateWindow();
    // False while the native window may not be replaced yet; a mode change
    // that needs a new window then stays pending for a later apply.
    virtual bool readyToRecreateWindow();
    virtual bool isActive() const;
    virtual void setActive(bool active);
    virtual void setTitle(const std::string& title);
    virtual void setAuxFlag(bool flag);
    virtual bool getAuxFlag() const;
    // A diagnostic: only a backend knows its pixel format, so the desktop
    // window logs its flags and a window without one says so in a Warning row.
    virtual void getPixelFormat();
    virtual void setModeChangePending(bool pending);
    virtual bool canBeWindowed();

    // Only ask for a mode: it changes at the next applyPendingMode, run at
    // the end of a game update, never in the middle of a frame.
    bool setFullscreen(bool fullscreen);
    bool setWidescreen(bool widescreen);
    void applyPendingMode();

    bool getRequestedFullscreen() const { return m_requestedFullscreen; }
    bool getRequestedWidescreen() const { return m_requestedWidescreen; }
    void setRequestedFullscreen(bool value) { m_requestedFullscreen = value; }
    void setRequestedWidescreen(bool value) { m_requestedWidescreen = value; }

    const Vector2f& getMonitorSize() const { return m_monitorSize; }
    const std::string& getTitle() const { return m_title; }

    // The one window of the process (null before its construction and after
    // its destruction).
    static IWindow* getInstance();

    // Lua class "Window".
    static void registerLua(lua_State* L);

protected:
    // SCR_W and SCR_H from the world size (the PC window sets them again
    // whenever it creates its native window).
    void setLuaScreenSize();
    // All four window globals: SCR_W, SCR_H, BASE_WORLD_RECT, EXTENDED_WORLD_RECT.
    void setLuaGlobals();

    bool m_fullscreen = false;
    bool m_requestedFullscreen = false;
    bool m_widescreen = false;
    bool m_requestedWidescreen = false;
    bool m_modeChangePending = false;
    Vector2f m_monitorSize;
    bool m_active = false;
    std::string m_title;
    bool m_auxFlag = false;

private:
    IWindow(const IWindow&) = delete;
    IWindow& operator=(const IWindow&) = delete;
};

// Part of the master Lua registration: the class "Window".
void registerWindowLua(lua_State* L);

} // namespace QeltEngine
