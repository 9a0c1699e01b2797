// What scripts reach of the engine's metatables (getmetatable, the debug
// library, a copy that keeps metatables) and of the finalizer guard: every
// function in them answers anything with a Lua error or its result, nothing
// let go is used again, and where plain Lua code looks, the guard is not
// seen.
#include "input/InputDispatcher.h"
#include "scene/EntityManager.h"
#include "script/ScriptFinalizers.h"
#include "support/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace QeltEngine;
using QeltEngine::test::LogCapture;
using QeltEngine::test::luaGlobalText;
using QeltEngine::test::luaState;
using QeltEngine::test::runLua;

namespace {

class ScriptMetatables : public ::testing::Test {
protected:
    void SetUp() override {
        InputDispatcher::setScene(EntityManager::getInstance());
        top = lua_gettop(luaState());
    }
    void TearDown() override {
        runLua("collectgarbage('restart'); getGameRoot():destroyChilds()");
        InputDispatcher::getInstance()->onGameUpdate(0.1f);
        runLua("collectgarbage()");
        EXPECT_EQ(top, lua_gettop(luaState()));
    }
    // Runs `source` as the chunk "case" (its first line is line 1) and
    // returns the global `out`.
    std::string outOf(const std::string& source) {
        EXPECT_TRUE(QeltEngine::test::scripts()->doString("out = nil; " + source, "=case")) << source;
        return luaGlobalText("out");
    }
    int top = 0;
};

} // namespace

