// The debug console on the real scene tree, driven through the input
// dispatcher's keys: typed lines and editing keys, completion, the history
// file across consoles, showing and hiding with the keyboard focus.
#include "support/TempFolder.h"

#include "foundation/Log.h"
#include "foundation/Singleton.h"
#include "foundation/Utf8Text.h"
#include "input/InputDispatcher.h"
#include "resources/FontManager.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "script/ScriptManager.h"
#include "ui/Console.h"
#include "ui/ConsoleCommand.h"
#include "ui/ConsoleCommandRegistry.h"
#include "ui/ControlsInputScene.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "ui/TextFieldEntity.h"
#include "ui/WindowManager.h"
#include "support/FakeFont.h"
#include "support/SceneInputTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <lua.hpp>

#include <algorithm>
#include <functional>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

const char* const kEngineCommands[] = {
    "debug_border_active", "log_responding_chain", "log_browse", "reload_context", "exit",
    "log_content_entity",  "log_textures_memory",  "simulate_touch", "hierarch", "show_debug_info"};

std::string joined(const std::vector<std::string>& list, const char* separator = "|") {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) text += (i ? separator : "") + list[i];
    return text;
}

class ConsoleTest : public test::SceneInputTest {
protected:
    void SetUp() override {
        SceneInputTest::SetUp();
        windows = WindowManager::getInstance();
        ConsoleCommandRegistry* commands = ConsoleCommandRegistry::getInstance();
        commands->clear();
        // The engine's commands in their start-up order, each recording its
        // runs as "name[params]".
        for (const char* name : kEngineCommands) {
            ConsoleCommand* command = commands->registerCommand(name);
            const std::string n = name;
            command->setAction(ConsoleCommand::ParamsAction(
                [this, n](const std::vector<std::string>& p) { ran.push_back(n + "[" + joined(p, ",") + "]"); }));
        }
    }
    void TearDown() override {
        releaseKeys();
        destroyConsole();
        ConsoleCommandRegistry::getInstance()->clear();
        SceneInputTest::TearDown();
    }

    Console* makeConsole(const std::string& folder, bool keys = true, const std::string& user = "tester") {
        Console::Settings settings;
        settings.storageFolder = folder;
        settings.keysEnabled = keys;
        settings.baseWorldSize = Vector2f(1024, 768);
        settings.userName = user;
        Console::configure(settings);
        Console* console = Console::getInstance();
        frame();
        return console;
    }
    // The console's layer goes, and the window and the console with it.
    void destroyConsole() {
        Console* console = Console::peekInstance();
        if (!console) return;
        WindowEntity* window = dynamic_cast<WindowEntity*>(console->getParent());
        if (window && window->getLayer()) window->getLayer()->destroy();
        else console->destroy();
        frame();
        ASSERT_EQ(Console::peekInstance(), nullptr);
    }

    void press(int key, int character = 0) {
        input->onKey(static_cast<QeltKey>(key), true, character);
        input->onKey(static_cast<QeltKey>(key), false, character);
    }
    void releaseKeys() {
        for (int key : {QELTK_CONTROL, QELTK_SHIFT, QELTK_ALT})
            if (input->isKeyPressed(key)) input->onKey(static_cast<QeltKey>(key), false, 0);
    }
    // Plain characters are typed with a key of their own code (letters by
    // their upper-case key); "{name}" presses a named key.
    void type(const std::string& script) {
        static const std::map<std::string, int> named = {
            {"enter", QELTK_ENTER}, {"tab", QELTK_TAB},   {"right", QELTK_RIGHT}, {"bs", QELTK_BACKSPACE},
            {"esc", QELTK_ESCAPE},  {"up", QELTK_UP},     {"down", QELTK_DOWN},   {"grave", QELTK_OEM_3},
        };
        for (std::size_t i = 0; i < script.size(); ++i) {
            if (script[i] == '{') {
                const std::size_t end = script.find('}', i);
                std::string name = script.substr(i + 1, end - i - 1);
                i = end;
                int modifier = 0;
                if (name.rfind("shift+", 0) == 0) modifier = QELTK_SHIFT;
                if (name.rfind("ctrl+", 0) == 0) modifier = QELTK_CONTROL;
                if (modifier) name = name.substr(name.find('+') + 1);
                if (modifier) input->onKey(static_cast<QeltKey>(modifier), true, 0);
                const int key = named.at(name);
                const int character = key == QELTK_OEM_3 ? (modifier == QELTK_SHIFT ? '~' : '`')
                                      : key == QELTK_ENTER || key == QELTK_TAB || key == QELTK_BACKSPACE ||
                                              key == QELTK_ESCAPE
                                          ? key
                                          : 0;
                press(key, character);
                if (modifier) input->onKey(static_cast<QeltKey>(modifier), false, 0);
                continue;
            }
            const char c = script[i];
            const int key = std::isalpha(static_cast<unsigned char>(c)) ? std::toupper(static_cast<unsigned char>(c))
                                                                        : static_cast<unsigned char>(c);
            press(key, c);
        }
    }

