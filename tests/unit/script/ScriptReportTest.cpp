// What the log gets from a script whatever the depth of its stack and however
// its error was raised: errors deep in a handler or of a recursion without
// end, destroy requests from deep in a recursion, the call stack a script
// asks for, and the errors Lua raises without running a message handler
// (memory running out, a finalizer run by a step of the collector).
#include "input/InputDispatcher.h"
#include "scene/EntityManager.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"
#include "support/LuaTestSupport.h"

#include <lua.hpp>
#include <luabind/luabind.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QeltEngine;
using QeltEngine::test::countIn;
using QeltEngine::test::LogCapture;
using QeltEngine::test::luaGlobalText;
using QeltEngine::test::luaState;
using QeltEngine::test::runLua;

namespace {

// A userdata whose C finalizer fails while `s_failingFinalizers` is set: no
// script function, so nothing the scripts' library does to their finalizers
// applies to it, and its error is raised from the collector's step as Lua
// raises it.
bool s_failingFinalizers = true;
int failingFinalizer(lua_State* L) {
    if (!s_failingFinalizers) return 0;
    return luaL_error(L, "a finalizer the collector ran fails");
}
int dropFailingUserdata(lua_State* L) {
    lua_newuserdata(L, 8);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &failingFinalizer);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    return 0;
}

// An allocator that refuses every block of a megabyte or more.
lua_Alloc s_allocator = nullptr;
void* refusingLargeBlocks(void* ud, void* block, size_t oldSize, size_t newSize) {
    if (newSize >= (1u << 20)) return nullptr;
    return s_allocator(ud, block, oldSize, newSize);
}

class ScriptReport : public ::testing::Test {
protected:
    void SetUp() override {
        InputDispatcher::setScene(EntityManager::getInstance());
        L = luaState();
        top = lua_gettop(L);
        lua_register(L, "dropFailingUserdata", &dropFailingUserdata);
    }
    void TearDown() override {
        s_failingFinalizers = false;
        runLua("collectgarbage(); getGameRoot():destroyChilds()");
        frame();
        runLua("collectgarbage()");
        s_failingFinalizers = true;
        EXPECT_EQ(top, lua_gettop(L));
    }
    // One frame; a handler's error that leaves it has been logged already.
    void frame() {
        try {
            InputDispatcher::getInstance()->onGameUpdate(0.1f);
        } catch (const luabind::error&) {
            lua_settop(L, top);
        }
    }

    lua_State* L = nullptr;
    int top = 0;
};

} // namespace

// ---- errors deep in the stack ----

// The row comes at once whatever the depth, with the ends of the stack as
// Lua's own traceback shows them, and still without the engine's own entries
// (the protected calls of the handler and of the script) among them.
TEST_F(ScriptReport, AnErrorDeepInAHandlerIsReportedWithTheEndsOfItsStack) {
    struct Case {
        const char* name;
        const char* handler;
        const char* message;
    };
    const Case cases[] = {
        {"an error 200 levels deep",
         "local function deep(n) if n == 0 then error('deep error') end return deep(n - 1) + 1 end deep(200)",
         "deep error"},
        {"a recursion without end", "local function endless(n) return endless(n + 1) + 1 end endless(0)",
         "stack overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runLua(std::string("failing = CreateEntity(); failing:attachTo(getGameRoot())\n"
                                       "failing.onRename:add(function() ") +
                           c.handler + " end)"));
        LogCapture log;
        // Under the script's own pcall: the row is the handler's.
        ASSERT_TRUE(runLua("ok, err = pcall(function() failing:setName('x') end)"));
        EXPECT_EQ("false", luaGlobalText("ok"));
        EXPECT_NE(std::string::npos, luaGlobalText("err").find(c.message));
        const std::string text = log.text();
        EXPECT_EQ(1, countIn(text, "Lua error:")) << text.substr(0, 4000);
        EXPECT_NE(std::string::npos, text.find(c.message));
        EXPECT_NE(std::string::npos, text.find("\t...<br />")) << text.substr(0, 4000);
        EXPECT_NE(std::string::npos, text.find("in function 'setName'")) << text.substr(0, 4000);
        EXPECT_EQ(std::string::npos, text.find("[C]: in ?")) << text.substr(0, 4000);
        ASSERT_TRUE(runLua("failing:destroy(); failing = nil"));
    }
}

