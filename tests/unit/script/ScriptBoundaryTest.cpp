// Where a Lua error meets the engine's own code: a game's strict globals,
// finalizers that fail wherever the collector runs them, os.exit from the
// engine's own callers of scripts.
#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/PassErrors.h"
#include "foundation/Rectangle.h"
#include "input/InputDispatcher.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "script/ScriptFinalizers.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"
#include "support/LuaTestSupport.h"
#include "support/TempFolder.h"
#include "ui/ConsoleCommand.h"

#include <lua.hpp>
#include <luabind/luabind.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace QeltEngine;
using QeltEngine::test::countIn;
using QeltEngine::test::LogCapture;
using QeltEngine::test::luaGlobalText;
using QeltEngine::test::luaState;
using QeltEngine::test::runLua;
using QeltEngine::test::scripts;

namespace {

// Strict mode as games write it: reading or writing an undeclared global
// fails. `declare` names the globals the case's own script uses.
const char* const kStrictGlobals = R"(
    local declared = {}
    for _, name in ipairs(declare) do declared[name] = true end
    setmetatable(_G, {
        __index = function(_, k)
            if declared[k] then return nil end
            error("undeclared global " .. tostring(k), 2)
        end,
        __newindex = function(t, k, v)
            if not declared[k] then error("undeclared global " .. tostring(k), 2) end
            rawset(t, k, v)
        end,
    })
)";

class ScriptBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        InputDispatcher::setScene(EntityManager::getInstance());
        L = luaState();
        top = lua_gettop(L);
    }
    void TearDown() override {
        // Whatever a case left, the next one starts from plain globals and a
        // running collector.
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushnil(L);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
        runLua("collectgarbage('restart'); getGameRoot():destroyChilds()");
        frame();
        runLua("collectgarbage()");
        EXPECT_EQ(top, lua_gettop(L));
    }
    void frame() { InputDispatcher::getInstance()->onGameUpdate(0.1f); }
    void strict(const std::string& declared) {
        ASSERT_TRUE(runLua("declare = {" + declared + "}\n" + kStrictGlobals));
    }

    lua_State* L = nullptr;
    int top = 0;
};

} // namespace

// ---- strict globals ----

TEST_F(ScriptBoundary, TheEnginesOwnGlobalsAreReadAndWrittenRawUnderStrictMode) {
    ASSERT_TRUE(runLua("engineHook = function() heard = (heard or 0) + 1 end; heard = 0"));
    strict("'declare', 'heard', 'engineHook', 'result'");
    LogCapture log;

    // Reads: a global the game never declared is nil to the engine, a
    // declared one is found, and neither runs the game's metatable.
    readRawGlobal(L, "IS_COLLECTORS_EDITION").push(L);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    readRawGlobal(L, "engineHook").push(L);
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 1);

    // Writes: the engine's names arrive whatever the game declared.
    EXPECT_TRUE(writeRawGlobal(L, "SCR_W", 1366.0f));
    EXPECT_TRUE(writeRawGlobal(L, "BASE_WORLD_RECT", Rectanglef(Vector2f(171, 0), Vector2f(1024, 768))));
    EXPECT_TRUE(registerProtected(L, [](lua_State* S) {
        luabind::module(S)[luabind::def("engineRegisteredLate", +[] { return 7; })];
    }));
    ASSERT_TRUE(runLua("result = rawget(_G, 'SCR_W') .. ' ' .. rawget(_G, 'BASE_WORLD_RECT'):getWidth() .. ' ' "
                       ".. rawget(_G, 'engineRegisteredLate')()"));
    EXPECT_EQ("1366 1024 7", luaGlobalText("result"));

    // A console command's function is found raw and called protected.
    ConsoleCommand command("hook");
    command.setAction(std::string("engineHook"));
    command.execute({});
    EXPECT_EQ("1", luaGlobalText("heard"));
    // A name the game never declared is no function: the console's row, not
    // the game's strict error.
    ConsoleCommand missing("missing");
    missing.setAction(std::string("neverDeclared"));
    missing.execute({});

    // The game's own undeclared read still fails, in the game.
    EXPECT_FALSE(runLua("local x = undeclaredByTheGame"));
    const std::string rows = log.text();
    EXPECT_NE(std::string::npos, rows.find("'neverDeclared' is not a Lua function")) << rows;
    EXPECT_EQ(1, countIn(rows, "undeclared global")) << rows;
    EXPECT_EQ(top, lua_gettop(L));
}