    WindowManager* windows = nullptr;
    std::vector<std::string> ran;
};

// What typed lines run, what the output then shows and what the history
// keeps. Every case starts from a fresh console, opened with the toggle key.
TEST_F(ConsoleTest, TypedLinesAndKeysRunCommandsAndFillTheHistory) {
    struct Case {
        const char* what;
        const char* keys;
        const char* ran;
        const char* history;
        const char* lastOutput;
    };
    const Case table[] = {
        {"names and the line are lowered", "Exit{enter}", "exit[]", "exit", "Welcome, tester"},
        {"parameters follow the name", "log_responding_chain TRUE{enter}", "log_responding_chain[true]",
         "log_responding_chain true", "Welcome, tester"},
        {"an unknown name is answered", "bogus 1{enter}", "", "bogus 1", "Unknown command bogus 1"},
        {"characters outside the set are ignored", "ex-i~t{enter}", "exit[]", "exit", "Welcome, tester"},
        {"backspace drops the last character", "exitt{bs}{enter}", "exit[]", "exit", "Welcome, tester"},
        {"escape clears; an empty line runs nothing", "exit{esc}{enter}", "", "", "Welcome, tester"},
        {"the same line twice is stored once", "exit{enter}exit{enter}hierarch{enter}",
         "exit[]|exit[]|hierarch[]", "exit|hierarch", "Welcome, tester"},
        {"a completion runs with Enter", "log_b{tab}{enter}", "log_browse[]", "log_browse", "Welcome, tester"},
        {"typing after a completion extends it", "log_r{right}2{enter}", "log_responding_chain[2]",
         "log_responding_chain 2", "Welcome, tester"},
        {"up walks back, down past the end clears", "exit{enter}hierarch{enter}{up}{up}{down}{down}{down}x{enter}",
         "exit[]|hierarch[]", "exit|hierarch|x", "Unknown command x"},
        {"up walks back to a line that runs again", "exit{enter}hierarch{enter}{up}{up}{up}{enter}",
         "exit[]|hierarch[]|exit[]", "exit|hierarch|exit", "Welcome, tester"},
        {"ctrl letters type nothing", "", "", "", "Welcome, tester"},
        {"shift+grave does not close the console", "{shift+grave}exit{enter}", "exit[]", "exit", "Welcome, tester"},
        {"grave closes it: keys then do nothing", "{grave}exit{enter}", "", "", "Welcome, tester"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        TempFolder storage;
        Console* console = makeConsole(storage.slash());
        type("{grave}");
        ASSERT_TRUE(console->isVisible());
        if (std::string(c.what) == "ctrl letters type nothing") {
            for (int ctrlLetter = 1; ctrlLetter <= 26; ++ctrlLetter) press(QELTK_A + ctrlLetter - 1, ctrlLetter);
            EXPECT_EQ(console->getCommandLine(), "");
        }
        ran.clear();
        type(c.keys);
        EXPECT_EQ(joined(ran), c.ran);
        EXPECT_EQ(joined(console->getHistory()), c.history);
        EXPECT_EQ(console->getHistoryIndex(), console->getHistory().size());
        EXPECT_EQ(console->getOutputLines().back(), c.lastOutput);
        // The command line is never echoed, and the view shows the empty prompt.
        EXPECT_EQ(console->getShownCommandText(), "/>");
        destroyConsole();
    }
}

TEST_F(ConsoleTest, TabCyclesTheCompletionsInTheirOrder) {
    TempFolder storage;
    Console* console = makeConsole(storage.slash());
    ConsoleCommand* spawn = console->registerCommand("spawn");
    for (const char* p : {"troll", "drake", "Dragon"}) spawn->addPossibleParam(p);
    type("{grave}");
    struct Case {
        const char* typed;
        std::vector<std::string> shown; // after each Tab
    };
    const Case table[] = {
        {"log", {"log_responding_chain ", "log_browse ", "log_content_entity ", "log_textures_memory ",
                 "log_responding_chain "}},
        // No name begins with "x": the names containing it, in registration order.
        {"x", {"reload_context ", "exit ", "log_textures_memory ", "reload_context "}},
        {"  SPAWN  DR", {"spawn Dragon ", "spawn drake ", "spawn Dragon "}},
        {"spawn g", {"spawn Dragon ", "spawn Dragon "}},
        {"nothing", {"nothing", "nothing"}},
        {"nothing at", {"nothing at"}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.typed);
        type("{esc}");
        type(c.typed);
        for (const std::string& shown : c.shown) {
            type("{tab}");
            EXPECT_EQ(console->getShownCommandText(), "/>" + shown);
        }
        // Tab never changes the typed line itself.
        EXPECT_EQ(console->getCommandLine(), c.typed);
    }
    // The list below the prompt shows every candidate.
    type("{esc}log_");
    EXPECT_EQ(console->getShownCompletionText(),
              "log_responding_chain \nlog_browse \nlog_content_entity \nlog_textures_memory ");
    type("{esc}");
    EXPECT_EQ(console->getShownCompletionText(), "");
}

TEST_F(ConsoleTest, TheHistoryOrdersCompletionsByUse) {
    TempFolder storage;
    TempFolder::write(storage.slash() + "console_history.txt",
                      "5\nlog_textures_memory\nlog_browse\nlog_browse 1\nexit\nlog_browse\n");
    Console* console = makeConsole(storage.slash());
    type("{grave}log");
    EXPECT_EQ(joined(console->collectCompletions()),
              "log_browse |log_textures_memory |log_responding_chain |log_content_entity ");
}

// Two consoles, one after the other, share the history through the file.
TEST_F(ConsoleTest, TheHistoryFileCarriesOverToTheNextConsole) {
    TempFolder storage;
    const std::string file = storage.slash() + "console_history.txt";
    Console* first = makeConsole(storage.slash());
    type("{grave}exit{enter}log_browse{enter}bogus{enter}");
    EXPECT_EQ(TempFolder::read(file), "3\nexit\nlog_browse\nbogus\n");
    // Written aside and renamed: nothing else is left in the folder.
    EXPECT_EQ(joined(TempFolder::entries(storage.path())), "console_history.txt");
    (void)first;
    destroyConsole();

    Console* second = makeConsole(storage.slash());
    EXPECT_EQ(joined(second->getHistory()), "exit|log_browse|bogus");
    EXPECT_EQ(second->getHistoryIndex(), 3u);
    ran.clear();
    type("{grave}{up}{up}{enter}");
    EXPECT_EQ(joined(ran), "log_browse[]");
    EXPECT_EQ(TempFolder::read(file), "4\nexit\nlog_browse\nbogus\nlog_browse\n");
    destroyConsole();

    // At most 100 entries: the 101st distinct line drops the oldest, and the
    // file has the index line and 100 entries.
    Console* third = makeConsole(storage.slash());
    for (int i = 0; i < 101; ++i) third->runCommand("line " + std::to_string(i));
    const std::string text = TempFolder::read(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 101);
    EXPECT_EQ(text.substr(0, text.find('\n', 4) + 1), "100\nline 1\n");
    EXPECT_EQ(third->getHistory().size(), 100u);
}

// Files the console did not write as it writes them are read safely.
TEST_F(ConsoleTest, BrokenHistoryFilesAreReadWithinBounds) {
    struct Case {
        const char* what;
        std::string content;
        std::string history;
        std::size_t index;
        bool warned;
    };
    const std::string manyLines = [] {
        std::string s = "3\n";
        for (int i = 0; i < 300000; ++i) s += "exit " + std::to_string(i) + "\n";
        return s;
    }();
    const std::string expectedTail = [] {
        // The read stops within the first MiB, at a line break; the last 100
        // whole lines read are kept.
        std::string s = "3\n";
        int last = -1;
        for (int i = 0; i < 300000; ++i) {
            const std::string line = "exit " + std::to_string(i) + "\n";
            if (s.size() + line.size() > Console::kMaxHistoryFileBytes) break;
            s += line;
            last = i;
        }
        std::string h;
        for (int i = last - 99; i <= last; ++i) h += (h.empty() ? "" : "|") + ("exit " + std::to_string(i));
        return h;
    }();
    const Case table[] = {
        {"CR LF line ends", "2\r\nexit\r\nlog_browse\r\n", "exit|log_browse", 2, false},
        {"no final line break", "1\nexit\nhierarch", "exit|hierarch", 1, false},
        {"empty lines are entries", "2\n\nexit\n", "|exit", 2, false},
        {"index beyond the entries is clamped", "7\nexit\n", "exit", 1, false},
        {"index line not a number", "abc\nexit\n", "", 0, true},
        {"index with trailing text", "12abc\nexit\n", "", 0, true},
        {"empty file", "", "", 0, true},
        {"megabytes of lines", manyLines, expectedTail, 3, true},
        {"one line of megabytes", "1\n" + std::string(3 << 20, 'x'), "", 0, true},
        {"an overlong line is skipped", "2\nexit\n" + std::string(5000, 'y') + "\nhierarch\n", "exit|hierarch", 2,
         true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        TempFolder storage;
        TempFolder::write(storage.slash() + "console_history.txt", c.content);
        LogBatch log;
        Console* console = makeConsole(storage.slash());
        const std::string rows = log.takeText();
        EXPECT_EQ(joined(console->getHistory()), c.history);
        EXPECT_EQ(console->getHistoryIndex(), c.index);
        EXPECT_EQ(rows.find("Console history") != std::string::npos, c.warned) << rows;
        // Up and Down stay inside the history: walking past either end and
        // back up gives the newest entry.
        std::string walk = "{grave}{up}{up}{up}";
        for (std::size_t i = 0; i <= Console::kMaxHistory; ++i) walk += "{down}";
        type(walk + "{up}");
        if (!console->getHistory().empty()) EXPECT_EQ(console->getCommandLine(), console->getHistory().back());
        else EXPECT_EQ(console->getCommandLine(), "");
        destroyConsole();
    }
    // A FIFO (which would wait for a writer at start) or a folder in place
    // of the file: not read, with a row.
    for (const bool fifo : {true, false}) {
        TempFolder storage;
        const std::string file = storage.slash() + "console_history.txt";
        if (fifo) ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        else std::filesystem::create_directories(file);
        LogBatch log;
        Console* console = makeConsole(storage.slash());
        EXPECT_TRUE(console->getHistory().empty());
        EXPECT_NE(log.takeText().find("is not read: it is not a regular file"), std::string::npos);
        destroyConsole();
    }
}

TEST_F(ConsoleTest, OutputKeepsTheLastFiftyLines) {
    Console* console = makeConsole("");
    EXPECT_EQ(joined(std::vector<std::string>(console->getOutputLines().begin(), console->getOutputLines().end())),
              "console version 1.0|Welcome, tester");
    for (int i = 0; i < 48; ++i) console->pushText("line " + std::to_string(i));
    EXPECT_EQ(console->getOutputLines().size(), 50u);
    EXPECT_EQ(console->getOutputLines().front(), "console version 1.0");
    console->pushText("line 48");
    EXPECT_EQ(console->getOutputLines().size(), 50u);
    EXPECT_EQ(console->getOutputLines().front(), "Welcome, tester");
    const std::string shown = console->getShownOutputText();
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "Welcome, tester");
    EXPECT_EQ(shown.substr(shown.rfind('\n') + 1), "line 48");
    destroyConsole();

    // A user name that cannot be read still gives a welcome line; without a
    // storage folder nothing is written anywhere.
    console = makeConsole("", true, "");
    EXPECT_EQ(console->getOutputLines().back(), "Welcome, unknown user");
    console->runCommand("exit");
    EXPECT_EQ(console->getHistoryPath(), "");
}

TEST_F(ConsoleTest, ScriptsRunOnlyRegisteredFunctionsAndTheConsoleGoesOn) {
    TempFolder storage;
    Console* console = makeConsole(storage.slash());
    ScriptManager* scripts = ScriptManager::getInstance();
    ASSERT_TRUE(scripts->doString(
        "got = ''\n"
        "hacked = false\n"
        "function greet(a, b) got = got .. '(' .. tostring(a) .. ',' .. tostring(b) .. ')' end\n"
        "function fails() error('broken on purpose') end\n"
        "assert(Console ~= nil)\n"
        "Console:registerCommand(' Greet '):setAction('greet')\n"
        "Console:registerCommand('missing'):setAction('noSuchFunction')\n"
        "Console:registerCommand('failing'):setAction('fails')\n"
        "assert(Console:registerCommand('GREET') == nil)\n"
        "assert(Console:getCommand('exit') ~= nil)\n",
        "console test"));
    // The engine's command and the script's are the one registry's.
    EXPECT_NE(console->getCommand("greet"), nullptr);

    LogBatch log;
    type("{grave}missing{enter}failing{enter}greet Alice BOB{enter}");
    const std::string rows = log.takeText();
    EXPECT_NE(rows.find("'noSuchFunction' is not a Lua function"), std::string::npos) << rows;
    EXPECT_NE(rows.find("broken on purpose"), std::string::npos) << rows;
    ASSERT_TRUE(scripts->doString("Console:runCommand('hacked = true')\n"
                                  "Console:runCommand('greet x y z w')\n"
                                  "Console:pushText('from a script')",
                                  "console test"));
    lua_State* L = scripts->getLuaState();
    lua_getglobal(L, "got");
    EXPECT_STREQ(lua_tostring(L, -1), "(alice,bob)");
    lua_getglobal(L, "hacked");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 2);
    EXPECT_EQ(joined(console->getHistory()), "missing|failing|greet alice bob|hacked = true|greet x y z w");
    const auto& out = console->getOutputLines();
    EXPECT_EQ(out[out.size() - 2], "Unknown command hacked = true");
    EXPECT_EQ(out.back(), "from a script");
    ASSERT_TRUE(scripts->doString("got = nil; hacked = nil; greet = nil; fails = nil", "console test"));
}

