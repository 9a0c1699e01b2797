// Script handlers that fire what called them, directly or through other
// notifications: the nesting is cut at its cap with one Error row naming the
// notification, the handlers above finish, and the game goes on.
#include "support/LuaTestSupport.h"

#include "input/InputDispatcher.h"
#include "scene/EntityManager.h"
#include "script/ScriptHandler.h"

#include <gtest/gtest.h>

#include <string>

using namespace QeltEngine;
using namespace QeltEngine::test;

namespace {

class HandlerNesting : public ::testing::Test {
protected:
    void SetUp() override {
        InputDispatcher::setScene(EntityManager::getInstance());
        // A ticking entity shows whether the frame after a case runs.
        ASSERT_TRUE(runLua(R"(
            ticks = 0
            ticker = CreateEntity()
            ticker:attachTo(getGameRoot())
            ticker.onUpdate:add(function() ticks = ticks + 1 end)
            function slider() return createSliderEntity(nil, CreateSpriteEntity("")) end
        )"));
        frame();
    }
    void TearDown() override {
        runLua("getGameRoot():destroyChilds()");
        frame();
    }
    void frame() { InputDispatcher::getInstance()->onGameUpdate(0.1f); }
};

struct Case {
    const char* what;
    // Runs the chain once; `finished` counts the handlers that returned.
    const char* lua;
    // The notification the Error row names; null when nothing is cut.
    const char* cutAt;
    int finished;
};

const Case kCases[] = {
    {"a notification fired from Lua by its own handler", R"(
        local e = CreateEntity()
        e.onDrop:add(function(x) x.onDrop:notify(x); finished = finished + 1 end)
        e.onDrop:notify(e)
    )", "onDrop", ScriptHandlerNesting::kMaxDepth},
    {"two sliders kept one step apart", R"(
        local a, b = slider(), slider()
        a.onValueChange:add(function(_, v) b:setValue(v + 0.001); finished = finished + 1 end)
        b.onValueChange:add(function(_, v) a:setValue(v + 0.001); finished = finished + 1 end)
        a:setValue(0.5)
    )", "onValueChange", ScriptHandlerNesting::kMaxDepth},
    {"two entities renaming each other", R"(
        local a, b = CreateEntity(), CreateEntity()
        a.onRename:add(function(_, old, new) b:setName(new .. "x"); finished = finished + 1 end)
        b.onRename:add(function(_, old, new) a:setName(new .. "x"); finished = finished + 1 end)
        a:setName("hero")
    )", "onRename", ScriptHandlerNesting::kMaxDepth},
    // onValueChange, onRename, onDrop, onValueChange...: the 33rd is an onDrop.
    {"a chain through three notifications", R"(
        local s, e, n = slider(), CreateEntity(), 0
        s.onValueChange:add(function(_, v) e:setName("at " .. v); finished = finished + 1 end)
        e.onRename:add(function(x) x.onDrop:notify(x); finished = finished + 1 end)
        e.onDrop:add(function() n = n + 1; s:setValue(n / 100); finished = finished + 1 end)
        s:setValue(0.5)
    )", "onDrop", ScriptHandlerNesting::kMaxDepth},
    // Uncut, each level would start two more: the cut stops every handler
    // below the first one cut.
    {"a hotkey handler firing its hotkey twice", R"(
        local h = slider():getHotkeySignal(QELTK_A)
        h:add(function(k) h:notify(k); h:notify(k); finished = finished + 1 end)
        h:notify(Hotkey_Raw(QELTK_A))
    )", "getHotkeySignal", ScriptHandlerNesting::kMaxDepth},
    {"a chain of three levels that ends", R"(
        local s, e = slider(), CreateEntity()
        s.onValueChange:add(function(_, v) e:setName("at " .. v); finished = finished + 1 end)
        e.onRename:add(function(x) x.onDrop:notify(x); finished = finished + 1 end)
        e.onDrop:add(function() finished = finished + 1 end)
        s:setValue(0.5)
    )", nullptr, 3},
};

} // namespace

TEST_F(HandlerNesting, RunawayChainsAreCutOnceAndTheGameGoesOn) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ASSERT_TRUE(runLua("finished = 0\nticksBefore = ticks\n"));
        // No error leaves the chain: the chunk runs to its end.
        EXPECT_TRUE(runLua(std::string(c.lua) + "\nreached = true\n"));
        EXPECT_EQ("true", luaGlobalText("reached"));
        EXPECT_EQ(std::to_string(c.finished), luaGlobalText("finished"));
        frame();
        EXPECT_TRUE(runLua("ticked = ticks > ticksBefore"));
        EXPECT_EQ("true", luaGlobalText("ticked"));
        ASSERT_TRUE(runLua("reached = nil"));

        const std::string rows = log.text();
        const auto count = [&rows](const std::string& needle) {
            int n = 0;
            for (auto p = rows.find(needle); p != std::string::npos; p = rows.find(needle, p + 1)) ++n;
            return n;
        };
        EXPECT_EQ(0, count("C stack overflow"));
        EXPECT_EQ(0, count("Lua error"));
        if (c.cutAt) {
            EXPECT_EQ(1, count("call each other too deeply"));
            EXPECT_EQ(1, count(std::string("Handlers of '") + c.cutAt + "' call each other too deeply (" +
                               std::to_string(ScriptHandlerNesting::kMaxDepth) + " levels)"));
        } else {
            EXPECT_EQ(0, count("too deeply"));
        }
    }
}
