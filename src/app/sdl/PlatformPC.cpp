/*
 * Sets up the desktop SDL platform. The constructor picks a writable storage folder and makes the
 * executable's folder the working folder. It warns when that folder is on a network drive,
 * describes the system, and runs the single-instance and portrait checks, which may end the
 * process. Last it sets the patch folder under the common data folder. createWindow later builds a
 * WindowPC from the current profile's screen settings, or the descriptor's when there is no
 * profile, then installs a renderer from the process-wide factory. The remaining methods forward
 * clipboard, message boxes, memory queries, URL opening and the message pump to the sdl layer.
 */
#include "app/sdl/PlatformPC.h"

#include "app/DisplayModes.h"
#include "app/QeltApplication.h"
#include "app/sdl/WindowPC.h"
#include "foundation/FileSystem.h"
#include "foundation/Log.h"
#include "persistence/Profile.h"
#include "persistence/ProfilesManager.h"
#include "platform/os/DesktopOpen.h"
#include "platform/os/ProcessInfo.h"
#include "platform/os/UserFolders.h"
#include "platform/os/SystemDescription.h"
#include "platform/window/Clipboard.h"
#include "platform/window/MessageBox.h"
#include "render/RenderSystem.h"

#include <cstdlib>
#include <strings.h>
#include <unistd.h>