TEST_F(ConsoleTest, ShowingAndHidingMoveTheKeyboardFocus) {
    TempFolder storage;
    WindowLayerEntity* gameLayer = windows->createWindowLayer();
    WindowEntity* gameWindow = gameLayer->createWindow();
    Console* console = makeConsole(storage.slash());
    WindowEntity* consoleWindow = dynamic_cast<WindowEntity*>(console->getParent());
    ASSERT_NE(consoleWindow, nullptr);
    WindowLayerEntity* consoleLayer = consoleWindow->getLayer();
    ASSERT_NE(consoleLayer, nullptr);
    EXPECT_EQ(consoleLayer->getName(), "Console layer");
    EXPECT_FALSE(console->isVisible());

    // Hidden as the game's start-up leaves it: the focus goes back.
    console->hide();
    console->setOpacity(0.0f);
    console->setActive(false);
    frame();
    EXPECT_TRUE(console->isActive());
    EXPECT_NE(windows->getFocusedLayer(), consoleLayer);

    type("{grave}");
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->getOpacity(), 0.0f); // showing never raises the opacity
    EXPECT_EQ(windows->getFocusedLayer(), consoleLayer);
    EXPECT_EQ(consoleWindow->getFocusedControl(), console);

    // With a fallback window, hiding brings it back on top of its layer.
    console->setKeyboardFocusFallback(gameWindow);
    type("{grave}");
    EXPECT_FALSE(console->isVisible());
    EXPECT_EQ(windows->getFocusedLayer(), gameLayer);
    EXPECT_EQ(gameLayer->getTopWindow(), gameWindow);

    // A destroyed fallback is forgotten, never used.
    type("{grave}");
    gameWindow->destroy();
    frame();
    type("{grave}");
    EXPECT_FALSE(console->isVisible());
    EXPECT_EQ(console->getKeyboardFocusFallback(), nullptr);
    EXPECT_NE(windows->getFocusedLayer(), consoleLayer);
    gameLayer->destroy();
}

