// The scene as scripts see it: the pending pass, effectors and input
// delivery, driven through the engine's own Lua state and input dispatcher.
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "support/LuaTestSupport.h"
#include "support/ResourceTestSupport.h"
#include "support/TempFolder.h"
#include "script/ScriptManager.h"
#include "input/InputDispatcher.h"
#include "input/QeltKey.h"

#include <lua.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace QeltEngine;

namespace {

class SceneScript : public ::testing::Test {
protected:
    void SetUp() override {
        // The dispatcher drives the scene tree itself (no cursors, no controls).
        InputDispatcher::setScene(EntityManager::getInstance());
        L = ScriptManager::getInstance()->getLuaState();
    }
    void TearDown() override {
        run("getGameRoot():destroyChilds()");
        frame();
    }
    void run(const std::string& code) { ASSERT_TRUE(QeltEngine::test::runLua(code)); }
    std::string global(const char* name) { return QeltEngine::test::luaGlobalText(name); }
    void frame(float dt = 0.1f) { InputDispatcher::getInstance()->onGameUpdate(dt); }
    lua_State* L = nullptr;
};

TEST_F(SceneScript, PendingPassAsScriptsSeeIt) {
    run(R"(
        a = CreateEntity()
        out = a:getParent():getName() .. " " .. tostring(a:hasParent(getGameRoot()))
        b = CreateEntity(); b:attachTo(a)
        out = out .. " " .. tostring(b:getParent() == a)
        kept = CreateEntity(); kept:setName("kept")
    )");
    EXPECT_EQ(global("out"), "game false true");
    frame();
    run(R"(
        out = tostring(a:hasParent(getGameRoot())) .. " " .. getGameRoot():getParent():getName()
        a.onDestroy:add(function(e) kept:destroy() end)
        a:destroy()
    )");
    EXPECT_EQ(global("out"), "true root");
    frame();
    // A handle of a dead entity is refused (a Lua error, caught here).
    run(R"(out = tostring(getGameRoot():getEntityNamed("kept")) .. " " ..
                 tostring(pcall(function() return a:getParent() end)))");
    EXPECT_EQ(global("out"), "nil false");
}

TEST_F(SceneScript, EffectorsFromScripts) {
    run(R"(
        s = CreateSpriteEntity("")
        fx = CreateAnimationEffector()
        out = fx:getTarget():getName()
        fx:attachTo(s)
        fx:setKey(1, -1, 0); fx:setKey(1, 1, 10)
        fx:play()
        out = out .. " " .. s:getX()
        finished = 0
        fx.onFinish:add(function(e) finished = finished + 1 end)
        fx:setDestroysOnEnd(true)
    )");
    EXPECT_EQ(global("out"), "grave 5");
    for (int i = 0; i < 15; ++i) frame(0.1f);
    run(R"(out = tostring(finished) .. " " .. s:getX() .. " " ..
                 tostring(pcall(function() return fx:getTarget() end)))");
    EXPECT_EQ(global("out"), "1 10 false");
}

TEST_F(SceneScript, ClickReachesTopmostRespondableAndBubbles) {
    run(R"(
        events = ""
        local function rec(name) return function() events = events .. name .. ";" end end
        below = CreateSpriteEntity(""); below:setSize(400, 400); below:setPosition(Vector2f(200, 200))
        below:setName("below")
        parent = CreateSpriteEntity(""); parent:setSize(100, 100); parent:setPosition(Vector2f(200, 200))
        parent:setName("parent"); parent:setOrder(1); parent:setHandlingChildEvents(true)
        child = CreateSpriteEntity(""); child:setSize(20, 20); child:attachTo(parent)
        child:setName("child")
        ghost = CreateSpriteEntity(""); ghost:setSize(20, 20); ghost:attachTo(parent)
        ghost:setRespondable(false); ghost:setName("ghost"); ghost:setOrder(5)
        below.onClickBegin:add(rec("below"))
        parent.onClickBegin:add(rec("parent"))
        child.onClickBegin:add(rec("child"))
    )");
    frame();
    run(R"(out = findResponderAtScrPos(Vector2f(200, 200)):getName() .. " " ..
                 findResponderAtScrPos(Vector2f(240, 240)):getName() .. " " ..
                 findResponderAtScrPos(Vector2f(390, 390)):getName() .. " " ..
                 findResponderAtScrPos(Vector2f(-900, 0)):getName())");
    EXPECT_EQ(global("out"), "child parent below root");

    InputDispatcher* input = InputDispatcher::getInstance();
    input->activationSignal.notify(true);
    input->onMouseMove(Vector2f(200, 200));
    frame();
    input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, true, 1);
    input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, false, 1);
    EXPECT_EQ(global("events"), "child;parent;");
    input->activationSignal.notify(false);
}

