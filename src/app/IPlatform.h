#pragma once
#include "foundation/Rectangle.h"
#include "foundation/SystemTraits.h"
#include "foundation/Validated.h"
#include <string>

struct lua_State;

namespace QeltEngine {

class IWindow;
class RenderSystem;
class ZintHelpers;

// The engine's view of the operating system: creates the window with its
// render system, runs the main loop, keeps the quit flag, the resource root,
// the storage and patch paths, the machine description, the URL waiting to be
// opened and the publisher services; offers the clipboard, a message box,
// memory figures and the desktop's "open".
class IPlatform : public Validated, public SystemTraits {
public:
    IPlatform();
    // Deletes the window, the render system and the publisher services.
    virtual ~IPlatform();

    virtual IWindow* createWindow(int width, int height) = 0;
    virtual int run() = 0;
    virtual std::string getClipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    virtual void callVirtualKeyboardWithFrame(Rectangle<float> frame);
    virtual void hideVirtualKeyboard();
    virtual void showMessageBox(const std::string& text);
    // Takes ownership.
    virtual void setZintHelpers(ZintHelpers* helpers);
    virtual ZintHelpers* getZintHelpers();
    virtual unsigned int getTotalPhysMemorySize() const;
    virtual unsigned int getAvailablePhysMemorySize() const;
    virtual bool getOpenFileName(std::string& path) const;
    virtual void shellOpen(const std::string& target);

    // Both write an Info row when asked before the window exists, and return
    // the pointer in any case.
    IWindow* getWindow();
    RenderSystem* getRenderSystem();

    const std::string& getStoragePath() const { return m_storagePath; }
    const std::string& getResourceRoot() const { return m_resourceRoot; }
    const std::string& getPackagePath() const { return m_packagePath; }
    const std::string& getPackagePassword() const { return m_packagePassword; }
    const std::string& getPatchDirectoryPath() const { return m_patchDirectoryPath; }
    void setPatchDirectoryPath(const std::string& path);

    // The main loop ends after the pass in which this was called.
    void exit() { m_quit = true; }
    bool isQuitRequested() const { return m_quit; }

    // Queues the URL held in the resource file `fileName`; it is opened on the
    // next game update.
    void openURL(const std::string& fileName);
    void openPendingURL();
    const std::string& getPendingURL() const { return m_pendingURL; }

    void setUseBuiltInVirtualKeyboard(bool use) { m_useBuiltInVirtualKeyboard = use; }
    bool isUsingBuiltInVirtualKeyboard() const { return m_useBuiltInVirtualKeyboard; }

protected:
    IWindow* m_window = nullptr;
    RenderSystem* m_renderSystem = nullptr;
    bool m_quit = false;
    std::string m_pendingURL;
    std::string m_packagePath;
    std::string m_packagePassword;
    std::string m_resourceRoot;
    std::string m_storagePath;
    std::string m_patchDirectoryPath;
    ZintHelpers* m_zintHelpers = nullptr;
    bool m_useBuiltInVirtualKeyboard = false;

private:
    IPlatform(const IPlatform&) = delete;
    IPlatform& operator=(const IPlatform&) = delete;
};

// Part of the master Lua registration: the class "Platform" and the global
// function "openURL".
void registerPlatformLua(lua_State* L);

} // namespace QeltEngine
