/*
 * Tests the console command registry and its commands: how names are normalised and kept unique,
 * the ordered set of possible params, what a typed line runs, and how a missing or failing Lua
 * function is logged. It also covers reaching commands from Lua through checked handles. The
 * fixture sends registry output into a string and defines the Lua globals record, which appends
 * its arguments to the global calls, and fails, which raises an error. addRecordingCommand binds a
 * Lua function and all three engine action kinds, each appending to ran. One runCommand then shows
 * both what Lua received and which engine actions ran, in order.
 */
#include "foundation/Log.h"
#include "support/LuaTestSupport.h"
#include "foundation/LuaCheckedPtr.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptManager.h"
#include "ui/ConsoleCommand.h"
#include "ui/ConsoleCommandRegistry.h"

#include <lua.hpp>
#include <luabind/luabind.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QeltEngine {
namespace test {
namespace {

// The returned bool is what doString reports, and the tests use it as pass or fail for the Lua
// source.
bool runLua(const std::string& source) {
    return ScriptManager::getInstance()->doString(source, "console test");
}

std::string luaGlobal(const char* name) { return QeltEngine::test::luaGlobalText(name); }

// Comma-joins the list with no separator before the first item; an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& s : list) text += (text.empty() ? "" : ",") + s;
    return text;
}

class ConsoleCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry()->clear();
        // Each output line gets a trailing newline, which is why the unknown-command cases expect
        // "\n" at the end.
        registry()->setOutput([this](const std::string& text) { output += text + "\n"; });
        ASSERT_TRUE(runLua("calls = ''\n"
                           "function record(...)\n"
                           "  calls = calls .. '(' .. table.concat({...}, ',') .. ')'\n"
                           "end\n"
                           "function fails() error('broken on purpose') end"));
    }
    void TearDown() override {
        registry()->clear();
        registry()->setOutput(nullptr);
        // Dropping the globals and collecting garbage releases Lua-held objects such as the cmd
        // handle before the next test.
        runLua("calls = nil; cmd = nil; collectgarbage()");
    }
    static ConsoleCommandRegistry* registry() { return ConsoleCommandRegistry::getInstance(); }

    // A command with a Lua function and every engine action, each recording
    // what it got.
    ConsoleCommand* addRecordingCommand(const std::string& name, const std::string& luaFunction) {
        // The typed wrappers select the Action, BoolAction and ParamsAction overloads of
        // setAction. The plain string call sets the Lua function name.
        ConsoleCommand* command = registry()->registerCommand(name);
        EXPECT_NE(command, nullptr);
        command->setAction(luaFunction);
        command->setAction(ConsoleCommand::Action([this] { ran += "action;"; }));
        command->setAction(ConsoleCommand::BoolAction(
            [this](bool on) { ran += on ? "flag true;" : "flag false;"; }));
        command->setAction(ConsoleCommand::ParamsAction(
            [this](const std::vector<std::string>& p) { ran += "params[" + joined(p) + "];"; }));
        return command;
    }

    std::string output;
    std::string ran;
};

TEST_F(ConsoleCommandTest, NamesAreTrimmedLoweredAndUnique) {
    ConsoleCommand* spawn = registry()->registerCommand(" \tSpawn \n");
    ASSERT_NE(spawn, nullptr);
    EXPECT_EQ(spawn->getName(), "spawn");
    EXPECT_EQ(registry()->getCommand("SPAWN"), spawn);
    EXPECT_EQ(registry()->getCommand(" spawn "), spawn);
    // Registration normalises the name the same way lookup does, so case or spacing variants of
    // "spawn" are refused as duplicates. Names that are empty after trimming are refused too.
    EXPECT_EQ(registry()->registerCommand("spawn"), nullptr);
    EXPECT_EQ(registry()->registerCommand("SPAWN"), nullptr);
    EXPECT_EQ(registry()->registerCommand(""), nullptr);
    EXPECT_EQ(registry()->registerCommand(" \t\r\n"), nullptr);
    EXPECT_EQ(registry()->getCommand(""), nullptr);
    EXPECT_EQ(registry()->getCommand("spaw"), nullptr);
    ASSERT_EQ(registry()->getCommands().size(), 1u);
}

TEST_F(ConsoleCommandTest, PossibleParamsAreAnOrderedSetStoredUnchanged) {
    ConsoleCommand* command = registry()->registerCommand("level");
    command->addPossibleParam("b");
    command->addPossibleParam(" A ");
    command->addPossibleParam("b");
    command->addPossibleParam("a");
    // Params are stored as given, so " A " keeps its spaces and case. They are ordered as a sorted
    // set: " A " comes first because a space sorts below letters, and the repeated "b" adds
    // nothing.
    EXPECT_EQ(joined({command->getPossibleParams().begin(), command->getPossibleParams().end()}),
              " A ,a,b");
    EXPECT_FALSE(command->removePossibleParam("never added"));
    // The removal result says whether the param was present, so a second removal of "b" returns
    // false.
    EXPECT_TRUE(command->removePossibleParam("b"));
    EXPECT_FALSE(command->removePossibleParam("b"));
}