// Handlers that set the name or the activity that fired them: the change
// being notified is not notified again, a different one is what stays, and
// each ends without a row.
TEST_F(SceneScript, RenameAndActivityHandlersThatSetWhatFiredThemEnd) {
    struct Case {
        const char* what;
        const char* script; // sets `out`
        const char* out;
    } cases[] = {
        {"a rename handler keeps names in lower case",
         R"(a.onRename:add(function(e, old, new) heard(old .. ">" .. new .. "@" .. e:getName()); e:setName(string.lower(new)) end)
            a:setName("Hero")
            out = seen .. "= " .. a:getName())",
         "a>Hero@a a>hero@a = hero"},
        {"two entities named in step",
         R"(a.onRename:add(function(e, old, new) heard("a:" .. new); b:setName(new) end)
            b.onRename:add(function(e, old, new) heard("b:" .. new); a:setName(new) end)
            a:setName("x")
            out = seen .. "= " .. a:getName() .. " " .. b:getName())",
         "a:x b:x = x x"},
        {"two entities kept active in step",
         R"(a.onChangeActivity:add(function(v) heard("a:" .. tostring(v)); b:setActive(v) end)
            b.onChangeActivity:add(function(v) heard("b:" .. tostring(v)); a:setActive(v) end)
            a:setActive(false)
            out = seen .. "= " .. tostring(a:isActive()) .. " " .. tostring(b:isActive()))",
         "a:false b:false = false false"},
        {"a handler that turns the activity back: the subtree hears only what stays",
         R"(a.onChangeActivity:add(function(v) heard("a:" .. tostring(v)); if not v then a:setActive(true) end end)
            c = CreateEntity(); c:attachTo(a)
            c.onChangeActivity:add(function(v) heard("c:" .. tostring(v)) end)
            a:setActive(false)
            out = seen .. "= " .. tostring(a:isActive()) .. " " .. tostring(c:isGlobalActive()))",
         "a:false a:true c:true = true true"},
        {"a handler that flips the activity: the value notified further out is not notified again",
         R"(a.onChangeActivity:add(function(v) heard(tostring(v)); a:setActive(not v) end)
            a:setActive(false)
            out = seen .. "= " .. tostring(a:isActive()))",
         "false true = true"},
        {"a plain setActive notifies whatever the flag was",
         R"(a.onChangeActivity:add(function(v) heard(tostring(v)) end)
            a:setActive(true); a:setActive(true)
            out = seen)",
         "true true "},
    };
    for (const Case& c : cases) {
        QeltEngine::test::LogCapture log;
        run(R"(
            seen = ""
            function heard(s) seen = seen .. s .. " " end
            a = CreateEntity(); a:setName("a")
            b = CreateEntity(); b:setName("b")
        )");
        EXPECT_TRUE(QeltEngine::test::runLua(c.script)) << c.what;
        EXPECT_EQ(global("out"), c.out) << c.what;
        EXPECT_EQ(log.text().substr(0, 200), "") << c.what;
        run("getGameRoot():destroyChilds(); a = nil; b = nil; c = nil; out = nil");
        frame();
    }
}