TEST_F(ScriptBoundary, HandlersRunUnderStrictModeAndTheirErrorsTravelAsBefore) {
    ASSERT_TRUE(runLua(R"(
        e = CreateEntity(); e:attachTo(getGameRoot())
        renames = 0
        e.onRename:add(function() renames = renames + 1 end)
        bad = CreateEntity(); bad:attachTo(getGameRoot())
        bad.onRename:add(function() local x = notDeclared end)
    )"));
    strict("'declare', 'e', 'bad', 'renames', 'ok', 'err'");
    LogCapture log;
    ASSERT_TRUE(runLua("e:setName('one'); e:setName('two')"));
    EXPECT_EQ("2", luaGlobalText("renames"));
    // A handler's error reaches the script that fired it, once reported.
    ASSERT_TRUE(runLua("ok, err = pcall(bad.setName, bad, 'three')"));
    EXPECT_EQ("false", luaGlobalText("ok"));
    EXPECT_NE(std::string::npos, luaGlobalText("err").find("undeclared global notDeclared"));
    EXPECT_EQ(1, log.count("Lua error:"));
    ASSERT_TRUE(runLua("e:setName('four')"));
    EXPECT_EQ("3", luaGlobalText("renames"));
}

// The engine's own way into Lua (the C function each protected call runs)
// is no frame of the script's: the reported traceback shows the script's
// frames and the functions it called, as a handler's report always did.
TEST_F(ScriptBoundary, AReportedTracebackShowsTheScriptsFramesOnly) {
    ASSERT_TRUE(runLua(R"(
        failing = CreateEntity(); failing:attachTo(getGameRoot())
        failing.onRename:add(function() error('the handler fails') end)
    )"));
    LogCapture log;
    EXPECT_FALSE(runLua("failing:setName('one')"));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("the handler fails"));
    EXPECT_NE(std::string::npos, text.find("in function 'setName'"));
    EXPECT_EQ(std::string::npos, text.find("[C]: in ?")) << text;
}

// ---- failing finalizers ----

// The collector runs finalizers inside whatever step it takes: here inside
// the pushes of a handler's arguments, inside a script's own allocations and
// inside the engine's calls. None of their errors reaches any of them.
TEST_F(ScriptBoundary, FailingFinalizersRaiseNowhereAndAreLogged) {
    LogCapture log;
    ASSERT_TRUE(runLua(R"(
        e = CreateEntity(); e:attachTo(getGameRoot())
        heard = 0
        e.onRename:add(function(who) heard = heard + 1 end)
        function dropFailing(n)
            for i = 1, n do
                setmetatable({}, {__gc = function() error("finalizer " .. i .. " fails") end})
            end
        end
        failures = 0
        for round = 1, 20 do
            dropFailing(100)
            for i = 1, 50 do
                local ok = pcall(e.setName, e, "name " .. round .. " " .. i)
                if not ok then failures = failures + 1 end
            end
        end
        collectgarbage()
    )"));
    EXPECT_EQ("0", luaGlobalText("failures"));
    EXPECT_EQ("1000", luaGlobalText("heard"));
    // Every finalizer ran and wrote its row; none raised into the script.
    EXPECT_EQ(2000, log.count("Lua error in a finalizer:"));
    EXPECT_EQ(0, log.count("<strong>Lua error:</strong>"));

    // The change guard of the renames is whole: a rename from a handler of
    // the rename still reaches the handlers, and nothing loops.
    ASSERT_TRUE(runLua(R"(
        again = 0
        e.onRename:add(function(who) if again < 3 then again = again + 1; dropFailing(200); who:setName("again " .. again) end end)
        e:setName("last")
    )"));
    EXPECT_EQ("3", luaGlobalText("again"));

    // Finalizers the collector runs inside the engine's own pass (a frame).
    ASSERT_TRUE(runLua(R"(
        ticks = 0
        e.onUpdate:add(function() ticks = ticks + 1; dropFailing(300) end)
    )"));
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ("5", luaGlobalText("ticks"));
}

// An allocator that refuses every block of a megabyte or more.
lua_Alloc s_allocator = nullptr;
void* refusingLargeBlocks(void* ud, void* block, size_t oldSize, size_t newSize) {
    if (newSize >= (1u << 20)) return nullptr;
    return s_allocator(ud, block, oldSize, newSize);
}

// Lua runs no message handler for memory running out: a table's and a
// handle's finalizer that run out still leave their rows.
TEST_F(ScriptBoundary, FinalizersThatRunOutOfMemoryAreLogged) {
    LogCapture log;
    // An entity's value is kept while the entity lives: it is collected once
    // the entity is gone.
    ASSERT_TRUE(runLua(R"(
        held = CreateEntity()
        held.__finalize = function() return string.rep("h", 2 ^ 21) end
        held:destroy()
    )"));
    frame();
    void* data = nullptr;
    s_allocator = lua_getallocf(L, &data);
    lua_setallocf(L, &refusingLargeBlocks, data);
    const bool ran = runLua(R"(
        setmetatable({}, {__gc = function() return string.rep("t", 2 ^ 21) end})
        held = nil
        collectgarbage(); collectgarbage()
        after = "went on"
    )");
    lua_setallocf(L, s_allocator, data);
    ASSERT_TRUE(ran);
    EXPECT_EQ("went on", luaGlobalText("after"));
    EXPECT_EQ(2, log.count("<strong>Lua error in a finalizer:</strong> not enough memory")) << log.text();
}

TEST_F(ScriptBoundary, HandleFinalizersAndHandCalledCollectorsLetTheObjectGoOnce) {
    LogCapture log;
    // A handle's own __finalize that fails, of an entity gone (a living
    // one's value is kept).
    ASSERT_TRUE(runLua(R"(
        held = CreateEntity()
        held.__finalize = function() error("handle finalizer fails") end
        held:destroy()
    )"));
    frame();
    ASSERT_TRUE(runLua(R"(
        results = {}
        local function try(name, f) local ok, err = pcall(f); results[#results + 1] = name .. "=" .. tostring(ok) end
        held = nil
        collectgarbage(); collectgarbage()
        -- A handle's __gc called by hand (the debug library reaches it),
        -- twice, then the handle used.
        local v = Vector2f(1, 2)
        local gc = debug.getmetatable(v).__gc
        try("first", function() gc(v) end)
        try("second", function() gc(v) end)
        try("use", function() return v.x end)
        -- Called by hand with something that is no handle.
        try("table", function() gc({}) end)
        try("nothing", function() gc() end)
        -- A table's finalizer called by hand raises its error, as in Lua.
        local t = setmetatable({}, {__gc = function() error("by hand") end})
        try("tablegc", function() getmetatable(t).__gc(t) end)
        out = table.concat(results, " ")
    )"));
    EXPECT_EQ("first=true second=true use=false table=true nothing=true tablegc=false", luaGlobalText("out"));
    EXPECT_EQ(1, log.count("Lua error in a finalizer:"));
}

TEST_F(ScriptBoundary, FinalizersOfClassesScriptsDefineAreGuardedToo) {
    LogCapture log;
    ASSERT_TRUE(runLua(R"(
        class 'ScriptDefinedThing'
        function ScriptDefinedThing:__init() self.n = 1 end
        function ScriptDefinedThing:__finalize() error("script class finalizer fails") end
        for i = 1, 50 do ScriptDefinedThing() end
        collectgarbage(); collectgarbage()
        after = "went on"
    )"));
    EXPECT_EQ("went on", luaGlobalText("after"));
    EXPECT_EQ(50, log.count("Lua error in a finalizer:"));
}

// ---- os.exit ----

TEST_F(ScriptBoundary, ExitStopsTheScriptAlsoWhileTheCollectorIsStopped) {
    LogCapture log;
    EXPECT_FALSE(ScriptFinalizers::isRunningFinalizer(L));
    ASSERT_TRUE(runLua("collectgarbage('stop')"));
    EXPECT_FALSE(ScriptFinalizers::isRunningFinalizer(L));
    EXPECT_FALSE(runLua("reachedAfterExit = false; os.exit(3); reachedAfterExit = true"));
    EXPECT_EQ("false", luaGlobalText("reachedAfterExit"));
    ASSERT_TRUE(runLua("collectgarbage('restart')"));
    // In a finalizer, os.exit returns and the finalizer runs to its end.
    ASSERT_TRUE(runLua(R"(
        finalizerEnd = false
        setmetatable({}, {__gc = function() os.exit(4); finalizerEnd = true end})
        collectgarbage(); collectgarbage()
    )"));
    EXPECT_EQ("true", luaGlobalText("finalizerEnd"));
    EXPECT_EQ(0, log.count("Lua error"));
}

TEST_F(ScriptBoundary, ExitInAConsoleCommandsFunctionEndsTheScriptThatRanIt) {
    ASSERT_TRUE(runLua("function exitingCommand() commandRan = true; os.exit(2); commandWentOn = true end"));
    ConsoleCommand command("leave");
    command.setAction(std::string("exitingCommand"));
    const int before = lua_gettop(L);
    bool left = false;
    try {
        command.execute({});
    } catch (const luabind::error&) {
        left = ScriptManager::isExitToken(L, -1);
        lua_settop(L, before);
    }
    EXPECT_TRUE(left);
    EXPECT_EQ("true", luaGlobalText("commandRan"));
    EXPECT_EQ("nil", luaGlobalText("commandWentOn"));
}

TEST_F(ScriptBoundary, ExitAtTheTopOfACompositionFileEndsTheScriptThatMadeTheContainer) {
    TempFolder folder;
    const std::string root = ResourceManager::getInstance()->getResourceRoot();
    ResourceManager::getInstance()->setResourceRoot(folder.path() + "/");
    std::ofstream(folder.path() + "/leaving.lua") << "compositionTop = true\nos.exit(5)\ncompositionWentOn = true\n";
    LogCapture log;
    EXPECT_FALSE(runLua("made = CreateCompositionContainer('leaving.lua'); scriptWentOn = true"));
    ResourceManager::getInstance()->setResourceRoot(root);
    EXPECT_EQ("true", luaGlobalText("compositionTop"));
    EXPECT_EQ("nil", luaGlobalText("compositionWentOn"));
    EXPECT_EQ("nil", luaGlobalText("scriptWentOn"));
    EXPECT_EQ(0, log.count("Lua error"));
}

// ---- passes that keep the first error ----

// A pass that goes on past a failing handler keeps the first error; the
// value that error left on the Lua stack is the one on top when it travels
// on, whatever later handlers failed with, and the stack does not grow.
TEST_F(ScriptBoundary, APassLeavesWithItsFirstErrorsValue) {
    LogCapture log;
    auto failWith = [this](const char* message) {
        callProtected(L, [message](lua_State* S) {
            lua_pushstring(S, message);
            return lua_error(S);
        });
    };
    PassErrors errors;
    errors.run([&] { failWith("the first handler fails"); });
    errors.run([&] { failWith("the second handler fails"); });
    errors.run([&] { ScriptManager::raiseExit(L); });
    errors.run([] {});
    ASSERT_EQ(top + 1, lua_gettop(L));
    bool left = false;
    try {
        errors.rethrow();
    } catch (const luabind::error&) {
        left = true;
        EXPECT_STREQ("the first handler fails", lua_tostring(L, -1));
        lua_settop(L, top);
    }
    EXPECT_TRUE(left);
    EXPECT_EQ(2, log.count("Lua error:"));
}