// Start-up makes the console first, then the game's first screen makes its
// own layer (which takes the keys), then hides the console: the game's layer
// keeps them.
TEST_F(ConsoleTest, HidingAConsoleThatDoesNotHoldTheKeysLeavesThemWhereTheyAre) {
    TempFolder storage;
    Console* console = makeConsole(storage.slash());
    WindowLayerEntity* gameLayer = windows->createWindowLayer();
    WindowEntity* gameWindow = gameLayer->createWindow();
    ASSERT_EQ(windows->getFocusedLayer(), gameLayer);

    console->hide();
    console->setActive(false);
    frame();
    EXPECT_EQ(windows->getFocusedLayer(), gameLayer);
    EXPECT_EQ(gameLayer->getTopWindow(), gameWindow);

    // Shown and hidden again by its key, it still hands them back.
    type("{grave}");
    EXPECT_NE(windows->getFocusedLayer(), gameLayer);
    type("{grave}");
    EXPECT_EQ(windows->getFocusedLayer(), gameLayer);
    gameLayer->destroy();
}

TEST_F(ConsoleTest, CtrlUpAndDownMoveThePanelWithinTheWorldHeight) {
    Console* console = makeConsole("");
    SpriteEntity* panel = console->getBackground();
    ASSERT_NE(panel, nullptr);
    EXPECT_FLOAT_EQ(panel->getY(), 135.0f - 768.0f);
    type("{ctrl+down}");
    EXPECT_FLOAT_EQ(panel->getY(), 135.0f - 768.0f + 5.0f);
    for (int i = 0; i < 200; ++i) type("{ctrl+down}");
    EXPECT_FLOAT_EQ(panel->getY(), 0.0f);
    for (int i = 0; i < 200; ++i) type("{ctrl+up}");
    EXPECT_FLOAT_EQ(panel->getY(), -768.0f);
    // Without modifiers the arrows only edit (and only while shown).
    type("{down}");
    EXPECT_FLOAT_EQ(panel->getY(), -768.0f);
}

