// Coroutines: plain Lua coroutine code runs as under Lua 5.2's own library,
// and a script running in a coroutine calls the engine as the main script
// does: a handler its call fires fails, exits or yields as it would there.
#include "input/InputDispatcher.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "support/LuaTestSupport.h"
#include "support/TempFolder.h"

#include <lua.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace QeltEngine;
using QeltEngine::test::countIn;
using QeltEngine::test::LogCapture;
using QeltEngine::test::luaGlobalText;
using QeltEngine::test::luaState;
using QeltEngine::test::runLua;

namespace {

// Runs a chunk named "snippet" that returns one string, on L; its result,
// or "error: <message>".
std::string runSnippet(lua_State* L, const std::string& source) {
    const int top = lua_gettop(L);
    std::string text;
    if (luaL_loadbuffer(L, source.data(), source.size(), "snippet") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
        text = std::string("error: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1));
    else
        text = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
    lua_settop(L, top);
    return text;
}

class Coroutines : public ::testing::Test {
protected:
    void SetUp() override {
        InputDispatcher::setScene(EntityManager::getInstance());
        L = luaState();
        top = lua_gettop(L);
        // `failing` fails with the value of the global `failure`; `counter`
        // counts its renames.
        ASSERT_TRUE(runLua(R"(
            failure = {}
            failing = CreateEntity(); failing:attachTo(getGameRoot())
            failing.onRename:add(function() error(failure) end)
            renames = 0
            counter = CreateEntity(); counter:attachTo(getGameRoot())
            counter.onRename:add(function() renames = renames + 1 end)
        )"));
    }
    void TearDown() override {
        runLua("getGameRoot():destroyChilds(); failing = nil; counter = nil");
        InputDispatcher::getInstance()->onGameUpdate(0.1f);
        runLua("collectgarbage()");
        EXPECT_EQ(top, lua_gettop(L));
    }

    lua_State* L = nullptr;
    int top = 0;
};

} // namespace

// The same snippets give the same text in the engine's state and in a state
// with nothing but Lua's own libraries: results, statuses, errors with their
// positions, wrap's prefix, the refusals and their messages.
TEST(CoroutinesAsInLua, PlainCoroutineCodeRunsAsUnderLuasOwnLibrary) {
    // Values as text; a thread or table by its type only (addresses differ).
    const std::string show = R"(
        local function show(...)
            local t = {}
            for i = 1, select('#', ...) do
                local v = select(i, ...)
                local kind = type(v)
                t[i] = (kind == 'thread' or kind == 'table' or kind == 'function') and kind or tostring(v)
            end
            return table.concat(t, ', ')
        end
    )";
    const std::vector<std::string> snippets = {
        // results, yields and statuses
        R"(local co = coroutine.create(function(a, b)
               local c, d = coroutine.yield(a + b, 'y')
               return c * 2, d, 'done'
           end)
           local out = {coroutine.status(co)}
           out[#out + 1] = show(coroutine.resume(co, 1, 2))
           out[#out + 1] = coroutine.status(co)
           out[#out + 1] = show(coroutine.resume(co, 5, nil))
           out[#out + 1] = coroutine.status(co)
           out[#out + 1] = show(coroutine.resume(co))
           out[#out + 1] = show(coroutine.resume(co, 1))
           return table.concat(out, ' / '))",
        // errors: positions, levels, values of other types
        R"(local out = {}
           for _, f in ipairs({
               function() error('boom') end,
               function() error('level two', 2) end,
               function() error('no position', 0) end,
               function() error({}) end,
               function() error(42) end,
               function() error() end,
               function() local x = nil; return x.field end,
           }) do
               local co = coroutine.create(f)
               out[#out + 1] = show(coroutine.resume(co)) .. ' ' .. coroutine.status(co)
               out[#out + 1] = show(pcall(coroutine.wrap(f)))
               out[#out + 1] = show(pcall(function() return coroutine.wrap(f)() end))
           end
           return table.concat(out, ' / '))",
        // a dead coroutine, through resume and through wrap
        R"(local co = coroutine.create(function() return 1 end)
           local f = coroutine.wrap(function() return 2 end)
           return show(coroutine.resume(co)) .. ' / ' .. show(coroutine.resume(co)) .. ' / ' ..
                  show(f()) .. ' / ' .. show(pcall(function() return f() end)))",
        // running, status seen from inside, a resume of a running or normal
        // coroutine, isyieldable (not in 5.2)
        R"(local out = {show(coroutine.running()), show(coroutine.isyieldable)}
           local outer
           outer = coroutine.create(function()
               out[#out + 1] = show(coroutine.running())
               out[#out + 1] = coroutine.status(outer)
               out[#out + 1] = show(coroutine.resume(outer))
               local inner = coroutine.create(function()
                   out[#out + 1] = coroutine.status(outer)
                   out[#out + 1] = show(coroutine.resume(outer))
               end)
               local r = show(coroutine.resume(inner))
               out[#out + 1] = r
           end)
           local r = show(coroutine.resume(outer))
           out[#out + 1] = r
           return table.concat(out, ' / '))",
        // wrong arguments, called directly and through pcall
        R"(local out = {}
           out[#out + 1] = show(pcall(coroutine.resume, nil))
           out[#out + 1] = show(pcall(coroutine.resume, {}))
           out[#out + 1] = show(pcall(coroutine.wrap, 1))
           out[#out + 1] = show(pcall(coroutine.wrap))
           out[#out + 1] = show(pcall(function() return coroutine.resume(7) end))
           out[#out + 1] = show(pcall(function() local w = coroutine.wrap; return w('x') end))
           return table.concat(out, ' / '))",
        // yields: outside any coroutine, across pcall (allowed in 5.2),
        // across a C function of Lua's (refused), many values
        R"(local out = {show(pcall(coroutine.yield, 1))}
           local f = coroutine.wrap(function()
               local ok, v = pcall(function() return coroutine.yield('in pcall') end)
               coroutine.yield(show(ok, v))
               table.sort({3, 2, 1}, function(a, b) coroutine.yield('in sort') return a < b end)
           end)
           out[#out + 1] = show(f())
           out[#out + 1] = show(f('back'))
           out[#out + 1] = show(pcall(f))
           local many = coroutine.wrap(function(...) coroutine.yield(...) end)
           out[#out + 1] = select('#', many(table.unpack({}, 1, 150)))
           return table.concat(out, ' / '))",
        // tracebacks of and inside coroutines
        R"(local co = coroutine.create(function() local x = 1; coroutine.yield(x) end)
           coroutine.resume(co)
           local inside = coroutine.wrap(function() return debug.traceback('inside') end)()
           local ok, across = xpcall(function() coroutine.wrap(function() error('deep') end)() end, debug.traceback)
           return debug.traceback(co) .. ' / ' .. inside .. ' / ' .. across)",
        // the main thread resumed from itself and from coroutines (Lua's
        // test looks at the resuming frame's values on it)
        R"(local main = coroutine.running()
           local out = {show(coroutine.resume(main))}
           out[#out + 1] = show(coroutine.resume(coroutine.create(function() return coroutine.resume(main) end)))
           out[#out + 1] = show(pcall(coroutine.wrap(function() return coroutine.resume(main) end)))
           out[#out + 1] = show(coroutine.wrap(function() return coroutine.status(main) end)())
           return table.concat(out, ' / '))",
        // coroutines nested until Lua refuses
        R"(local depth = 0
           local function nest()
               depth = depth + 1
               return coroutine.wrap(nest)()
           end
           local ok, err = pcall(nest)
           return show(ok, depth, err))",
    };
    lua_State* reference = luaL_newstate();
    luaL_openlibs(reference);
    for (const std::string& snippet : snippets) {
        const std::string expected = runSnippet(reference, show + snippet);
        EXPECT_EQ(expected, runSnippet(luaState(), show + snippet)) << snippet;
    }
    lua_close(reference);
}

// A failing handler fired by an engine call made in a coroutine: the
// coroutine's caller gets the handler's own error value, however it resumed
// (and however deep), and the error is written to the log once.
TEST_F(Coroutines, AHandlersErrorReachesTheCoroutinesCallerWithItsOwnValue) {
    struct Case {
        const char* name;
        const char* script; // sets `got` to the error its caller saw
    };
    const Case cases[] = {
        {"resume", "local co = coroutine.create(function() failing:setName('the new name') end)\n"
                   "ok, got = coroutine.resume(co)"},
        {"wrap", "ok, got = pcall(coroutine.wrap(function() failing:setName('the new name') end))"},
        {"pcall inside", "ok, got = coroutine.wrap(function() return pcall(failing.setName, failing, 'the new name') end)()"},
        {"two deep", "local inner = coroutine.wrap(function() failing:setName('the new name') end)\n"
                     "ok, got = coroutine.resume(coroutine.create(function() inner() end))"},
        {"after a yield",
         "local co = coroutine.create(function() coroutine.yield(); counter:setName('n'); failing:setName('the new name') end)\n"
         "coroutine.resume(co); ok, got = coroutine.resume(co)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ASSERT_TRUE(runLua(std::string("ok, got = nil, nil\n") + c.script + "\nsame = got == failure"));
        EXPECT_EQ("false", luaGlobalText("ok"));
        EXPECT_EQ("true", luaGlobalText("same")) << luaGlobalText("got");
        EXPECT_EQ(1, log.count("Lua error:"));
    }
    // A text error reaches the caller as text, wrap's position before it.
    ASSERT_TRUE(runLua(R"(
        failing.onRename:removeAll()
        failing.onRename:add(function() error('the handler fails', 0) end)
        local co = coroutine.create(function() failing:setName('the new name') end)
        ok, got = coroutine.resume(co)
        wrapped = select(2, pcall(function()
            coroutine.wrap(function() failing:setName('the new name') end)()
        end))
    )"));
    EXPECT_EQ("the handler fails", luaGlobalText("got"));
    EXPECT_EQ("[string \"test\"]:7: the handler fails", luaGlobalText("wrapped"));
}

// os.exit in a handler that a coroutine's engine call fires ends every
// script up to the engine without an error row, however deep the coroutines
// and however they were resumed; a pcall on the way still catches it.
TEST_F(Coroutines, AnExitFromACoroutineLeavesEveryScriptUpToTheEngine) {
    ASSERT_TRUE(runLua("exiting = CreateEntity(); exiting:attachTo(getGameRoot())\n"
                       "exiting.onRename:add(function() os.exit(7) end)"));
    const char* const ways[] = {
        "coroutine.resume(coroutine.create(function() exiting:setName('x') end))",
        "coroutine.wrap(function() exiting:setName('x') end)()",
        "coroutine.resume(coroutine.create(function()\n"
        "    coroutine.resume(coroutine.create(function() exiting:setName('x') end))\n"
        "    wentOn = 'the outer coroutine'\n"
        "end))",
        "coroutine.resume(coroutine.create(function() os.exit(3) end))",
        "counter.onRename:removeAll()\n"
        "counter.onRename:add(function() coroutine.resume(coroutine.create(function() exiting:setName('x') end)) end)\n"
        "coroutine.wrap(function() counter:setName('y'); wentOn = 'the outer handler' end)()",
    };
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        LogCapture log;
        EXPECT_FALSE(runLua(std::string("wentOn = nil\n") + way + "\nwentOn = 'the script'"));
        EXPECT_EQ("nil", luaGlobalText("wentOn"));
        EXPECT_EQ(0, log.count("Lua error"));
    }
    // A pcall around the exit, in the coroutine or around the resume,
    // catches it as it does outside coroutines: the script goes on.
    LogCapture log;
    ASSERT_TRUE(runLua(R"(
        caughtInside = coroutine.wrap(function() return pcall(exiting.setName, exiting, 'x') end)()
        caughtOutside = pcall(coroutine.resume, coroutine.create(function() exiting:setName('x') end))
        wentOn = 'the script'
    )"));
    EXPECT_EQ("false", luaGlobalText("caughtInside"));
    EXPECT_EQ("false", luaGlobalText("caughtOutside"));
    EXPECT_EQ("the script", luaGlobalText("wentOn"));
    EXPECT_EQ(0, log.count("Lua error"));
}

// A handler cannot yield its coroutine: the engine's call is in the way.
// The yield fails inside the handler as an error about yielding, which the
// caller gets; the coroutine is dead and the engine goes on.
TEST_F(Coroutines, AYieldOutOfAHandlerIsAnErrorTheCallerGets) {
    LogCapture log;
    ASSERT_TRUE(runLua(R"(
        yielding = CreateEntity(); yielding:attachTo(getGameRoot())
        yielding.onRename:add(function() coroutine.yield('from the handler') end)
        co = coroutine.create(function() yielding:setName('x'); return 'went on' end)
        ok, got = coroutine.resume(co)
        status = coroutine.status(co)
        wrapped = select(2, pcall(coroutine.wrap(function() yielding:setName('y') end)))
        counter:setName('after')
    )"));
    EXPECT_EQ("false", luaGlobalText("ok"));
    EXPECT_EQ("attempt to yield across a C-call boundary", luaGlobalText("got"));
    EXPECT_EQ("dead", luaGlobalText("status"));
    EXPECT_EQ("attempt to yield across a C-call boundary", luaGlobalText("wrapped"));
    EXPECT_EQ("1", luaGlobalText("renames"));
    EXPECT_EQ(2, log.count("Lua error:"));
    EXPECT_EQ(2, log.count("attempt to yield across a C-call boundary"));
}

// A handler may run coroutines of its own, whose engine calls fire handlers
// in turn; values, engine handles and errors travel between them as between
// plain functions.
TEST_F(Coroutines, AHandlerRunsCoroutinesOfItsOwn) {
    LogCapture log;
    ASSERT_TRUE(runLua(R"(
        heard = {}
        relay = CreateEntity(); relay:attachTo(getGameRoot()); relay:setName('relay_old')
        relay.onRename:add(function(who, old, new)
            local inner = coroutine.create(function(entity)
                local back = coroutine.yield(entity:getName())
                counter:setName(back)
                failing:setName('z')
            end)
            heard[#heard + 1] = select(2, coroutine.resume(inner, who))
            local ok, err = coroutine.resume(inner, 'from the handler')
            heard[#heard + 1] = tostring(ok) .. ' ' .. tostring(err == failure)
        end)
        coroutine.wrap(function() relay:setName('relayed') end)()
        result = table.concat(heard, ', ') .. ', ' .. counter:getName()
    )"));
    EXPECT_EQ("relay_old, false true, from the handler", luaGlobalText("result"));
    EXPECT_EQ(1, log.count("Lua error:"));
}

// What a coroutine makes or keeps through the engine (entities, handlers,
// properties) outlives the coroutine, which the collector then takes.
TEST_F(Coroutines, WhatACoroutineHandsTheEngineOutlivesIt) {
    LogCapture log;
    ASSERT_TRUE(runLua(R"(
        local co = coroutine.create(function(parent)
            local made = CreateEntity()
            made:attachTo(parent)
            made.properties = {kept = 'in a coroutine'}
            made.onRename:add(function(who, old, new) lastRename = new .. ' ' .. who.properties.kept end)
            local back = coroutine.yield(made)
            back:setName('inside')
        end)
        local ok
        ok, made = coroutine.resume(co, getGameRoot())
        coroutine.resume(co, made)
        co = nil
    )"));
    EXPECT_EQ("inside in a coroutine", luaGlobalText("lastRename"));
    for (int round = 0; round < 3; ++round) ASSERT_TRUE(runLua("collectgarbage()"));
    ASSERT_TRUE(runLua(R"(
        made:setName('outside')
        afterwards = lastRename .. ' ' .. made.properties.kept
        coroutine.wrap(function() made:setName('in another') end)()
    )"));
    EXPECT_EQ("outside in a coroutine in a coroutine", luaGlobalText("afterwards"));
    EXPECT_EQ("in another in a coroutine", luaGlobalText("lastRename"));
    EXPECT_EQ(0, log.count("Lua error"));
}

// The engine's other calls into scripts made for a coroutine's call: the
// builders of a composition file answer to the coroutine; the file itself
// runs as a script of its own, whose handlers' errors stay in it.
TEST_F(Coroutines, ACompositionMadeInACoroutineAnswersToIt) {
    TempFolder folder;
    const std::string root = ResourceManager::getInstance()->getResourceRoot();
    ResourceManager::getInstance()->setResourceRoot(folder.path() + "/");
    std::ofstream(folder.path() + "/failing.lua")
        << "BuildFailing = function() error(failure) end\n"
           "local e = CreateEntity(); e:attachTo(getGameRoot())\n"
           "e.onRename:add(function() error('the file fails', 0) end)\n"
           "e:setName('from the file')\nfileWentOn = true\n";
    std::ofstream(folder.path() + "/leaving.lua") << "os.exit(5)\n";
    LogCapture log;
    const bool ran = runLua(R"(
        local co = coroutine.create(function() return CreateCompositionContainer('failing.lua') end)
        local ok
        ok, got = coroutine.resume(co)
        same = got == failure
    )");
    const bool left = runLua("wentOn = nil\n"
                             "coroutine.wrap(function() CreateCompositionContainer('leaving.lua') end)()\n"
                             "wentOn = true");
    ResourceManager::getInstance()->setResourceRoot(root);
    ASSERT_TRUE(ran);
    EXPECT_EQ("true", luaGlobalText("same")) << luaGlobalText("got");
    // The file's failing call stopped the file there: the handler's row and
    // the file's, both with the handler's error.
    EXPECT_EQ("nil", luaGlobalText("fileWentOn"));
    const std::string rows = log.text();
    EXPECT_EQ(3, countIn(rows, "Lua error:")) << rows;
    EXPECT_EQ(2, countIn(rows, "the file fails")) << rows;
    EXPECT_FALSE(left);
    EXPECT_EQ("nil", luaGlobalText("wentOn"));
}

// The call stacks the engine lists for a script in a coroutine are the
// coroutine's: the one a destroy records as its cause, and the one the
// script prints itself.
TEST_F(Coroutines, TheListedCallStackIsTheCoroutines) {
    ASSERT_TRUE(runLua(R"(
        doomed = CreateEntity(); doomed:attachTo(getGameRoot())
        local function crumble(victim)
            local where = 'inside the coroutine'
            victim:destroy()
        end
        coroutine.wrap(crumble)(doomed)
    )"));
    InputDispatcher::getInstance()->onGameUpdate(0.1f);
    LogCapture log;
    ASSERT_TRUE(runLua("pcall(function() return doomed:getName() end); doomed = nil"));
    const std::string text = log.text();
    const std::string::size_type cause = text.find("Deletion cause: ");
    ASSERT_NE(std::string::npos, cause) << text;
    const std::string rows = text.substr(cause);
    EXPECT_NE(std::string::npos, rows.find("Lua:  ###:  destroy\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("Lua:    test (5):  ?\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("> where = 'inside the coroutine'\n")) << rows;
    LogCapture printed;
    ASSERT_TRUE(runLua("coroutine.wrap(function() local here = 'printed'; printCallStack() end)()"));
    EXPECT_EQ(0u, printed.text().find("Lua:  ###:  printCallStack\n")) << printed.text();
    EXPECT_NE(std::string::npos, printed.text().find("> here = 'printed'\n")) << printed.text();
    EXPECT_EQ(1, countIn(printed.text(), "###:")) << printed.text();
}
