#include "ui/Console.h"

#include "foundation/AtomicFile.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/FileSystem.h"
#include "foundation/Log.h"
#include "foundation/RegularFile.h"
#include "foundation/Utf8Text.h"
#include "input/InputDispatcher.h"
#include "scene/AnimationEffector.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"
#include "ui/ConsoleCommand.h"
#include "ui/ConsoleCommandRegistry.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "ui/WindowManager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace QeltEngine {

const char* const Console::kHistoryFileName = "console_history.txt";
const char* const Console::kPrompt = "/>";

namespace {

WatchedPtr<Console>& instanceSlot() {
    static WatchedPtr<Console> slot;
    return slot;
}

Console::Settings& pendingSettings() {
    static Console::Settings* settings = new Console::Settings();
    return *settings;
}

ConsoleCommandRegistry* registry() { return ConsoleCommandRegistry::getInstance(); }

// The console's listener of the dispatcher's key signal (never destroyed: a
// key may come while the process ends).
Connection& keyConnection() {
    static Connection* connection = new Connection();
    return *connection;
}

// The toggle key: its first press, without Ctrl, Alt or Shift.
bool isToggleKey(QeltKey key, int pressCount) {
    return key == QELTK_OEM_3 && pressCount != 0 && Hotkey(false, false, false, QELTK_OEM_3).isPressed(false);
}

// Characters the command line accepts; everything else typed is ignored.
bool isAccepted(signed char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '_' || c == ',' || c == '.' || c == ';';
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The history index line: digits only (surrounding blanks allowed).
bool parseIndex(const std::string& line, std::size_t& value) {
    std::size_t first = line.find_first_not_of(" \t");
    std::size_t last = line.find_last_not_of(" \t");
    if (first == std::string::npos) return false;
    value = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return false;
        // Any larger value is clamped to the history's length anyway.
        if (value < (std::size_t(1) << 40)) value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

} // namespace

// ---- creation ----------------------------------------------------------------

void Console::configure(const Settings& settings) { pendingSettings() = settings; }

Console* Console::getInstance() { return instance(true); }

Console* Console::instance(bool takeFocus) {
    if (Console* existing = instanceSlot().get()) {
        if (!existing->isDestroyRequested()) return existing;
    }
    // Gone at exit: nothing to put a console in (each refusal has its row).
    WindowManager* windows = WindowManager::getInstance();
    EntityManager* entities = EntityManager::getInstance();
    if (!windows || !entities) return nullptr;
    Log::writeInfo("Console init");
    WindowLayerEntity* layer = windows->createWindowLayer();
    layer->setName("Console layer");
    layer->setOrder(1000.0f);
    WindowEntity* window = takeFocus ? layer->createWindow() : layer->createWindowUnfocused();
    Console* console = new Console(pendingSettings());
    instanceSlot().reset(console);
    entities->attachEntity(console, window);
    // The layer goes with the game entity's children and is made again;
    // what is in it is the console's own.
    window->setEnginePart();
    console->setEnginePart();
    // After the window manager's listener (connected as it was made), so
    // the keyboard-focus chain sees every key first.
    if (console->m_keysEnabled) listenToKeys();
    return console;
}

Console* Console::peekInstance() { return instanceSlot().get(); }

Console* Console::luaSuccessor() { return madeAgain(); }

Console* Console::madeAgain() {
    if (EntityManager::isDestroyed() || WindowManager::isDestroyed() || ScriptManager::isDestroyed())
        return nullptr;
    return instance(false);
}

void Console::listenToKeys() {
    if (keyConnection().isConnected()) return;
    InputDispatcher* input = InputDispatcher::getInstance();
    if (!input) return;
    keyConnection() = input->keySignal.connect(
        [](QeltKey key, int count, int character) { onDispatcherKey(key, count, character); });
}

void Console::onDispatcherKey(QeltKey key, int pressCount, int character) {
    Console* console = instanceSlot().get();
    if (!console || console->isDestroyRequested()) {
        // Gone with the game entity's children: the toggle key makes the
        // console again, when the next one would hear keys, and opens it.
        if (!pendingSettings().keysEnabled || !isToggleKey(key, pressCount)) return;
        console = madeAgain();
        if (!console) return;
    }
    if (console->m_keysEnabled) console->onRawKey(key, pressCount, character);
}

Console::Console(const Settings& settings)
    : m_baseWorldSize(settings.baseWorldSize), m_keysEnabled(settings.keysEnabled) {
    if (!settings.storageFolder.empty()) m_historyPath = settings.storageFolder + kHistoryFileName;
    setName("Console");
    loadHistory();

    if (settings.keysEnabled) {
        auto move = [this](Hotkey hotkey) { onMoveHotkey(hotkey); };
        getHotkeySignal(Hotkey(true, false, false, QELTK_UP)).connect(move);
        getHotkeySignal(Hotkey(true, false, false, QELTK_DOWN)).connect(move);
    }

    buildLook();

    // Answers of commands run from anywhere go to the console's output.
    if (ConsoleCommandRegistry* commands = registry())
        commands->setOutput([this](const std::string& text) { pushText(text); });

    setCommandLine(std::string());
    pushText("console version 1.0");
    pushText("Welcome, " + (settings.userName.empty() ? std::string("unknown user") : settings.userName));

    setVisible(false);
    setRespondable(false);
    if (!ScriptManager::isDestroyed()) {
        // The scripts' value of a console that went is this one's: the
        // copies they keep reach it, and its parent's list hands it over.
        if (lua_State* L = ScriptManager::getInstance()->getRunningState())
            writeRawGlobalWith(L, "Console", [this](lua_State* S) {
                lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
                lua_pushliteral(S, "Console");
                lua_rawget(S, -2);
                lua_remove(S, -2);
                pushSuccessorValue(S, -1, this);
                lua_remove(S, -2);
            });
    }
}

Console::~Console() {
    if (instanceSlot().raw() == this) {
        if (ConsoleCommandRegistry* commands = ConsoleCommandRegistry::peekInstance())
            commands->setOutput(nullptr);
    }
}

void Console::buildLook() {
    // Without the scene the console has no look; its texts answer empty.
    EntityManager* manager = EntityManager::getInstance();
    if (!manager) return;
    const float w = m_baseWorldSize.x;
    const float h = m_baseWorldSize.y;
    auto adopt = [manager](Entity* child, Entity* parent, const char* name) {
        child->setName(name);
        manager->attachEntity(child, parent);
        child->setRespondable(false);
        child->setEnginePart();
    };

    SpriteEntity* background = new SpriteEntity();
    m_background.reset(background);
    adopt(background, this, "background");
    background->setSize(Vector2f(w, h));
    background->setColor(Colorf(0.0f, 0.0f, 0.0f, 0.5f));
    background->setHotSpot(Vector2f(w * 0.5f, 0.0f));
    // Only the panel's lowest 135 units lie on screen at first.
    background->setPosition(Vector2f(w * 0.5f, 135.0f - h));

    TextEntity* command = new TextEntity();
    m_commandText.reset(command);
    adopt(command, background, "command");
    const float f = command->getFontSize();
    command->setScale(Vector2f(0.7f, 0.7f));
    command->setPosition(Vector2f(-w * 0.5f, h - f * 0.7f * 0.5f));
    command->setTextAlignment(ETextHorizontalAlignmentLeft);
    command->setHotSpotType(ETextHotSpotTypeLeft);
    command->setText(kPrompt);

    TextEntity* cursor = new TextEntity();
    m_cursor.reset(cursor);
    adopt(cursor, command, "m_cursor");
    cursor->setText("|");
    cursor->setScale(Vector2f(0.7f, 0.7f));
    AnimationEffector* blink = new AnimationEffector();
    blink->setMode(4); // loop
    blink->setKey(4, 0.0f, 1.0f);
    blink->setKey(4, 0.5f, 0.5f);
    blink->setKey(4, 1.0f, 1.0f);
    blink->attachTo(cursor);
    blink->play();

    TextEntity* output = new TextEntity();
    m_outputText.reset(output);
    adopt(output, background, "output");
    output->setPosition(Vector2f(-w * 0.5f, h - f * 0.7f));
    output->setTextAlignment(ETextHorizontalAlignmentLeft);
    output->setHotSpotType(ETextHotSpotTypeLeftBottom);
    output->setScale(Vector2f(0.7f, 0.7f));

    TextEntity* completions = new TextEntity();
    m_autocompletionText.reset(completions);
    adopt(completions, output, "autocompletion");
    completions->setFontSize(30.0f);
    completions->setPosition(Vector2f(0.0f, f));
    completions->setBounds(Vector2f(w, 0.0f));
    completions->setTextAlignment(ETextHorizontalAlignmentLeft);
    completions->setHotSpotType(ETextHotSpotTypeLeftTop);
    completions->setOpacity(0.8f);
}

// ---- output and command line -------------------------------------------------------

void Console::pushText(const std::string& text) {
    // The output is one text: a bad byte in one line would stop it drawing
    // there and hide every later line.
    m_outputLines.push_back(toValidUtf8(text));
    while (m_outputLines.size() > kMaxOutputLines) m_outputLines.pop_front();
    if (TextEntity* output = m_outputText.get())
        output->setText(joinLines(std::vector<std::string>(m_outputLines.begin(), m_outputLines.end())));
}

void Console::setCommandLine(const std::string& text) {
    m_commandLine = text;
    m_completion.clear();
    showCommand();
    updateAutocompletion();
}

void Console::showCommand() {
    if (TextEntity* command = m_commandText.get())
        command->setText(kPrompt + (m_completion.empty() ? m_commandLine : m_completion));
}

void Console::updateAutocompletion() {
    if (TextEntity* completions = m_autocompletionText.get())
        completions->setText(joinLines(collectCompletions()));
}

std::vector<std::string> Console::collectCompletions() const {
    std::vector<std::string> candidates;
    const std::string line = ConsoleCommandRegistry::normalizeName(m_commandLine);
    if (line.empty()) return candidates;
    const ConsoleCommandRegistry* registered = registry();
    if (!registered) return candidates;
    const std::vector<std::string> words = ConsoleCommandRegistry::splitLine(line);
    const auto& commands = registered->getCommands();
    if (words.size() == 1) {
        const std::string& w1 = words[0];
        for (const auto& c : commands)
            if (c->getName().compare(0, w1.size(), w1) == 0) candidates.push_back(c->getName());
        if (candidates.empty()) {
            for (const auto& c : commands)
                if (c->getName().find(w1) != std::string::npos) candidates.push_back(c->getName());
        }
    } else {
        const ConsoleCommand* command = registered->getCommand(words[0]);
        if (!command) return candidates;
        for (const std::string& p : command->getPossibleParams())
            if (lowered(p).find(words[1]) != std::string::npos)
                candidates.push_back(command->getName() + " " + p);
    }

    // The most used first, by the history's command names; equal counts keep
    // the collection order.
    std::vector<std::pair<int, std::string>> counted;
    for (std::string& c : candidates) counted.emplace_back(0, std::move(c));
    for (const std::string& entry : m_history) {
        const std::vector<std::string> tokens = ConsoleCommandRegistry::splitLine(entry);
        if (tokens.empty()) continue;
        for (auto& c : counted)
            if (c.second == tokens[0]) ++c.first;
    }
    std::stable_sort(counted.begin(), counted.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    candidates.clear();
    for (auto& c : counted) candidates.push_back(c.second + " ");
    return candidates;
}

void Console::chooseNextCompletion() {
    const std::vector<std::string> c = collectCompletions();
    if (c.empty()) return;
    if (m_completion.empty() || m_completion == c.back()) {
        m_completion = c.front();
    } else {
        for (std::size_t i = 0; i + 1 < c.size(); ++i) {
            if (c[i] == m_completion) {
                m_completion = c[i + 1];
                break;
            }
        }
    }
    showCommand();
}

std::string Console::getShownCommandText() const {
    TextEntity* t = m_commandText.get();
    return t ? t->getText() : std::string();
}

std::string Console::getShownOutputText() const {
    TextEntity* t = m_outputText.get();
    return t ? t->getText() : std::string();
}

std::string Console::getShownCompletionText() const {
    TextEntity* t = m_autocompletionText.get();
    return t ? t->getText() : std::string();
}

// ---- commands ------------------------------------------------------------------

ConsoleCommand* Console::registerCommand(const std::string& name) {
    ConsoleCommandRegistry* commands = registry();
    return commands ? commands->registerCommand(name) : nullptr;
}

ConsoleCommand* Console::getCommand(const std::string& name) const {
    const ConsoleCommandRegistry* commands = registry();
    return commands ? commands->getCommand(name) : nullptr;
}

void Console::runCommand(const std::string& text) {
    // Repaired before it is stored: a history line is shown again by Up and
    // Down and echoed by "Unknown command".
    const std::string line = ConsoleCommandRegistry::normalizeName(toValidUtf8(text));
    // One history entry is one file line: a line break inside a script's
    // line would split it in two when the file is read back.
    std::string entry = line;
    std::replace(entry.begin(), entry.end(), '\n', ' ');
    std::replace(entry.begin(), entry.end(), '\r', ' ');
    if (m_history.empty() || m_history.back() != entry) m_history.push_back(entry);
    if (m_history.size() > kMaxHistory)
        m_history.erase(m_history.begin(), m_history.end() - static_cast<long>(kMaxHistory));
    m_historyIndex = m_history.size();
    saveHistory();

    // At exit the commands may be gone with their registry: the line is
    // kept in the history and runs nothing.
    ConsoleCommandRegistry* commands = registry();
    if (commands && !commands->executeLine(line)) pushText("Unknown command " + line);
}

// ---- keys ------------------------------------------------------------------------

void Console::onRawKey(QeltKey key, int pressCount, int character) {
    ControlEntity::onKey(key, pressCount, character);
    if (!isActive() || pressCount == 0) return;
    if (isToggleKey(key, pressCount)) {
        setActive(!isVisible());
        setCommandLine(std::string());
        return;
    }
    // The keyboard-focus chain decides: with a field focused (a click into
    // the game, or a modal dialog up) the key is that field's alone.
    if (isVisible() && holdsKeyboardFocus()) onKey(static_cast<int>(key), character);
}

bool Console::holdsKeyboardFocus() const {
    WindowEntity* window = getConsoleWindow();
    WindowLayerEntity* layer = window ? window->getLayer() : nullptr;
    if (!layer || WindowManager::isDestroyed()) return false;
    const WindowManager* windows = WindowManager::getInstance();
    return windows->getModalWindows().empty() && windows->getFocusedLayer() == layer &&
           layer->getTopWindow() == window && window->getFocusedControl() == this;
}

void Console::onKey(int key, int character) {
    switch (key) {
    case QELTK_BACKSPACE:
        if (!m_commandLine.empty()) {
            m_commandLine.pop_back();
            setCommandLine(m_commandLine);
        }
        break;
    case QELTK_TAB:
    case QELTK_RIGHT:
        chooseNextCompletion();
        break;
    case QELTK_ENTER: {
        const std::string line = !m_completion.empty() ? m_completion : m_commandLine;
        if (!line.empty()) runCommand(line);
        setCommandLine(std::string());
        break;
    }
    case QELTK_ESCAPE:
        setCommandLine(std::string());
        break;
    case QELTK_UP:
        // An index beyond the history (never left by the console itself) is
        // brought back first.
        if (m_historyIndex > m_history.size()) m_historyIndex = m_history.size();
        if (m_historyIndex > 0) {
            --m_historyIndex;
            setCommandLine(m_history[m_historyIndex]);
        }
        break;
    case QELTK_DOWN:
        ++m_historyIndex;
        if (m_historyIndex < m_history.size()) {
            setCommandLine(m_history[m_historyIndex]);
        } else {
            m_historyIndex = m_history.size();
            setCommandLine(std::string());
        }
        break;
    default: {
        const signed char c = static_cast<signed char>(character);
        if (!isAccepted(c)) break;
        std::string text = m_completion.empty() ? m_commandLine : m_completion;
        text += static_cast<char>(c);
        setCommandLine(text);
        break;
    }
    }
}

void Console::onMoveHotkey(const Hotkey& hotkey) {
    SpriteEntity* panel = m_background.get();
    if (!panel) return;
    Vector2f position = panel->getPosition();
    position.y += hotkey.key == QELTK_UP ? -5.0f : 5.0f;
    position.y = std::min(0.0f, std::max(-m_baseWorldSize.y, position.y));
    panel->setPosition(position);
}

// ---- show and hide -----------------------------------------------------------------

WindowEntity* Console::getConsoleWindow() const { return dynamic_cast<WindowEntity*>(getParent()); }

void Console::setKeyboardFocusFallback(WindowEntity* window) { m_keyboardFocusFallback.reset(window); }

void Console::setActive(bool show) {
    WindowEntity* window = getConsoleWindow();
    WindowLayerEntity* layer = window ? window->getLayer() : nullptr;
    setVisible(show);
    WindowManager* windows = WindowManager::getInstance();
    if (!windows) return;
    if (show) {
        if (layer) windows->setFocusedLayer(layer, nullptr);
        if (window) window->switchControlFocus(this, nullptr);
        return;
    }
    // Only a console that holds the keys hands them on: focus that moved
    // elsewhere while it was open (a click on a field), or that a game's first
    // screen took before start-up hides the console, stays where it is.
    if (!layer || windows->getFocusedLayer() != layer) return;
    WindowEntity* fallback = m_keyboardFocusFallback.get();
    if (fallback && fallback->isDestroyRequested()) fallback = nullptr;
    if (!fallback) {
        m_keyboardFocusFallback.reset();
        windows->focusPreviousLayer();
    } else if (WindowLayerEntity* fallbackLayer = fallback->getLayer()) {
        fallbackLayer->setWindowToTop(fallback, nullptr);
    }
}

void Console::update(float dt) {
    ControlEntity::update(dt);
    TextEntity* command = m_commandText.get();
    if (!command) return;
    const float width = command->updateBoundingBox().getWidth();
    for (TextEntity* follower : {m_cursor.get(), m_autocompletionText.get()}) {
        if (!follower) continue;
        follower->setX(width);
        follower->setWorldMatrixDirty(true);
        follower->setChanged(true);
    }
}

// ---- history file --------------------------------------------------------------------

void Console::loadHistory() {
    m_history.clear();
    m_historyIndex = 0;
    if (m_historyPath.empty()) return;
    // Only a regular file: a FIFO there would wait for a writer at start.
    std::string why;
    FILE* in = openRegularFile(m_historyPath, UINT64_MAX, why);
    if (!in) {
        if (fileExists(m_historyPath))
            Log::writeWarning("Console history '%s' is not read: %s.", m_historyPath.c_str(), why.c_str());
        return;
    }

    // Bounded read: the file is ours and small; anything huge was not
    // written by the console.
    std::string data(kMaxHistoryFileBytes, '\0');
    data.resize(std::fread(&data[0], 1, data.size(), in));
    const bool cut = std::fgetc(in) != EOF;
    std::fclose(in);
    if (cut) {
        // The last line read is incomplete.
        const std::size_t end = data.rfind('\n');
        data.resize(end == std::string::npos ? 0 : end + 1);
        Log::writeWarning("Console history '%s' is larger than %u bytes: the rest is ignored.",
                          m_historyPath.c_str(), static_cast<unsigned>(kMaxHistoryFileBytes));
    }

    // Lines up to each line break (a last line without one counts when it is
    // not empty); a CR before the break is from a file made with CR LF.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t end = data.find('\n', at);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }

    std::size_t index = 0;
    if (lines.empty() || !parseIndex(lines.front(), index)) {
        Log::writeWarning("Console history '%s' does not begin with a number: it is ignored.",
                          m_historyPath.c_str());
        return;
    }
    std::size_t skipped = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].size() > kMaxHistoryLineLength) {
            ++skipped;
            continue;
        }
        // An edited file may hold bytes that are no text; recalled as they
        // are, they would cut the command line's view.
        m_history.push_back(toValidUtf8(lines[i]));
    }
    if (skipped)
        Log::writeWarning("Console history '%s': %u overlong lines skipped.", m_historyPath.c_str(),
                          static_cast<unsigned>(skipped));
    // The console never keeps more; an edited file may hold more.
    if (m_history.size() > kMaxHistory)
        m_history.erase(m_history.begin(), m_history.end() - static_cast<long>(kMaxHistory));
    // An index beyond the entries read (an edited file) would let Up and
    // Down read outside the history.
    m_historyIndex = std::min(index, m_history.size());
}

void Console::saveHistory() {
    if (m_historyPath.empty()) return;
    std::string text = std::to_string(m_historyIndex) + "\n";
    for (const std::string& entry : m_history) text += entry + "\n";
    // Written aside and renamed: a crash mid-write keeps the old history.
    writeFileAtomically(m_historyPath, text);
}

} // namespace QeltEngine