// The game entity's children are cleared, and the console's layer with
// them: the toggle key alone makes the console again and opens it, with no
// script reaching "Console" first; other keys make none, and with the keys
// off the toggle key makes none either.
TEST_F(ConsoleTest, TheToggleKeyOpensANewConsoleAfterTheGameEntityIsCleared) {
    for (const bool keys : {true, false}) {
        SCOPED_TRACE(keys ? "keys on" : "keys off");
        TempFolder storage;
        makeConsole(storage.slash(), keys);
        m->getGame()->destroyChilds();
        frame();
        ASSERT_EQ(Console::peekInstance(), nullptr);
        type("ab{enter}");
        EXPECT_EQ(Console::peekInstance(), nullptr);
        type("{grave}");
        Console* console = Console::peekInstance();
        if (!keys) {
            EXPECT_EQ(console, nullptr);
            continue;
        }
        ASSERT_NE(console, nullptr);
        EXPECT_TRUE(console->isVisible());
        EXPECT_TRUE(console->holdsKeyboardFocus());
        ran.clear();
        type("exit{enter}{grave}");
        EXPECT_EQ(joined(ran), "exit[]");
        EXPECT_FALSE(console->isVisible());
        destroyConsole();
    }
}

TEST_F(ConsoleTest, WithKeysDisabledOnlyScriptsReachTheConsole) {
    Console* console = makeConsole("", false);
    type("{grave}exit{enter}");
    EXPECT_FALSE(console->isVisible());
    EXPECT_TRUE(ran.empty());
    type("{ctrl+down}");
    EXPECT_FLOAT_EQ(console->getBackground()->getY(), 135.0f - 768.0f);
    console->setActive(true);
    EXPECT_TRUE(console->isVisible());
    console->runCommand("Exit");
    EXPECT_EQ(joined(ran), "exit[]");
}

