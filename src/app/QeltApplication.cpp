#include "app/QeltApplication.h"
#include "app/EnginePorts.h"

#include "app/IPlatform.h"
#include "app/LuaRegistration.h"
#include "app/IWindow.h"
#include "app/sdl/PlatformPC.h"
#include "app/sdl/WindowPC.h"
#include "app/ZintHelpers.h"
#include "foundation/EngineOwnedFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/Log.h"
#include "audio/AudioManagerBinding.h"
#include "platform/os/DesktopOpen.h"
#include "platform/os/SystemDescription.h"
#include "app/ApplicationProfilesEnvironment.h"
#include "persistence/Profile.h"
#include "persistence/ProfilesManager.h"
#include "render/opengl/RenderSystemOGL.h"
#include "resources/FontManager.h"
#include "resources/FreeTypeFont.h"
#include "resources/ResourceManager.h"
#include "scene/DebugInfoEntity.h"
#include "scene/EntityManager.h"
#include "app/ScriptHelpers.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"
#include "script/StringManager.h"
#include "ui/ControlsInputScene.h"
#include "ui/CursorEntity.h"
#include "ui/MessageWindow.h"
#include "input/InputDispatcher.h"
#include "ui/MouseCursorEntity.h"
#include "ui/ConsoleCommand.h"
#include "ui/Console.h"
#include "ui/ConsoleCommandRegistry.h"
#include "ui/Hierarch.h"

#include <luabind/error.hpp>
#include <luabind/luabind.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace QeltEngine {

namespace {

QeltApplication* g_application = nullptr;
int g_finalExitStatus = 0;


// Calls the script function `name` when the global (read raw) is a
// function, on the thread that runs script code now. A Lua error has been
// reported when luabind::error leaves here.
void callScriptHook(const char* name) {
    if (ScriptManager::isDestroyed()) return;
    lua_State* L = ScriptManager::getInstance()->getRunningState();
    if (!L) return; // closed at exit
    callProtected(L, [name](lua_State* S) {
        lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushstring(S, name);
        lua_rawget(S, -2);
        if (lua_isfunction(S, -1)) lua_call(S, 0, 0);
        return 0;
    });
}
} // namespace

QeltApplication* getApplication() { return g_application; }

bool isCollectorsEdition() {
    ScriptManager* scripts = ScriptManager::peekInstance();
    lua_State* L = scripts ? scripts->getRunningState() : nullptr;
    if (!L) return false;
    const int top = lua_gettop(L);
    readRawGlobal(L, "IS_COLLECTORS_EDITION").push(L);
    // Lua truth: only nil and false are false.
    const bool set = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    return set;
}

QeltApplication::QeltApplication(const QeltApplicationDescriptor& descriptor)
    : m_descriptor(descriptor) {
    // Whether anything is logged at all is known before the first row, which
    // the platform writes.
    Log::setEnabled(m_descriptor.logEnabled);
    g_application = this;
    installEnginePorts();
    // The platform's constructor reads the descriptor through getApplication
    // and may end the process (second instance, portrait desktop).
    m_platform = new sdl::PlatformPC();
    m_platform->setZintHelpers(new ZintHelpers());
    m_useShaders = m_descriptor.useShaders;
}

void QeltApplication::computeWorldSizes(const QeltApplicationDescriptor& d, Vector2f& base,
                                        Vector2f& extended, Vector2f& windowed) {
    base = Vector2f(static_cast<float>(d.baseWidth), static_cast<float>(d.baseHeight));
    if (d.baseWidth == 0 && d.baseHeight == 0)
        base = Vector2f(static_cast<float>(d.extendedWidth), static_cast<float>(d.extendedHeight));
    long long w = d.extendedWidth, h = d.extendedHeight;
    if (std::llabs(3 * w - 4 * h) < 10) {
        extended = Vector2f(base.x * 16.0f / 12.0f, base.y);
        windowed = base;
    } else {
        extended = Vector2f(static_cast<float>(d.extendedWidth), static_cast<float>(d.extendedHeight));
        windowed = extended;
    }
}

std::string QeltApplication::buildStamp() {
    // __DATE__ pads the day with a space already: "Mmm dd yyyy".
    return std::string(__DATE__) + " " + __TIME__;
}

