#pragma once
#include "foundation/Notification.h"
#include "foundation/Vector2.h"
#include "scene/WatchedPtr.h"
#include "ui/ControlEntity.h"
#include "ui/Hotkey.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class ConsoleCommand;
class SpriteEntity;
class TextEntity;
class WindowEntity;

// The in-game debug command line: a half-transparent panel at the top of the
// screen with the prompt, the last output lines above it and the completion
// candidates below it. It runs only registered commands (the one command
// registry, ConsoleCommandRegistry), keeps the executed lines in a history
// file and orders completions by how often the history used them. One per
// process, living in a window of a window layer of its own.
class Console : public ControlEntity {
public:
    // What the console takes from the application when it is created.
    struct Settings {
        // The storage folder (ending in "/"); the history is
        // "console_history.txt" in it. Empty: the history lives in memory only.
        std::string storageFolder;
        // Keys toggle and edit the console only when set; scripts can always
        // show it, push text and run commands.
        bool keysEnabled = false;
        // The base world: the panel's size and the range it can be moved in.
        Vector2f baseWorldSize = Vector2f(1024.0f, 768.0f);
        // The system's name of the user, for the welcome line (empty: unknown).
        std::string userName;
    };

    static constexpr std::size_t kMaxHistory = 100;
    static constexpr std::size_t kMaxOutputLines = 50;
    // A history file line longer than this is not a command anyone typed: it
    // is skipped when the file is read.
    static constexpr std::size_t kMaxHistoryLineLength = 4096;
    // Reading stops after this many bytes of the history file.
    static constexpr std::size_t kMaxHistoryFileBytes = 1 << 20;
    static const char* const kHistoryFileName;
    static const char* const kPrompt;

    // Settings used by the next creation (the application installs them
    // before its first getInstance).
    static void configure(const Settings& settings);
    // Creates the console on first use (again if it was destroyed): its layer
    // "Console layer", a window in it and the console in that window. Null
    // at exit, once the window manager or the scene is gone.
    static Console* getInstance();
    // The console if it exists, without creating it.
    static Console* peekInstance();
    // What the scripts' "Console" reaches once its console is gone (it is
    // destroyed with the game entity's children): the console, made again
    // on this first use. Null while the scene or the scripts shut down.
    static Console* luaSuccessor();

    ~Console() override;

    // Appends an output line; only the last kMaxOutputLines are kept.
    void pushText(const std::string& text);
    // Runs a line as if typed: lowered and trimmed, stored in the history
    // (file rewritten), split into a command name and parameters and
    // executed; "Unknown command " + the line when no command has that name.
    void runCommand(const std::string& text);
    // The command registry (the same one engine code registers with).
    ConsoleCommand* registerCommand(const std::string& name);
    ConsoleCommand* getCommand(const std::string& name) const;
    // The window brought back to the top of its layer when the console hides
    // (null clears it). A destroyed window is forgotten.
    void setKeyboardFocusFallback(WindowEntity* window);
    WindowEntity* getKeyboardFocusFallback() const { return m_keyboardFocusFallback.get(); }

    // Shows or hides the console and hands the keyboard focus over; the
    // entity's own active flag is not changed.
    void setActive(bool show) override;
    // Keeps the cursor and the completion list at the end of the typed text.
    void update(float dt) override;

    // The dispatcher's key signal (only with keysEnabled): the console's own
    // key handling, then the toggle key and the editing keys.
    void onRawKey(QeltKey key, int pressCount, int character);
    // The editing keys (not the control's key slot, which stays in use).
    using ControlEntity::onKey;
    void onKey(int key, int character);

    // True while the keyboard-focus chain ends in the console: no modal
    // window up, its layer focused, its window on top and the console that
    // window's focused control. Only then do keys edit the command line.
    bool holdsKeyboardFocus() const;

    // The completion candidates of the current command line, each followed
    // by a space.
    std::vector<std::string> collectCompletions() const;

    const std::vector<std::string>& getHistory() const { return m_history; }
    std::size_t getHistoryIndex() const { return m_historyIndex; }
    const std::string& getHistoryPath() const { return m_historyPath; }
    const std::deque<std::string>& getOutputLines() const { return m_outputLines; }
    const std::string& getCommandLine() const { return m_commandLine; }
    const std::string& getCompletion() const { return m_completion; }
    // The view's texts (empty when a view was destroyed).
    std::string getShownCommandText() const;
    std::string getShownOutputText() const;
    std::string getShownCompletionText() const;
    SpriteEntity* getBackground() const { return m_background.get(); }
    TextEntity* getCommandTextView() const { return m_commandText.get(); }
    TextEntity* getCursorView() const { return m_cursor.get(); }

    static void registerLua(lua_State* L);

private:
    explicit Console(const Settings& settings);
    // The console, made (focusing its layer only with takeFocus) when there
    // is none or it is being destroyed.
    static Console* instance(bool takeFocus);
    // Made again while the game runs (the keyboard focus stays where it
    // is); null while the scene, the windows or the scripts shut down.
    static Console* madeAgain();
    // One listener of the dispatcher's keys for every console there will
    // be: it outlives each, so the toggle key still works once the console
    // went with the game entity's children (it makes the next one).
    static void listenToKeys();
    static void onDispatcherKey(QeltKey key, int pressCount, int character);

    void buildLook();
    void setCommandLine(const std::string& text);
    void showCommand();
    void updateAutocompletion();
    void chooseNextCompletion();
    void onMoveHotkey(const Hotkey& hotkey);
    void loadHistory();
    void saveHistory();
    WindowEntity* getConsoleWindow() const;

    WatchedPtr<SpriteEntity> m_background;
    WatchedPtr<TextEntity> m_commandText;
    WatchedPtr<TextEntity> m_cursor;
    WatchedPtr<TextEntity> m_outputText;
    WatchedPtr<TextEntity> m_autocompletionText;
    std::vector<std::string> m_history;
    std::size_t m_historyIndex = 0;
    std::deque<std::string> m_outputLines;
    std::string m_commandLine;
    std::string m_completion;
    std::string m_historyPath;
    WatchedPtr<WindowEntity> m_keyboardFocusFallback;
    Vector2f m_baseWorldSize;
    bool m_keysEnabled = false;
};

} // namespace QeltEngine