// Bytes that are not UTF-8 reach the console from scripts, typed lines run
// again from the history and an edited history file. Each way in, the line
// is repaired, so the output (one text of all lines) is still drawn whole:
// its layout has every line, the later ones included.
TEST_F(ConsoleTest, LinesWithBytesThatAreNoTextHideNoLaterLine) {
    const std::string bad = "bad \xFF\xFE line \xE2\x82";
    struct Case {
        const char* what;
        std::string historyFile;
        std::function<void(Console*)> enter;
    };
    const Case table[] = {
        {"pushText", "", [&](Console* c) { c->pushText(bad); }},
        {"runCommand", "", [&](Console* c) { c->runCommand(bad); }},
        {"a history line recalled and run", "",
         [&](Console* c) {
             c->runCommand(bad);
             type("{up}{enter}");
         }},
        {"the history file", "1\n" + bad + "\n", [&](Console*) { type("{up}{enter}"); }},
        {"a cut sequence at the end", "", [&](Console* c) { c->pushText("end \xF0\x9F\x98"); }},
        {"an overlong form and a surrogate", "", [&](Console* c) { c->pushText("\xC0\xAF and \xED\xA0\x80"); }},
    };
    RefPtr<Font> font(new QeltTest::FakeFont(1.0f));
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        TempFolder storage;
        if (!c.historyFile.empty()) TempFolder::write(storage.slash() + "console_history.txt", c.historyFile);
        Console* console = makeConsole(storage.slash());
        type("{grave}");
        c.enter(console);
        console->pushText("the later line");
        for (const std::string& entry : console->getHistory()) EXPECT_TRUE(isValidUtf8(entry)) << entry;
        EXPECT_TRUE(isValidUtf8(console->getCommandLine()));
        EXPECT_TRUE(isValidUtf8(console->getShownCommandText()));

        const std::string shown = console->getShownOutputText();
        EXPECT_TRUE(isValidUtf8(shown));
        EXPECT_EQ(shown.substr(shown.rfind('\n') + 1), "the later line");
        auto* output = dynamic_cast<TextEntity*>(console->getBackground()->getEntityNamed("output"));
        ASSERT_NE(output, nullptr);
        LogBatch rows;
        output->setFont(font.get());
        output->recalculateMesh();
        EXPECT_EQ(output->getLayout().getLines().size(), console->getOutputLines().size());
        EXPECT_EQ(rows.takeText().find("Invalid utf-8"), std::string::npos);
        destroyConsole();
    }
}