void QeltApplication::init() {
    computeWorldSizes(m_descriptor, m_baseWorldSize, m_extendedWorldSize, m_windowedWorldSize);

    // Constructed only; the device starts once the window exists.
    m_audioManager = new AudioManager();

    // The storage path has no edition suffix yet, so the logs lie in the
    // game's title folder beside the edition folders.
    Log::getInstance()->init(m_descriptor.logFolder.empty()
                                 ? m_platform->getStoragePath() + "logs/"
                                 : m_descriptor.logFolder,
                             m_platform);
    Log::writeInfo("Library _DEBUG: off.");
    Log::writeInfo("Launched at '%s'", m_platform->getResourceRoot().c_str());

    ResourceManager* resources = ResourceManager::getInstance();
    resources->setResourceRoot(m_platform->getResourceRoot());
    resources->setStorageRoot(m_platform->getStoragePath());
    if (!m_platform->getPackagePath().empty())
        resources->openDataPackage(m_platform->getPackagePath(), m_platform->getPackagePassword());

    // The first script run creates the Lua state with the whole Lua API.
    if (resources->resourceExists("Data/Scripts/Common/Utils/Constants.lua")) {
        ScriptManager* scripts = ScriptManager::getInstance();
        // A file that ends the game with os.exit ends the start-up scripts
        // with it: nothing of the game's runs after it.
        if (scripts->doFile("Data/Scripts/Common/Utils/Constants.lua") != ScriptManager::RunResult::Exited &&
            resources->resourceExists("Data/Scripts/Constants.lua"))
            scripts->doFile("Data/Scripts/Constants.lua");
        std::string suffix = m_descriptor.storageName;
        if (!suffix.empty()) suffix += "_";
        suffix += isCollectorsEdition() ? "CE" : "SE";
        static_cast<sdl::PlatformPC*>(m_platform)->setStoragePath(suffix);
        resources->setStorageRoot(m_platform->getStoragePath());
    }

    reserveEngineFiles();
    ProfilesManager::getInstance();

    // Window, GL context and render system; the window's first message
    // creates the input dispatcher. The platform makes the OpenGL renderer
    // for the window's context.
    IWindow* window = m_platform->createWindow(static_cast<int>(m_descriptor.extendedWidth),
                                               static_cast<int>(m_descriptor.extendedHeight));
    if (window) window->setTitle(m_descriptor.title);
    // The window brings the scene tree: its first access builds the fixed
    // entities.
    EntityManager::getInstance()->updateRootPosition();

    Log::writeInfo("%s", ("Production Name - " + m_descriptor.title).c_str());
    Log::writeInfo("%s", ("Version - " + buildStamp()).c_str());

    // After the dispatcher's own handlers, which its constructor connected.
    InputDispatcher* input = InputDispatcher::getInstance();
    if (Profile* profile = ProfilesManager::getInstance()->getCurrentProfile()) {
        if (MouseCursorEntity* cursor = getCursorEntity())
            cursor->setVisibleSystemCursor(!profile->getPreferences().isShowCustomCursor());
    }
    input->gameUpdateSignal.connect([this](float) { openPendingURL(); });
    // After the tree's update: tracks in inactive subtrees finish their fade-outs.
    input->gameUpdateSignal.connect([this](float dt) { m_audioManager->update(dt); });
    input->activationSignal.connect([this](bool active) { onFocusChange(active); });
    input->keySignal.connect([this](QeltKey key, int count, int character) {
        makeScreenshot(key, count, character);
    });

    lua_State* L = ScriptManager::getInstance()->getLuaState();
    writeRawGlobal(L, "Application", this);
    writeRawGlobal(L, "ProfilesManager", ProfilesManager::getInstance());
    writeRawGlobal(L, "StringManager", StringManager::getInstance());
    writeRawGlobal(L, "AudioManager", m_audioManager);

    resources->createBuiltinResources();
    m_audioManager->init();

    registerConsoleCommands();

    DebugInfoEntity::getInstance();
    registerDebugInfoCommand();

    Log::writeInfo("QeltApplication constructed");
    Log::writeInfo("%s", std::string(80, '-').c_str());

    // The constant scripts ended the game: the game's own start does not run.
    if (!isExitRequestedByScript()) initGame();

    if (m_audioManager->getStartErrorCode() != 0) m_audioManager->showSoundNotAvailableMessage();
}

// Every file and folder the engine keeps beside the game's own, named once
// the storage folder is final: a game's file call that took one of these
// names would lose the players, the log or the history at the next exit.
void QeltApplication::reserveEngineFiles() {
    using EngineOwnedFiles::Reach;
    EngineOwnedFiles::clear();
    const std::string storage = m_platform->getStoragePath();
    EngineOwnedFiles::reserve(storage + "data", Reach::NameAndContents, "players' folder");
    if (Log* log = Log::getInstance()) EngineOwnedFiles::reserve(log->getFolder(), Reach::NameAndContents, "log folder");
    // A game may keep pictures of its own in it.
    EngineOwnedFiles::reserve(storage + "screenshots", Reach::Name, "screenshots' folder");
    EngineOwnedFiles::reserve(storage + Console::kHistoryFileName, Reach::Name, "console history");
    EngineOwnedFiles::reserve(static_cast<sdl::PlatformPC*>(m_platform)->getInstanceLockPath(), Reach::Name,
                              "single-instance lock");
}