// A finalizer runs wherever the collector takes a step, here 100,000 levels
// into a recursion: its row shows the finalizer's own levels and none of the
// code it interrupted, so each of many costs the same at any depth. One that
// is itself deep shows the ends of its stack, as any error does; a library
// function it called through no name is named as Lua's traceback names it.
TEST_F(ScriptReport, AFinalizerRunDeepInARecursionShowsItsOwnLevels) {
    // The handle's value is of an entity gone (a living one's is kept).
    ASSERT_TRUE(runLua(R"(
        held = CreateEntity()
        held.__finalize = function() error('the handle finalizer fails') end
        held:destroy()
    )"));
    frame();
    LogCapture log;
    ASSERT_TRUE(runLua(R"(
        local function finalizerHelper(n) error('finalizer ' .. n .. ' fails') end
        for i = 1, 50 do setmetatable({}, {__gc = function() finalizerHelper(i) end}) end
        held = nil
        local function deepFinalizer(n)
            if n == 0 then error('the deep finalizer fails') end
            return deepFinalizer(n - 1) + 1
        end
        setmetatable({}, {__gc = function() deepFinalizer(300) end})
        setmetatable({}, {__gc = function() select(1, string.rep)() end})
        local function recursion(n)
            if n == 0 then collectgarbage() return 0 end
            return recursion(n - 1) + 1
        end
        recursion(100000)
    )"));
    const std::string text = log.text();
    const std::string head = "<strong>Lua error in a finalizer:</strong> ";
    std::vector<std::string> rows;
    for (std::string::size_type at = text.find(head); at != std::string::npos;) {
        const std::string::size_type next = text.find(head, at + head.size());
        rows.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    ASSERT_EQ(53u, rows.size()) << text.substr(0, 4000);
    int helpers = 0, handles = 0, deep = 0, unnamed = 0;
    for (const std::string& row : rows) {
        SCOPED_TRACE(row.substr(0, 2000));
        // A library function called through no name is named as Lua's
        // traceback names it.
        if (row.find("bad argument #1") != std::string::npos) {
            ++unnamed;
            EXPECT_NE(std::string::npos, row.find("[C]: in function 'string.rep'"));
            continue;
        }
        if (row.find("the deep finalizer fails") != std::string::npos) {
            ++deep;
            EXPECT_NE(std::string::npos, row.find("in function 'deepFinalizer'"));
            EXPECT_NE(std::string::npos, row.find("\t...<br />"));
            continue;
        }
        if (row.find("the handle finalizer fails") != std::string::npos) ++handles;
        if (row.find("in function 'finalizerHelper'") != std::string::npos) ++helpers;
        EXPECT_NE(std::string::npos, row.find("stack traceback:"));
        EXPECT_EQ(std::string::npos, row.find("recursion"));
        EXPECT_EQ(std::string::npos, row.find("\t..."));
        EXPECT_EQ(std::string::npos, row.find("[C]: in ?"));
    }
    EXPECT_EQ(50, helpers);
    EXPECT_EQ(1, handles);
    EXPECT_EQ(1, deep);
    EXPECT_EQ(1, unnamed);
}

// ---- call stacks ----

// Each destroy request writes the stack it came from into the entity's
// deletion cause: from deep in a recursion (a fill that destroys what it
// reaches) the innermost levels only, each value cut, so a destroy costs the
// same from any depth. The cause still names the function and line of the
// destroy.
TEST_F(ScriptReport, ADeletionCauseFromDeepInARecursionIsBoundedAndNamesTheDestroy) {
    ASSERT_TRUE(runLua(R"(tiles = {}
for i = 1, 200 do tiles[i] = CreateEntity(); tiles[i]:attachTo(getGameRoot()) end
local page = string.rep('x', 1024 * 1024)
local function fill(i)
    local text = page
    if not tiles[i] then return end
    tiles[i]:destroy()
    fill(i + 1)
end
fill(1)
deepest = tiles[200]
tiles = nil
)"));
    frame();
    LogCapture log;
    ASSERT_TRUE(runLua("pcall(function() return deepest:getName() end); deepest = nil"));
    const std::string text = log.text();
    const std::string::size_type cause = text.find("Deletion cause: ");
    ASSERT_NE(std::string::npos, cause) << text;
    const std::string rows = text.substr(cause);
    EXPECT_NE(std::string::npos, rows.find("Lua:  ###:  destroy\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("Lua:    test (7):  fill\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("Lua:      > i = 200\n")) << rows;
    EXPECT_NE(std::string::npos, rows.find("Lua:      > text = '" + std::string(120, 'x') + "' ... (1048576 bytes)\n"))
        << rows.substr(0, 2000);
    EXPECT_NE(std::string::npos, rows.find("... (more levels left out)\n")) << rows.substr(0, 2000);
    EXPECT_EQ(11, countIn(rows, "):  fill\n")) << rows.substr(0, 2000);
    EXPECT_LT(rows.size(), 8000u) << rows.substr(0, 2000);
}

// A script's own printCallStack() lists a deep stack as Lua's traceback
// shows it: the innermost levels, how many were left out, the outermost.
TEST_F(ScriptReport, APrintedCallStackShowsTheEndsOfADeepStack) {
    LogCapture log;
    ASSERT_TRUE(runLua("local function deep(n)\n"
                       "  if n == 0 then printCallStack() return 0 end\n"
                       "  return deep(n - 1) + 1\n"
                       "end\n"
                       "deep(200)"));
    const std::string rows = log.text();
    EXPECT_EQ(0u, rows.find("Lua:  ###:  printCallStack\n")) << rows.substr(0, 2000);
    EXPECT_NE(std::string::npos, rows.find("levels left out)\n")) << rows.substr(0, 2000);
    // The innermost 11 of deep's levels, the outermost 9 and the chunk that
    // called them.
    EXPECT_EQ(20, countIn(rows, "):  deep\n")) << rows.substr(0, 2000);
    EXPECT_NE(std::string::npos, rows.find("  test (5):  ?\n")) << rows.substr(0, 2000);
}

// ---- errors without a message handler ----

// Lua runs no message handler for memory running out or for a finalizer's
// error raised from a step of the collector: the engine's protected call
// writes the row with the message, which says what it was.
TEST_F(ScriptReport, ErrorsLuaRaisesWithoutAMessageHandlerAreLoggedByTheirMessage) {
    struct Case {
        const char* name;
        int status;
        const char* row;
        int (*body)(lua_State*);
    };
    const Case cases[] = {
        {"memory runs out", LUA_ERRMEM, "<strong>Lua error:</strong> not enough memory",
         [](lua_State* S) {
             lua_newuserdata(S, 1u << 20);
             return 0;
         }},
        {"a finalizer fails in a collection", LUA_ERRGCMM,
         "<strong>Lua error:</strong> error in __gc metamethod (a finalizer the collector ran fails)",
         [](lua_State* S) {
             dropFailingUserdata(S);
             lua_gc(S, LUA_GCCOLLECT, 0);
             return 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        s_allocator = lua_getallocf(L, nullptr);
        void* data = nullptr;
        lua_getallocf(L, &data);
        lua_setallocf(L, &refusingLargeBlocks, data);
        const int status = runProtected(L, c.body, 0, true);
        lua_setallocf(L, s_allocator, data);
        EXPECT_EQ(c.status, status);
        lua_settop(L, top);
        const std::string text = log.text();
        EXPECT_EQ(1, countIn(text, "Lua error:")) << text;
        EXPECT_NE(std::string::npos, text.find(c.row)) << text;
    }
}

// Handlers that fail while the scene is taken down, each in the middle of
// making values: where the collector's step raises a finalizer's error in
// place of the handler's own, that error is the handler's row. Every one of
// them leaves one.
TEST_F(ScriptReport, EveryHandlerFailingWhileTheSceneGoesLeavesItsRow) {
    ASSERT_TRUE(runLua(R"(
        for i = 1, 2000 do
            local e = CreateEntity(); e:attachTo(getGameRoot())
            e.onDestroy:add(function()
                dropFailingUserdata()
                local made = {}
                for k = 1, 20 do made[k] = {k} end
                error('handler ' .. i .. ' fails')
            end)
        end
    )"));
    frame(); // the entities join the game root
    ASSERT_TRUE(runLua("getGameRoot():destroyChilds()"));
    LogCapture log;
    frame();
    const std::string text = log.text();
    const int own = countIn(text, "Lua error:</strong> [string \"test\"]:8: handler ");
    const int collectors = countIn(text, "Lua error:</strong> error in __gc metamethod (");
    EXPECT_EQ(2000, countIn(text, "Lua error:"));
    EXPECT_EQ(2000, own + collectors);
    EXPECT_GT(collectors, 0);
    // No finalizer's error went unnamed: those raised while a handler's
    // traceback was made have rows of their own, and the finalizers still
    // pending fail now, one each run: the collection's or a step's before it
    // (loading the chunk makes values too), so each is counted from here.
    int late = 0;
    while (late <= 2000 && !runLua("collectgarbage()")) ++late;
    EXPECT_EQ(2000, collectors + countIn(text, "Lua error in a finalizer:</strong> error in __gc metamethod (") + late);
}