// Keys go along the keyboard-focus chain only: a field that holds the focus
// while the console is open gets them, and the command line does not.
TEST_F(ConsoleTest, KeysReachOnlyTheControlHoldingTheFocus) {
    RefPtr<Font> font(new QeltTest::FakeFont(1.0f));
    auto makeField = [&](WindowEntity* window) {
        TextFieldEntity* field = new TextFieldEntity();
        field->getTextView()->setFont(font.get());
        field->attachTo(window);
        window->registerControl(field);
        return field;
    };
    int finished = 0;
    WindowLayerEntity* gameLayer = windows->createWindowLayer();
    WindowEntity* gameWindow = gameLayer->createWindow();
    TextFieldEntity* gameField = makeField(gameWindow);
    gameField->onEditingFinished.connect([&finished](bool, const std::string&) { ++finished; });
    Console* console = makeConsole("");
    console->setActive(false);

    // A field clicked while the console is open takes the keys; closing the
    // console leaves them there (not on the hidden console's layer).
    type("{grave}");
    EXPECT_TRUE(console->holdsKeyboardFocus());
    type("lo");
    gameWindow->switchControlFocus(gameField, nullptr); // as a click on it does
    EXPECT_FALSE(console->holdsKeyboardFocus());
    gameField->setText("");
    finished = 0;
    type("ab{enter}");
    EXPECT_EQ(gameField->getText(), "ab");
    EXPECT_EQ(console->getCommandLine(), "lo");
    EXPECT_EQ(finished, 1); // Enter finished the field once and ran no line
    EXPECT_TRUE(ran.empty());
    type("{grave}");
    EXPECT_FALSE(console->isVisible());
    EXPECT_EQ(windows->getFocusedLayer(), gameLayer);
    type("c"); // Enter left the cursor at the start
    EXPECT_EQ(gameField->getText(), "cab");

    // Opened from the game field and closed again: the focus goes back there
    // (gained without a pointer, so the field selects its text, as on Tab).
    type("{grave}x{grave}");
    EXPECT_EQ(windows->getFocusedLayer(), gameLayer);
    EXPECT_EQ(gameWindow->getFocusedControl(), gameField);
    EXPECT_EQ(console->getCommandLine(), "");
    type("d");
    EXPECT_EQ(gameField->getText(), "d");

    // The console open over a modal dialog: the dialog's field holds the
    // keyboard, Enter finishes it and runs nothing.
    WindowEntity* dialog = windows->createWindow();
    TextFieldEntity* dialogField = makeField(dialog);
    dialog->switchControlFocus(dialogField, nullptr);
    dialogField->setText("");
    type("{grave}");
    EXPECT_TRUE(console->isVisible());
    type("exit{enter}");
    EXPECT_EQ(dialogField->getText(), "exit");
    EXPECT_EQ(console->getCommandLine(), "");
    EXPECT_TRUE(ran.empty());
    type("{grave}");
    dialog->destroy();
    frame();
    gameLayer->destroy();
}