void QeltApplication::registerConsoleCommands() {
    Console::Settings console;
    console.storageFolder = m_platform->getStoragePath();
    console.keysEnabled = m_descriptor.consoleEnabled;
    console.baseWorldSize = m_baseWorldSize;
    console.userName = getUserName();
    Console::configure(console);
    Console::getInstance();

    // The console shows and runs these through the same registry.
    ConsoleCommandRegistry* commands = ConsoleCommandRegistry::getInstance();
    auto add = [commands](const char* name, auto action) {
        if (ConsoleCommand* command = commands->registerCommand(name)) command->setAction(action);
    };
    add("debug_border_active", ConsoleCommand::BoolAction([this](bool on) { setDebugBorderActive(on); }));
    add("log_responding_chain", ConsoleCommand::ParamsAction(
        [this](const std::vector<std::string>& params) { setRespondingChainLogLevel(params); }));
    add("log_browse", ConsoleCommand::Action([] { Log::getInstance()->browse(&openLocalPath); }));
    add("reload_context", ConsoleCommand::Action([this] { reloadContext(); }));
    add("exit", ConsoleCommand::Action([this] { m_platform->exit(); }));
    add("log_content_entity", ConsoleCommand::Action([] {
        if (EntityManager* entities = EntityManager::getInstance()) entities->logContent();
    }));
    add("log_textures_memory",
        ConsoleCommand::Action([] { ResourceManager::getInstance()->logTextureMemoryUsage(); }));
    add("simulate_touch", ConsoleCommand::Action([] { InputDispatcher::getInstance()->setSimulateTouch(true); }));
    // The hierarchy inspector; the optional parameter filters by name.
    add("hierarch", ConsoleCommand::ParamsAction(
        [](const std::vector<std::string>& params) { Hierarch::show(params); }));
}

void QeltApplication::registerDebugInfoCommand() {
    if (ConsoleCommand* command = ConsoleCommandRegistry::getInstance()->registerCommand("show_debug_info")) {
        command->setAction(ConsoleCommand::BoolAction([this](bool show) {
            if (show) showDebugInfo();
            else hideDebugInfo();
        }));
    }
}

int QeltApplication::run() {
    init();
    return m_platform->run();
}

void QeltApplication::initGame() {}

void QeltApplication::openPendingURL() { m_platform->openPendingURL(); }

void QeltApplication::onFocusChange(bool active) {
    if (active) {
        m_paused = false;
        m_pauseCountdown = 0.0f;
        if (m_audioManager) m_audioManager->start();
        callScriptHook("appFocusGain");
    } else {
        m_pauseCountdown = 1.0f;
        m_paused = true;
        callScriptHook("appFocusLost");
    }
}

void QeltApplication::makeScreenshot(QeltKey key, int pressCount, int /*character*/) {
    if (!m_descriptor.allowScreenshots || key != QELTK_F12) return;
    // Ctrl+F12, first press only, without Alt or Shift.
    InputDispatcher* input = InputDispatcher::getInstance();
    if (pressCount != 1 || !input->isKeyPressed(QELTK_CONTROL) || input->isKeyPressed(QELTK_ALT) ||
        input->isKeyPressed(QELTK_SHIFT))
        return;
    createFolder(m_platform->getStoragePath() + "screenshots");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[96];
    std::snprintf(name, sizeof name, "screenshots/screenshot-%04d-%02d-%02d-%02d-%02d-%02d.jpg",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec);
    if (saveFramebufferToFile(name)) Log::writeInfo("Made '%s'", name);
}

void QeltApplication::displayMessage(const std::string& text, bool force) {
    IWindow* window = m_platform->getWindow();
    if (force || !window || !window->isFullscreen()) {
        m_platform->showMessageBox(text);
        return;
    }
    // On the thread of the script whose call brought the message (a window
    // mode it asked for), where that call's errors are raised from.
    if (lua_State* L = ScriptManager::isDestroyed() ? nullptr : ScriptManager::getInstance()->getRunningState()) {
        bool shown = false;
        callProtected(L, [&](lua_State* S) {
            lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
            lua_pushliteral(S, "displayMessage");
            lua_rawget(S, -2);
            if (lua_isnil(S, -1)) return 0;
            shown = true;
            lua_pushlstring(S, text.data(), text.size());
            lua_call(S, 1, 0);
            return 0;
        });
        if (shown) return;
    }
    // A system box would leave the fullscreen display: the engine's own
    // window shows the text inside the game while its scene exists.
    if (EntityManager::peekInstance()) {
        showMessageWindow("", text);
        return;
    }
    m_platform->showMessageBox(text);
}