// What a typed line runs: the Lua function gets at most three lower-cased
// strings; the engine actions run after it, in their fixed order.
TEST_F(ConsoleCommandTest, LinesRunWhatIsRegistered) {
    addRecordingCommand("spawn", "record");
    struct Case {
        const char* line;
        const char* luaCalls;
        const char* engineActions;
        const char* output;
    };
    // BoolAction gets true only when the first parameter is "true". For example, "1" and "false
    // true" both give false. The parameters arrive lower-cased, after splitting on runs of spaces
    // and tabs.
    const Case cases[] = {
        {"spawn", "()", "action;flag false;params[];", ""},
        {"spawn true", "(true)", "action;flag true;params[true];", ""},
        {"  SPAWN TRUE ", "(true)", "action;flag true;params[true];", ""},
        {"spawn 1", "(1)", "action;flag false;params[1];", ""},
        {"spawn false true", "(false,true)", "action;flag false;params[false,true];", ""},
        {"spawn\tA  b \t C", "(a,b,c)", "action;flag false;params[a,b,c];", ""},
        // A fourth parameter keeps the Lua function out; the actions still run.
        {"spawn a b c d", "", "action;flag false;params[a,b,c,d];", ""},
        // Typed text is a string argument, never Lua source.
        {"spawn os.exit(1)", "(os.exit(1))", "action;flag false;params[os.exit(1)];", ""},
        {"spawner", "", "", "Unknown command spawner\n"},
        {"nothing here", "", "", "Unknown command nothing here\n"},
        {"   ", "", "", "Unknown command \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Calls, ran and output are reset for each row, so each row is checked on its own.
        ASSERT_TRUE(runLua("calls = ''"));
        ran.clear();
        output.clear();
        registry()->runCommand(c.line);
        EXPECT_EQ(luaGlobal("calls"), c.luaCalls);
        EXPECT_EQ(ran, c.engineActions);
        EXPECT_EQ(output, c.output);
    }
}

TEST_F(ConsoleCommandTest, MissingOrFailingLuaFunctionIsLoggedAndTheConsoleGoesOn) {
    struct Case {
        const char* function;
        const char* row;
    };
    // Names that are not function globals are looked up and reported, never executed as source.
    // This includes a string global and text that looks like a call.
    const Case cases[] = {
        {"noSuchFunction", "'noSuchFunction' is not a Lua function"},
        {"calls", "'calls' is not a Lua function"},                   // a string global
        {"record('x')", "'record('x')' is not a Lua function"},       // never run as source
        {"fails", "broken on purpose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        registry()->clear();
        addRecordingCommand("broken", c.function);
        // A second, working command checks that the failure left both Lua and the registry usable.
        addRecordingCommand("fine", "record");
        ASSERT_TRUE(runLua("calls = ''"));
        ran.clear();
        LogBatch log;
        registry()->runCommand("broken x");
        const std::string rows = log.takeText();
        EXPECT_NE(rows.find("Lua error"), std::string::npos) << rows;
        EXPECT_NE(rows.find(c.row), std::string::npos) << rows;
        // The engine actions still run after the Lua part fails, with the parameter x.
        EXPECT_EQ(ran, "action;flag false;params[x];");
        EXPECT_EQ(luaGlobal("calls"), "");

        ran.clear();
        registry()->runCommand("fine y");
        EXPECT_EQ(luaGlobal("calls"), "(y)");
        EXPECT_EQ(ran, "action;flag false;params[y];");
    }
    lua_State* L = ScriptManager::getInstance()->getLuaState();
    // An empty stack after all cases shows that each failed lookup or call left nothing pushed.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ConsoleCommandTest, CommandWithoutActionsDoesNothing) {
    registry()->registerCommand("idle");
    LogBatch log;
    registry()->runCommand("idle true");
    EXPECT_EQ(output, "");
    EXPECT_EQ(log.takeText(), "");
}

TEST_F(ConsoleCommandTest, ScriptsSetTheFunctionAndParamsThroughCheckedHandles) {
    ConsoleCommand* command = registry()->registerCommand("greet");
    lua_State* L = ScriptManager::getInstance()->getLuaState();
    // The global holds a LuaCheckedPtr rather than the raw pointer, and the end of this test
    // depends on that.
    luabind::globals(L)["cmd"] = LuaCheckedPtr<ConsoleCommand>(command);
    ASSERT_TRUE(runLua("cmd:setAction('record')\n"
                       "cmd:addPossibleParam('World')\n"
                       "removedMissing = cmd:removePossibleParam('nope')\n"
                       "removedWorld = cmd:removePossibleParam('World')\n"
                       "cmd:addPossibleParam('Moon')"));
    EXPECT_EQ(command->getLuaFunction(), "record");
    EXPECT_EQ(luaGlobal("removedMissing"), "false");
    EXPECT_EQ(luaGlobal("removedWorld"), "true");
    EXPECT_EQ(command->getPossibleParams().count("Moon"), 1u);
    // The line is lowered before the call, so "Moon" reaches record as "moon" even though the
    // param was added as "Moon".
    registry()->runCommand("GREET Moon");
    EXPECT_EQ(luaGlobal("calls"), "(moon)");

    // Once the command is gone, the script's handle refuses to reach it.
    registry()->clear();
    LogBatch log;
    // runLua returns false because the handle raises a Lua error once the registry has deleted the
    // command.
    EXPECT_FALSE(runLua("cmd:setAction('record')"));
    EXPECT_NE(log.takeText().find("Accessing deleted object"), std::string::npos);
}

TEST(ConsoleCommandLine, SplitsAtRunsOfSpacesAndTabs) {
    // splitLine yields no empty pieces between runs of blanks, and an empty line gives an empty
    // list. normalizeName trims outer whitespace and lowers the text but keeps the inner space.
    EXPECT_EQ(joined(ConsoleCommandRegistry::splitLine("a  b\t\tc")), "a,b,c");
    EXPECT_EQ(joined(ConsoleCommandRegistry::splitLine("")), "");
    EXPECT_EQ(ConsoleCommandRegistry::normalizeName(" \tMiXeD Case\r\n"), "mixed case");
}

} // namespace
} // namespace test
} // namespace QeltEngine
