#pragma once
#include "app/IPlatform.h"
#include "platform/window/InstanceLock.h"
#include <functional>
#include <string>

namespace QeltEngine::sdl {

class WindowPC;

// The PC platform: its constructor makes the start-up checks (network drive
// warning, single instance, portrait desktop) and may end the process.
class PlatformPC : public IPlatform {
public:
    // The window class name; a running instance's window is found by it.
    static constexpr const char* kWindowClassName = "CreatePCWindow_QELT";

    PlatformPC();
    // Releases the single-instance lock, then the interface's destructor.
    ~PlatformPC() override;

    IWindow* createWindow(int width, int height) override;
    // The main loop.
    int run() override;
    std::string getClipboardText() override;
    void setClipboardText(const std::string& text) override;
    void showMessageBox(const std::string& text) override;
    unsigned int getTotalPhysMemorySize() const override;
    unsigned int getAvailablePhysMemorySize() const override;
    bool getOpenFileName(std::string& path) const override;
    // Opens http and https URLs in the desktop's browser; anything else is
    // refused with an Error row.
    void shellOpen(const std::string& target) override;

    // Storage path := the first writable data folder with
    // "Qelt Game Studios/<title>/<editionSuffix>/" under it, else "./".
    void setStoragePath(const std::string& editionSuffix);
    // The executable's folder, absolute, ending with "/".
    static std::string getExecutableFolder();

    // One pass of the message pump: every queued mouse move and at most one
    // other message go to the window procedure. Sets the quit flag and
    // returns true when the quit message came.
    bool pumpMessages();

    // The window's current title, for a second instance's refusal message.
    void publishWindowTitle(const std::string& title);
    // The single-instance lock's file (empty when none was taken).
    const std::string& getInstanceLockPath() const { return m_instanceLock.getPath(); }

    // The renderer the platform creates (and initialises) for every new
    // window: the OpenGL render system installs itself here. Without one the
    // game runs without drawing.
    using RenderSystemFactory = std::function<RenderSystem*()>;
    static void setRenderSystemFactory(RenderSystemFactory factory);

    // The start-up checks, apart for tests. Each shows its box and returns
    // false when start-up must stop (the constructor then exits with -1).
    bool checkSingleInstance();
    bool checkPortraitDesktop();
    static const char* portraitMessage() {
        return "The game cannot be run in Portrait mode.\nPlease restart game.";
    }

private:
    WindowPC* pcWindow() const;

    sdl::InstanceLock m_instanceLock;
    std::string m_windowClassName = kWindowClassName;
};

} // namespace QeltEngine::sdl