TEST_F(ConsoleTest, CommandNamesWithBlanksAreRefused) {
    Console* console = makeConsole("");
    LogBatch rows;
    EXPECT_EQ(console->registerCommand("my cmd"), nullptr);
    EXPECT_EQ(console->registerCommand("tab\tname"), nullptr);
    const std::string text = rows.takeText();
    EXPECT_NE(text.find("Console command 'my cmd' not registered"), std::string::npos) << text;
    // Blanks around a name are trimmed, as before.
    EXPECT_NE(console->registerCommand("  mine  "), nullptr);
    EXPECT_NE(console->getCommand("mine"), nullptr);
}


// At exit the managers go one by one, and a manager that is gone answers
// null: the console and its texts keep working on what is left, without
// making any manager again. Run in a child process: the teardown, once
// begun, is for the rest of the process.
TEST_F(ConsoleTest, ManagersGoneAtExitLeaveTheConsoleAndItsTextsWhole) {
    EXPECT_EXIT(
        {
            Console* console = makeConsole("");
            TextEntity* command = console->getCommandTextView();
            Font* font = command->getFont();
            const float size = command->getFontSize();
            SingletonTeardown::begin();
            ConsoleCommandRegistry::destroyInstance();
            FontManager::getInstance();
            FontManager::destroyInstance();
            LogBatch rows;
            console->runCommand("exit");
            const bool runsNothing = ran.empty() && console->getOutputLines().back() == "Welcome, tester";
            const bool noCommands = !console->registerCommand("mine") && !console->getCommand("exit");
            type("ex{tab}");
            const bool noCompletion = console->getShownCompletionText().empty();
            console->pushText("still here");
            const bool output = console->getOutputLines().back() == "still here";
            command->setFontStyle("caption");
            const bool lookKept = command->getFont() == font && command->getFontSize() == size;
            // Once the window manager is gone too, no console is made again.
            destroyConsole();
            WindowManager::destroyInstance();
            const bool noConsole = Console::getInstance() == nullptr;
            std::fprintf(stderr, "[%d%d%d%d%d%d][%s]", runsNothing, noCommands, noCompletion, output, lookKept,
                         noConsole, rows.takeText().c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[111111\\]\\[.*ConsoleCommandRegistry: refused.*FontManager: refused.*WindowManager: refused");
}

} // namespace
} // namespace QeltEngine