namespace QeltEngine::sdl {

namespace {

// A function-local static, so the factory exists whenever setRenderSystemFactory is first called;
// it stays an empty std::function until one is set.
PlatformPC::RenderSystemFactory& renderSystemFactory() {
    static PlatformPC::RenderSystemFactory factory;
    return factory;
}

// When getApplication returns null, a default-constructed descriptor is used, so title and flags
// read their default values.
const QeltApplicationDescriptor& descriptor() {
    static const QeltApplicationDescriptor defaults;
    QeltApplication* app = getApplication();
    return app ? app->getApplicationDescriptor() : defaults;
}

// Only web pages leave the game: the text comes from a data file, and the
// desktop's "open" would run or reveal anything else.
bool isWebUrl(const std::string& url) {
    size_t begin = url.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return false;
    // A string shorter than the prefix differs at its terminator, so strncasecmp stops there
    // without reading past it.
    return strncasecmp(url.c_str() + begin, "http://", 7) == 0 ||
           strncasecmp(url.c_str() + begin, "https://", 8) == 0;
}

} // namespace

void PlatformPC::setRenderSystemFactory(RenderSystemFactory factory) {
    renderSystemFactory() = std::move(factory);
}

// Must run before checkSingleInstance, which uses m_storagePath as the lock's fallback folder.
PlatformPC::PlatformPC() {
    setStoragePath("");

    std::string exeFolder = getExecutableFolder();
    // Relative resource paths then resolve against the executable's folder; a failed chdir is only
    // logged.
    if (!exeFolder.empty() && chdir(exeFolder.c_str()) != 0)
        Log::writeWarning("Can't make '%s' the working folder.", exeFolder.c_str());

    if (!exeFolder.empty() && isOnNetworkDrive(exeFolder))
        sdl::showMessageBox(nullptr, "Performance Warning",
                              "You're running application from network drive.\n"
                              "Loading may be significantly slower.",
                              sdl::MessageBoxIcon::Warning);

    // Empty when the executable's path could not be read.
    m_resourceRoot = exeFolder;

    describeSystem(*this);

    // std::exit ends the process at once, after the check has shown its box.
    if (!checkSingleInstance()) std::exit(-1);
    if (!checkPortraitDesktop()) std::exit(-1);

    // Without a common data folder the patch path is left as it was.
    std::string common = getSpecialFolderPath(kFolderCommonData, false);
    if (!common.empty())
        setPatchDirectoryPath(common + "/Qelt Game Studios/" + descriptor().title + "/");
}

// Frees the lock so that a later instance can take it.
PlatformPC::~PlatformPC() { m_instanceLock.release(); }

bool PlatformPC::checkSingleInstance() {
    const QeltApplicationDescriptor& d = descriptor();
    if (!d.singleInstance) return true;
    // The lock lies in the per-user runtime folder, else in the game's title
    // folder of the storage (which is per user too), never in a shared /tmp
    // where another user could hold it first.
    sdl::InstanceLock::Result result = m_instanceLock.acquire(d.title, m_storagePath);
    // The title is written into the lock so that a refused second instance can name the running
    // game.
    if (result == sdl::InstanceLock::Result::Acquired) {
        m_instanceLock.writeTitle(d.title);
        return true;
    }
    if (result == sdl::InstanceLock::Result::Failed) return true; // no protection, carry on
    std::string name = d.title;
    // The running instance's published title wins, e.g. one changed later through
    // publishWindowTitle.
    if (!m_instanceLock.getOwnerTitle().empty()) name = m_instanceLock.getOwnerTitle();
    showMessageBox("An instance of " + name + " is already running.");
    return false;
}

bool PlatformPC::checkPortraitDesktop() {
    if (!isPortraitDesktop()) return true;
    sdl::showMessageBox(nullptr, "QeltEngine", portraitMessage(), sdl::MessageBoxIcon::None);
    return false;
}

void PlatformPC::setStoragePath(const std::string& editionSuffix) {
    std::string subPath = "Qelt Game Studios/" + descriptor().title + "/" + editionSuffix + "/";
    // Falls back to "./" when no writable data folder is found.
    m_storagePath = findWritableStorageFolder(subPath, "./");
    Log::writeInfo("setStoragePath('%s')", m_storagePath.c_str());
}

std::string PlatformPC::getExecutableFolder() {
    std::string exe = getExecutablePath();
    if (exe.empty()) return std::string();
    // A trailing "/" is added when missing, so callers can append file names directly.
    std::string folder = getAbsolutePath(GetParentFolderPath(exe));
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

IWindow* PlatformPC::createWindow(int width, int height) {
    WindowPC* window = new WindowPC(width, height);
    // Stored first so that pcWindow, and with it the clipboard and message boxes, work from here
    // on.
    m_window = window;

    bool fullscreen, widescreen;
    ProfilesManager* profiles = ProfilesManager::peekInstance();
    Profile* profile = profiles ? profiles->getCurrentProfile() : nullptr;
    if (profile) {
        // A profile's saved preferences take precedence over the descriptor's defaults.
        fullscreen = profile->getPreferences().isFullScreen();
        widescreen = profile->getPreferences().isWidescreen();
    } else {
        const QeltApplicationDescriptor& d = descriptor();
        fullscreen = d.defaultFullscreen;
        // Only a monitor wider than 4:3 gets widescreen by default: 1920x1080 (1.78) qualifies,
        // 1024x768 (1.3333) stays below the threshold.
        widescreen = d.defaultWidescreen && getMonitorAspectRatio() > 1.3333334f;
    }
    auto applyFullscreen = [window](bool value) {
        window->setFullscreenState(value);
        window->setModeChangePending(true);
        window->setRequestedFullscreen(value);
    };
    applyFullscreen(fullscreen);
    // Without a profile and without widescreen, the window keeps its initial widescreen state.
    if (profile || widescreen) {
        window->setWidescreenState(widescreen);
        window->setModeChangePending(true);
        window->setRequestedWidescreen(widescreen);
    }

    // A monitor too small for the extended world size forces fullscreen, after telling the user.
    if (!window->isFullscreen() && !window->canBeWindowed()) {
        Log::writeWarning("Application can't be windowed, switching back to fullscreen");
        showMessageBox("Your screen resolution is not supported for windowed game mode.");
        applyFullscreen(true);
    }

    // Runs after the flags are set, because the window's createWindow chooses the world size from
    // the requested fullscreen and widescreen flags.
    window->createWindow();

    // Runs only when a factory was installed; the window has just made its GL context current, so
    // the renderer can initialise against it.
    if (RenderSystemFactory& factory = renderSystemFactory()) {
        m_renderSystem = factory();
        if (m_renderSystem) setRenderSystem(m_renderSystem);
    }
    return window;
}

// Null before createWindow, or when m_window is not a WindowPC.
WindowPC* PlatformPC::pcWindow() const { return dynamic_cast<WindowPC*>(m_window); }

std::string PlatformPC::getClipboardText() {
    // Before a window exists, reading gives an empty string and writing is ignored.
    if (!pcWindow()) return std::string();
    return sdl::getClipboardText();
}

void PlatformPC::setClipboardText(const std::string& text) {
    if (!pcWindow()) return;
    sdl::setClipboardText(text);
}

void PlatformPC::showMessageBox(const std::string& text) {
    // Through the accessor, which reports a box shown before any window.
    WindowPC* window = getWindow() ? pcWindow() : nullptr;
    // Parentless before the window exists; the caption is left empty.
    sdl::showMessageBox(window ? window->getNativeWindow() : nullptr, "", text,
                          sdl::MessageBoxIcon::None);
}

unsigned int PlatformPC::getTotalPhysMemorySize() const { return getTotalPhysMemory(); }
unsigned int PlatformPC::getAvailablePhysMemorySize() const { return getAvailablePhysMemory(); }

// The path argument is left untouched.
bool PlatformPC::getOpenFileName(std::string&) const {
    // There is no file dialog on this platform: nothing was chosen.
    return false;
}

void PlatformPC::shellOpen(const std::string& target) {
    if (!isWebUrl(target)) {
        Log::writeError("Refused to open '%s': only http and https addresses are opened.",
                        target.c_str());
        return;
    }
    openUrl(target);
}

bool PlatformPC::pumpMessages() {
    WindowPC* window = pcWindow();
    // Without a window the messages are dropped, but a quit message is still reported.
    bool quit = sdl::pumpMessages([window](const sdl::Message& message) {
        if (window) window->handleMessage(message);
    });
    // The flag is only ever set here, never cleared, so run's loop ends after this pass.
    if (quit) m_quit = true;
    return quit;
}

// Keeps the lock's title current for a later instance's refusal message.
void PlatformPC::publishWindowTitle(const std::string& title) { m_instanceLock.writeTitle(title); }

} // namespace QeltEngine::sdl