// Every function of every metatable the engine gives its objects (a value, a
// handle, a list), its classes (C++'s and a script's), its functions (the
// record a luabind function keeps as its upvalue) and luabind's own records
// (in the registry), called with what it was not made for: each call ends
// in a result or a Lua error, and the engine goes on.
TEST_F(ScriptMetatables, EveryFunctionOfTheEnginesMetatablesTakesAnyArguments) {
    LogCapture log;
    ASSERT_EQ("done", outOf(R"(
        class 'ScriptThing'
        function ScriptThing:__init() self.n = 1 end
        local e = CreateEntity(); e:attachTo(getGameRoot())
        local kept = CreateEntity(); kept:attachTo(getGameRoot())
        local metatables, seen = {}, {}
        local function add(value)
            local mt = debug.getmetatable(value)
            if mt and not seen[mt] then seen[mt] = true; metatables[#metatables + 1] = mt end
        end
        add(Vector2f(1, 2)); add(e); add(getGameRoot():getChilds()); add(Entity); add(ScriptThing)
        add(ScriptThing()); add(select(2, debug.getupvalue(CreateEntity, 1)))
        for k, v in pairs(debug.getregistry()) do
            if type(k) == 'userdata' and type(v) == 'userdata' then add(v) end
        end
        local copy = setmetatable({}, debug.getmetatable(Vector2f(0, 0)))
        local wrong = {{}, {copy}, {io.stdout}, {1, 2}, {'x', 'y', 'z'}, {e, {}}, {Entity, 'x'}}
        calls, errors = 0, 0
        for _, mt in ipairs(metatables) do
            for key, f in pairs(mt) do
                if type(f) == 'function' then
                    -- Each set as it is and filled up to three: a function
                    -- may read past the arguments it was given.
                    for _, args in ipairs(wrong) do
                        for _, count in ipairs({#args, 3}) do
                            calls = calls + 1
                            if not pcall(f, table.unpack(args, 1, count)) then errors = errors + 1 end
                        end
                    end
                end
            end
        end
        collectgarbage(); collectgarbage()
        assert(CreateEntity() and Vector2f(3, 4).x == 3 and ScriptThing().n == 1 and kept:getName())
        out = 'done'
    )"));
    EXPECT_LT(100, std::stoi(luaGlobalText("calls")));
    EXPECT_LT(0, std::stoi(luaGlobalText("errors")));
    EXPECT_EQ(0, log.count("Lua error in a finalizer"));
}

// What a deep copy that keeps metatables makes of engine objects and
// classes, and the engine's finalizers called by hand: a Lua error each, and
// what was called stays whole.
TEST_F(ScriptMetatables, CopiesAndHandCallsAreRefusedAndLetNothingGo) {
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"copy of a value", "return setmetatable({}, debug.getmetatable(Vector2f(1, 2))).x",
         "case:1: bad argument #1 to '__index' (engine object expected)"},
        {"copy of a value written", "setmetatable({}, debug.getmetatable(Vector2f(1, 2))).x = 1",
         "case:1: bad argument #1 to '__newindex' (engine object expected)"},
        {"marker of the objects' metatable", "return debug.getmetatable(Vector2f(1, 2))[1]({}, 'x')",
         "bad argument #1 to '?' (engine object expected)"},
        {"copy of a class called", "return setmetatable({}, debug.getmetatable(Entity))()",
         "engine class expected"},
        {"copy of a class as a base", "class 'Derived' (setmetatable({}, debug.getmetatable(Entity)))",
         "expected class to derive from or a newline"},
        {"class record let go by hand", "debug.getmetatable(Entity).__gc(Entity)",
         "a class is let go only as the game closes"},
        {"function record let go by hand",
         "local _, f = debug.getupvalue(CreateEntity, 1); debug.getmetatable(f).__gc(f)",
         "a function of the engine is let go only by the collector"},
        {"engine metatable to a userdata", "debug.setmetatable(io.stdout, debug.getmetatable(Vector2f(1, 2)))",
         "bad argument #2 to 'setmetatable' (an engine metatable goes to tables only)"},
        {"engine metatable to numbers", "debug.setmetatable(1, debug.getmetatable(Entity))",
         "an engine metatable goes to tables only"},
        {"plain metatable to a handle", "debug.setmetatable(CreateEntity(), {})",
         "bad argument #1 to 'setmetatable' (an engine object keeps its metatable)"},
        {"metatable taken from a value", "debug.setmetatable(Vector2f(1, 2), nil)",
         "an engine object keeps its metatable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = outOf(std::string("local ok, err = pcall(load(\"") + c.source +
                                      "\", '=case')); out = tostring(ok) .. ' ' .. tostring(err)");
        EXPECT_EQ(0u, out.find("false ")) << out;
        EXPECT_NE(std::string::npos, out.find(c.expected)) << out;
    }
    // Each of them left what it called whole.
    EXPECT_EQ("whole", outOf(R"(
        local copy = setmetatable({}, debug.getmetatable(Entity))
        copy = nil; collectgarbage(); collectgarbage()
        assert(CreateEntity():getName() ~= nil and Entity and Vector2f(1, 2).y == 2)
        out = 'whole'
    )"));
}

// A handle let go by its __gc called by hand refuses every later use, also
// once a script tries to give it its metatable back.
TEST_F(ScriptMetatables, AHandleLetGoByHandStaysLetGo) {
    EXPECT_EQ("true false false false", outOf(R"(
        local v = Vector2f(1, 2)
        local mt = debug.getmetatable(v)
        local gc = mt.__gc
        local first = pcall(gc, v)
        local back = pcall(debug.setmetatable, v, mt)
        local used = pcall(function() return v.x end)
        local asArgument = pcall(function() return Vector2f(3, 4) + v end)
        out = table.concat({tostring(first), tostring(back), tostring(used), tostring(asArgument)}, ' ')
    )"));
}

// Where plain Lua code looks, the finalizer guard is not seen: a __gc a
// script calls itself answers with its results and its error, a refused
// setmetatable changes nothing, and argument errors name the function and
// the line, as under lua5.2 (the expected texts are its answers).
TEST_F(ScriptMetatables, TheFinalizerGuardAnswersAsLuaDoes) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"local mt = {__gc = function(o) return 1, 2 end}; local t = setmetatable({}, mt); keptTable = t\n"
         "out = select('#', mt.__gc(t)) .. ' ' .. select(2, mt.__gc(t))",
         "2 2"},
        {"local mt = {__gc = function() error('by hand', 0) end}; keptFailing = setmetatable({}, mt)\n"
         "local ok, err = pcall(mt.__gc, {}); out = tostring(ok) .. ' ' .. err",
         "false by hand"},
        {"local f = function() end; local mt = {__gc = f}\n"
         "local ok = pcall(setmetatable, setmetatable({}, {__metatable = 1}), mt)\n"
         "out = tostring(ok) .. ' ' .. tostring(mt.__gc == f)",
         "false true"},
        {"local ok, err = pcall(function()\n setmetatable(1, {}) end); out = err",
         "case:2: bad argument #1 to 'setmetatable' (table expected, got number)"},
        {"local ok, err = pcall(function()\n setmetatable({}, 1) end); out = err",
         "case:2: bad argument #2 to 'setmetatable' (nil or table expected)"},
        {"local ok, err = pcall(function()\n debug.setmetatable({}, 1) end); out = err",
         "case:2: bad argument #2 to 'setmetatable' (nil or table expected)"},
        {"local ok, err = pcall(function()\n collectgarbage('nooption') end); out = err",
         "case:2: bad argument #1 to 'collectgarbage' (invalid option 'nooption')"},
        {"local ok, err = pcall(function()\n collectgarbage('count', 'x') end); out = err",
         "case:2: bad argument #2 to 'collectgarbage' (number expected, got string)"},
        {"out = type(collectgarbage('count')) .. ' ' .. tostring(collectgarbage('isrunning'))", "number true"},
    };
    LogCapture log;
    for (const Case& c : cases) EXPECT_EQ(c.expected, outOf(c.source)) << c.source;
    EXPECT_EQ(0, log.count("Lua error in a finalizer"));
}

// os.exit knows a finalizer by the guard's own mark: a finalizer that
// restarts the collector inside a collection the script made while it had
// stopped it leaves the script's os.exit a stop of the script.
TEST_F(ScriptMetatables, ExitAfterAFinalizerRestartedTheCollectorStopsTheScript) {
    LogCapture log;
    EXPECT_FALSE(runLua(R"(
        collectgarbage('stop')
        setmetatable({}, {__gc = function() collectgarbage('restart') end})
        collectgarbage()
        reachedAfterExit = false
        os.exit(11)
        reachedAfterExit = true
    )"));
    EXPECT_EQ("false", luaGlobalText("reachedAfterExit"));
    EXPECT_FALSE(ScriptFinalizers::isRunningFinalizer(luaState()));
    EXPECT_EQ(0, log.count("Lua error"));
}

// A __gc put in the metatable after setmetatable is Lua's to call, unguarded,
// with the collector held. Asking the collector anything there (its count)
// is no stop of the script's: the finalizers the collector runs later stay
// guarded, their errors rows of the log, not errors of whatever code the
// collector's step interrupted.
TEST_F(ScriptMetatables, ALateFinalizerAskingTheCollectorLeavesTheOthersGuarded) {
    LogCapture log;
    EXPECT_EQ("reached", outOf(R"(
        for _, ask in ipairs({'count', 'stop', 'isrunning'}) do
            local mt = {__gc = function() end}
            setmetatable({}, mt)
            mt.__gc = function() collectgarbage(ask) end
            collectgarbage()
            for i = 1, 10 do setmetatable({}, {__gc = function() error('boom ' .. i) end}) end
            for i = 1, 100000 do local t = {i} end
        end
        collectgarbage()
        out = tostring(collectgarbage('isrunning')) == 'true' and 'reached' or 'stopped'
    )"));
    EXPECT_EQ(30, log.count("Lua error in a finalizer"));
}

// A script's count hook (a watchdog that stops a runaway loop, a profiler)
// fires as often, for the same instructions, whether the loop calls a guarded
// __gc by hand or a plain function, and whether it makes handles the
// collector frees meanwhile or calls a C function that makes nothing: the guard and the engine's finalizers never
// start its count again. Also with the collector stopped by the script, where
// the guard tells its caller by other means.
TEST_F(ScriptMetatables, ACountHookCountsOnAcrossTheFinalizerGuard) {
    LogCapture log;
    const std::string fires = R"(
        local function fires(body)
            local n = 0
            debug.sethook(function() n = n + 1 end, '', 1000)
            body()
            debug.sethook()
            return n
        end
        local t = setmetatable({}, {__gc = function() end})
        local guarded, plain = getmetatable(t).__gc, function() end
        local counts = {
            fires(function() for i = 1, 100000 do guarded(t) end end),
            fires(function() for i = 1, 100000 do plain(t) end end),
            fires(function() for i = 1, 100000 do local v = Vector2f(i, i) end end),
            fires(function() for i = 1, 100000 do local v = rawequal(i, i) end end),
        }
        out = table.concat(counts, ' ')
    )";
    for (const char* collector : {"restart", "stop"}) {
        const std::string counts = outOf(std::string("collectgarbage('") + collector + "')" + fires);
        int byHand = 0, plain = 0, handles = 0, nothing = 0;
        ASSERT_EQ(4, std::sscanf(counts.c_str(), "%d %d %d %d", &byHand, &plain, &handles, &nothing)) << counts;
        SCOPED_TRACE(std::string(collector) + ": " + counts);
        EXPECT_GT(plain, 300);
        EXPECT_NEAR(byHand, plain, plain / 20);
        EXPECT_NEAR(handles, nothing, nothing / 20);
    }
    runLua("collectgarbage('restart')");
    EXPECT_EQ(0, log.count("Lua error"));
}