// A sequence inside itself, directly or through the sequences it holds, is
// refused with one row naming it; sharing an element is no cycle.
TEST_F(SceneScript, ASequenceThatWouldContainItselfIsRefused) {
    struct Case {
        const char* what;
        const char* script; // adds elements to s1..s3 and e
        const char* out;     // the elements each of s1..s3 holds
        const char* refused; // the sequence named in the row, or "" for none
    } cases[] = {
        {"inside itself", "s1:addElement(s1)", "0 0 0", "s1"},
        {"inside its own element", "s1:addElement(s2); s2:addElement(s1)", "1 0 0", "s2"},
        {"a cycle of three", "s1:addElement(s2); s2:addElement(s3); s3:addElement(s1)", "1 1 0", "s3"},
        {"a shared element and a shared sequence",
         "s1:addElement(e); s2:addElement(e); s1:addElement(s3); s2:addElement(s3); s3:addElement(e); "
         "s1:addElement(s2)",
         "3 2 1", ""},
    };
    for (const Case& c : cases) {
        QeltEngine::test::LogCapture log;
        run(R"(
            s1 = CreateCompositionSequence(); s1:setName("s1")
            s2 = CreateCompositionSequence(); s2:setName("s2")
            s3 = CreateCompositionSequence(); s3:setName("s3")
            e = CreateCompositionElement(""); e:setName("e")
            for _, s in ipairs({s1, s2, s3}) do s:setDuration(1) end
        )");
        EXPECT_TRUE(QeltEngine::test::runLua(c.script)) << c.what;
        // What was kept plays, updates and draws its transforms without end.
        run(R"(
            for _, s in ipairs({s1, s2, s3}) do s:play() end
        )");
        for (int i = 0; i < 3; ++i) frame(0.4f);
        run(R"(
            local function n(s)
                local k = 0
                for _, name in ipairs({"s1", "s2", "s3", "e"}) do if s:getElementByName(name) then k = k + 1 end end
                return k
            end
            out = n(s1) .. " " .. n(s2) .. " " .. n(s3)
        )");
        EXPECT_EQ(global("out"), c.out) << c.what;
        const std::string rows = log.text();
        if (*c.refused) {
            EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1) << c.what << ": " << rows.substr(0, 300);
            EXPECT_NE(rows.find(std::string("composition sequence '") + c.refused + "'"), std::string::npos)
                << c.what << ": " << rows.substr(0, 300);
        } else {
            EXPECT_EQ(rows.substr(0, 200), "") << c.what;
        }
        run("for _, s in ipairs({s1, s2, s3, e}) do s:destroy() end; s1 = nil; s2 = nil; s3 = nil; e = nil");
        frame();
    }
}

// A handler of the loading-queue-empty notification that loads at once
// comes back to the place that fired it: it still runs once per
// subscription, and a subscription made inside it waits for the next time
// everything is loaded.
TEST_F(SceneScript, TheLoadingQueueEmptyNotificationFiresOncePerSubscription) {
    QeltTest::ScopedRenderSystem renderer(true);
    ResourceManager* resources = ResourceManager::getInstance();
    const std::string savedRoot = resources->getResourceRoot();
    resources->closeDataPackage();
    TempFolder data;
    resources->setResourceRoot(data.slash());
    for (const char* name : {"q.png", "a.png", "b.png", "c.png"})
        QeltTest::writeFile(data.slash() + name, QeltTest::makeRgbaPng(2, 2, std::vector<uint8_t>(2 * 2 * 4, 9)));
    run(R"(
        built = 0; again = 0
        getLoadingQueueIsEmptyNotification():add(function()
            built = built + 1
            menu = {CreateSpriteEntityInstant("a.png"), CreateSpriteEntityInstant("b.png"),
                    CreateSpriteEntityInstant("c.png")}
            getLoadingQueueIsEmptyNotification():add(function() again = again + 1 end)
        end)
        q = CreateSpriteEntity("q.png")
    )");
    QeltTest::finishLoading();
    for (int i = 0; i < 3; ++i) frame();
    run("out = built .. ' ' .. again .. ' ' .. #menu .. ' ' .. q:getWidth()");
    EXPECT_EQ(global("out"), "1 1 3 2");
    run("menu = nil; q = nil");
    resources->setResourceRoot(savedRoot);
}

} // namespace