void QeltApplication::displayLocalizedMessage(const std::string& key,
                                              const std::string& fallbackText) {
    StringManager* strings = StringManager::getInstance();
    displayMessage(strings->hasString(key) ? strings->getString(key) : fallbackText, false);
}

int QeltApplication::parseRespondingChainLogLevel(const std::vector<std::string>& arguments,
                                                  int current) {
    if (arguments.empty()) return current;
    const std::string& a = arguments[0];
    if (a == "0") return 0;
    if (a == "1" || a == "true") return 1;
    if (a == "2") return 2;
    return current;
}

void QeltApplication::setRespondingChainLogLevel(const std::vector<std::string>& arguments) {
    m_respondingChainLogLevel = parseRespondingChainLogLevel(arguments, m_respondingChainLogLevel);
}

void QeltApplication::showDebugInfo() {
    if (EntityManager::refusesAfterTeardown("QeltApplication:showDebugInfo")) return;
    DebugInfoEntity* overlay = DebugInfoEntity::getInstance();
    overlay->show();
    overlay->setActive(true);
}

void QeltApplication::hideDebugInfo() {
    if (EntityManager::refusesAfterTeardown("QeltApplication:hideDebugInfo")) return;
    DebugInfoEntity* overlay = DebugInfoEntity::getInstance();
    overlay->hide();
    overlay->setActive(false);
}

void QeltApplication::reloadContext() { ResourceManager::getInstance()->reloadAfterContextLoss(); }

void QeltApplication::exitFromScript(int status) {
    if (!m_exitRequested) {
        m_exitRequested = true;
        m_requestedExitStatus = status;
        Log::writeInfo("A script ended the game with status %d.", status);
    }
    if (m_platform) m_platform->exit();
}

int QeltApplication::finalExitStatus() { return g_finalExitStatus; }

void QeltApplication::endAfterError(const char* where, const std::exception& error) {
    // Once a script asked to exit, a script error is most likely that script
    // leaving (and a real one has its row already): the status stays.
    if (m_exitRequested && dynamic_cast<const luabind::error*>(&error)) {
        if (m_platform) m_platform->exit();
        return;
    }
    // A script error's message and traceback are in the "Lua error" row the
    // script manager wrote before the exception left Lua.
    if (dynamic_cast<const luabind::error*>(&error))
        Log::writeError("%s: a script error left the engine.", where);
    else
        Log::writeError("%s: %s", where, error.what());
    m_exitStatus = 1;
    if (m_platform) m_platform->exit();
}

QeltApplication::~QeltApplication() {
    // From here on a manager that is gone stays gone: whatever asks for one
    // afterwards (a handler, a finalizer, a destructor) gets null.
    SingletonTeardown::begin();
    onScreenModeChange.removeAll();
    onScreenRatioChange.removeAll();
    // Script handlers must not outlive the Lua state, which closes below: the
    // launch notification and the publisher services' notifications would
    // otherwise be cleared only after it.
    onDidFinishLaunching.removeAll();
    if (ZintHelpers* zint = m_platform ? m_platform->getZintHelpers() : nullptr)
        zint->removeAllHandlers();

    // The commands' actions point into this application.
    if (ConsoleCommandRegistry* commands = ConsoleCommandRegistry::peekInstance()) commands->clear();
    Singleton<EntityManager>::destroyInstance();
    // The scripts' finalizers run as the Lua state closes: they are the last
    // script code, and everything they can reach besides the scene (taken
    // down above; its factories refuse from here on) lives until after it.
    // The profiles saved below keep what they stored.
    if (ScriptManager* scripts = ScriptManager::peekInstance()) scripts->closeState();
    EntityManager::freeEntitiesMadeAfterTeardown();
    // Saves the profiles.
    Singleton<ProfilesManager>::destroyInstance();
    delete m_audioManager;
    m_audioManager = nullptr;
    Singleton<FontManager>::destroyInstance();
    // Joins the loader thread.
    Singleton<ResourceManager>::destroyInstance();
    FreeTypeFont::releaseLibrary();
    Singleton<ScriptManager>::destroyInstance();
    Singleton<InputDispatcher>::destroyInstance();

    if (m_platform) m_platform->openPendingURL();
    delete m_platform;
    m_platform = nullptr;
    Log::writeInfo("~QeltApplication() Finished.");
    // Read only now: a handler of the scene's teardown or a finalizer may
    // have ended the game through os.exit meanwhile.
    g_finalExitStatus = getExitStatus();
    if (g_application == this) {
        removeEnginePorts();
        EngineOwnedFiles::clear();
        g_application = nullptr;
    }
}

} // namespace QeltEngine
