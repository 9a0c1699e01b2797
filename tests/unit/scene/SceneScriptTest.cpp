// The scene as scripts see it: the pending pass, effectors and input
// delivery, driven through the engine's own Lua state and input dispatcher.
#include "foundation/LuaCheckedPtrBinding.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "render/RenderBatch.h"
#include "scene/CompositionSequence.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "support/LuaTestSupport.h"
#include "support/ResourceTestSupport.h"
#include "support/TempFolder.h"
#include "script/ScriptManager.h"
#include "input/InputDispatcher.h"
#include "input/QeltKey.h"

#include <lua.hpp>
#include <luabind/luabind.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

    // The global `s`: a sprite of four one-pixel frames. A created texture is
    // ready at once and needs no renderer.
    void fourFrameSprite() {
        RefPtr<Texture> sheet = ResourceManager::getInstance()->createTexture(" four frames", 4, 1, TPF_RGBA);
        SpriteEntity* sprite = new SpriteEntity();
        sprite->setTexture(sheet.get());
        sprite->setAnimationFrameSize(Vector2f(1, 1));
        luabind::globals(L)["s"] = LuaCheckedPtr<SpriteEntity>(sprite);
    }

    // A handler that sets what fired it, from Lua. `setup` subscribes it,
    // guarded by again(), which lets it act `limit` times only: a loop or a
    // recursion that the engine does not end shows as a count that reached
    // the limit, not as a hang. After `frames` frames of `dt`, report()
    // gives the state the case must leave. The engine ends these cases by
    // itself: no row is logged (no script error, no cut recursion).
    struct HandlerCase {
        const char* name;
        const char* setup;
        int frames;
        float dt;
        const char* expected;
    };
    void runHandlerCase(const HandlerCase& c) {
        SCOPED_TRACE(c.name);
        QeltEngine::test::LogCapture log;
        fourFrameSprite();
        run(R"(
            limit = 20; calls = 0; starts = 0
            function again() calls = calls + 1; return calls <= limit end
            t = CreateSpriteEntity("")
        )");
        run(c.setup);
        for (int i = 0; i < c.frames; ++i) frame(c.dt);
        run("out = report()");
        EXPECT_EQ(global("out"), c.expected);
        EXPECT_EQ(log.text(), "");
        run("getGameRoot():destroyChilds()");
        frame();
    }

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

// A move the pending pass applies may fire focus handlers (the pointer is
// over the moved entity). A handler that moves another entity, one whose
// own move is still queued in the same pass, has the last word: the queued
// move it superseded is not applied after it.
TEST_F(SceneScript, AMoveAFocusHandlerMakesDuringThePassStands) {
    run(R"(
        parentA = CreateSpriteEntity(""); parentA:setSize(100, 100); parentA:setPosition(Vector2f(200, 200))
        parentB = CreateSpriteEntity(""); parentB:setSize(100, 100); parentB:setPosition(Vector2f(600, 200))
        item = CreateSpriteEntity(""); item:setSize(20, 20); item:attachTo(parentA)
    )");
    frame();
    InputDispatcher* input = InputDispatcher::getInstance();
    input->activationSignal.notify(true);
    input->onMouseMove(Vector2f(200, 200));
    frame();
    run(R"(
        moves = 0
        parentB.onFocusIn:add(function() moves = moves + 1; other:attachTo(keep) end)
        item:attachTo(parentB)
        other = CreateEntity(); other:setName("other")
        keep = CreateEntity(); keep:setName("keep")
    )");
    frame();
    frame();
    run("out = moves .. ' ' .. tostring(item:getParent() == parentB) .. ' ' .. tostring(other:getParent() == keep)");
    EXPECT_EQ(global("out"), "1 true true");
    input->activationSignal.notify(false);
}

// onStart handlers of looped sprites that put the position back at the end
// the loop has just left: each update fires one onStart and ends there.
// Wraps with frames played between them still fire one onStart each.
TEST_F(SceneScript, SpriteWrapHandlersEndTheirUpdate) {
    const HandlerCase cases[] = {
        {"backwards, onStart goes to frame 0", R"(
            s:setFPS(10); s:setMode(5); s:play()
            s.onStart:add(function() if again() then s:setFrame(0) end end)
            function report() return calls .. " " .. s:getFrame() end)",
         3, 0.5f, "3 0"},
        {"backwards, onStart rewinds to the end", R"(
            s:setFPS(10); s:setMode(5); s:play()
            s.onStart:add(function() if again() then s:rewind(true) end end)
            function report() return calls .. " " .. s:getFrame() end)",
         3, 0.5f, "3 0"},
        {"forwards, onStart goes to frame 4", R"(
            s:setFPS(10); s:setMode(4); s:play()
            s.onStart:add(function() if again() then s:setFrame(4) end end)
            function report() return calls .. " " .. s:getFrame() end)",
         3, 0.5f, "3 0"},
        {"onStart turns the direction round", R"(
            s:setFPS(10); s:setMode(4); s:play()
            backwards = false
            s.onStart:add(function()
                if again() then backwards = not backwards; s:setMode(backwards and 5 or 4) end
            end)
            function report() return calls .. " " .. s:getFrame() .. " " .. tostring(backwards) end)",
         3, 0.5f, "3 0 true"},
        // One frame played after each wrap: five wraps in a frame of five.
        {"onStart goes to frame 3", R"(
            limit = 100
            s:setFPS(10); s:setMode(4); s:play()
            s.onStart:add(function() if again() then s:setFrame(3) end end)
            function report() return calls .. " " .. s:getFrame() end)",
         3, 0.5f, "12 3"},
    };
    for (const HandlerCase& c : cases) runHandlerCase(c);
}

// A blink made of steps, each step's onFinish adding the next: an effector
// added while the tree is updated starts in the next frame, on its own
// entity (t, walked now) or on one the walk has not reached yet (u).
TEST_F(SceneScript, EffectorsAddedDuringTheUpdateStartNextFrame) {
    const HandlerCase cases[] = {
        {"next step on the same entity", R"(
            steps = 0
            function nextStep()
                steps = steps + 1
                local fx = CreateAnimationEffector()
                fx:setKey(4, 0, steps % 2); fx:setKey(4, 0.2, steps % 2)
                fx.onFinish:add(function() if again() then nextStep() end end)
                t:addEffector(fx); fx:play()
            end
            nextStep()
            function report() return steps .. " " .. calls .. " " .. t:getOpacity() end)",
         3, 0.5f, "4 3 0"},
        {"next step on the other entity", R"(
            u = CreateSpriteEntity("")
            steps = 0
            function nextStep()
                steps = steps + 1
                local fx = CreateAnimationEffector()
                fx:setKey(4, 0, 0.5); fx:setKey(4, 0.2, 0.5)
                fx.onFinish:add(function() if again() then nextStep() end end)
                local target = (steps % 2 == 1) and t or u
                target:addEffector(fx); fx:play()
            end
            nextStep()
            function report() return steps .. " " .. calls end)",
         3, 0.5f, "4 3"},
    };
    for (const HandlerCase& c : cases) runHandlerCase(c);
}

// A handler that takes an effector off t (to w, or to w and back) while t's
// effectors run. Every effector that stays on t keeps its frame: `b` keeps
// in step with its untouched twin on u; and one that was moved runs once a
// frame: `a` (at time 1 on its own) is at 1 after two frames of 0.5.
TEST_F(SceneScript, AnEffectorTakenOffByAHandlerCostsTheOthersNoFrame) {
    const char* const common = R"(
        u = CreateSpriteEntity(""); w = CreateSpriteEntity("")
        function slow(target)
            local fx = CreateAnimationEffector(); fx:setKey(1, 0, 0); fx:setKey(1, 2, 20)
            target:addEffector(fx); fx:play(); return fx
        end
        function short(target)
            local fx = CreateAnimationEffector(); fx:setKey(2, 0, 0); fx:setKey(2, 0.2, 5)
            target:addEffector(fx); fx:play(); return fx
        end
        function report()
            return calls .. " " .. b:getCurTime() .. " " .. twin:getCurTime() .. " " .. a:getCurTime() .. " " ..
                   t:getX() .. " " .. u:getX()
        end)";
    const HandlerCase cases[] = {
        {"onFinish moves its own effector to another entity", R"(
            a = slow(w); f = short(t); b = slow(t); twin = slow(u)
            f.onFinish:add(function() if again() then w:addEffector(f) end end))",
         2, 0.5f, "1 1 1 1 10 10"},
        {"onFinish moves an effector that has run to another entity", R"(
            a = slow(t); f = short(t); b = slow(t); twin = slow(u)
            f.onFinish:add(function() if again() then w:addEffector(a) end end))",
         2, 0.5f, "1 1 1 1 10 10"},
        {"onFinish moves an effector that has run off and back", R"(
            a = slow(t); f = short(t); b = slow(t); twin = slow(u)
            f.onFinish:add(function() if again() then w:addEffector(a); t:addEffector(a) end end))",
         2, 0.5f, "1 1 1 1 10 10"},
        {"onFinish moves itself off and back", R"(
            a = slow(w); f = short(t); b = slow(t); twin = slow(u)
            f.onFinish:add(function() if again() then w:addEffector(f); t:addEffector(f) end end))",
         2, 0.5f, "1 1 1 1 10 10"},
    };
    for (const HandlerCase& c : cases) {
        run(common);
        runHandlerCase(c);
    }
}

// Handlers that restart what fired them: play() from onStart, and the end of
// a life time that goes back to the end. Each ends; what the handler set
// stays, and every handler hears one notification per start or end.
TEST_F(SceneScript, HandlersThatRestartWhatFiredThemEndOnce) {
    const HandlerCase cases[] = {
        // Fired by play, then by a wrap in each frame.
        {"looped sprite, onStart plays", R"(
            s:setFPS(10); s:setMode(4)
            s.onStart:add(function() if again() then s:play() end end)
            s:play()
            first = calls
            function report()
                return first .. " " .. calls .. " " .. s:getFrame() .. " " .. tostring(s:isPlaying())
            end)",
         3, 0.5f, "1 4 3 true"},
        {"looped effector, onStart plays", R"(
            fx = CreateAnimationEffector(); fx:attachTo(t)
            fx:setKey(4, 0, 1); fx:setKey(4, 0.2, 0); fx:setMode(4)
            fx.onStart:add(function() if again() then fx:play() end end)
            fx:play()
            first = calls
            function report()
                return first .. " " .. calls .. " " .. tostring(fx:isPaused()) .. " " .. fx:getCurTime() .. " " ..
                       t:getOpacity()
            end)",
         3, 0.5f, "1 4 false 0 1"},
        {"onLifeTimeEnd goes to the finish", R"(
            fx = CreateAnimationEffector(); fx:attachTo(t)
            fx:setKey(4, 0, 0); fx:setKey(4, 1, 1); fx:setLifeTime(0, 0.5)
            fx.onLifeTimeEnd:add(function() if again() then fx:setToFinish() end end)
            fx:play()
            function report()
                return calls .. " " .. fx:getCurTime() .. " " .. t:getOpacity() .. " " .. tostring(fx:isPaused())
            end)",
         2, 0.3f, "1 1 1 false"},
        // play() on a backward effector goes to its end, which ends the life
        // time again.
        {"backward effector, onLifeTimeEnd plays", R"(
            fx = CreateAnimationEffector(); fx:attachTo(t)
            fx:setKey(4, 0, 0); fx:setKey(4, 1, 1); fx:setLifeTime(0, 1); fx:setMode(1)
            fx.onStart:add(function() starts = starts + 1 end)
            fx.onLifeTimeEnd:add(function() if again() then fx:play() end end)
            fx:play()
            function report()
                return calls .. " " .. starts .. " " .. tostring(fx:isPaused()) .. " " ..
                       string.format("%.1f", fx:getCurTime())
            end)",
         1, 0.3f, "1 2 false 0.7"},
    };
    for (const HandlerCase& c : cases) runHandlerCase(c);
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

// A sequence attached under one of its own elements (or below one) is
// reached again by its walk of that element's subtree: it updates,
// transforms and draws its elements once, and the frame ends.
TEST_F(SceneScript, ASequenceUnderItsOwnElementWalksItOnce) {
    QeltTest::ScopedRenderSystem renderer(true);
    QeltEngine::test::LogCapture log;
    run(R"(
        outer = CreateCompositionSequence(); outer:setDuration(1)
        inner = CreateCompositionSequence(); inner:setDuration(1)
        element = CreateCompositionElement("")
        outer:addElement(element); outer:addElement(inner)
        element:attachTo(getGameRoot())
        outer:attachTo(element)
        inner:attachTo(outer)
        outer:play(); inner:play()
    )");
    for (int i = 0; i < 3; ++i) {
        frame();
        EntityManager::getInstance()->renderTree();
    }
    run(R"(
        out = tostring(outer:getParent() == element) .. " " .. tostring(outer:getElementByName(inner:getName()) ~= nil)
        element:destroy(); outer = nil; inner = nil; element = nil
    )");
    EXPECT_EQ(global("out"), "true true");
    EXPECT_EQ(log.text(), "");
}

// Elements that move with each other in a ring, set directly or by names
// the sequence resolves as it plays, also a sequence moving with its own
// element: each is placed from its parent element's place, one step, so
// the sequence plays, updates and draws, and the frame ends.
TEST_F(SceneScript, ElementsMovingWithEachOtherInARingEnd) {
    QeltTest::ScopedRenderSystem renderer(true);
    struct Case {
        const char* what;
        const char* script;
        const char* parents; // the parent elements of a, b, c and s
    } cases[] = {
        {"an element moving with itself", "a:setParentElement(a)", "a - - -"},
        {"two elements moving with each other", "a:setParentElement(b); b:setParentElement(a)", "b a - -"},
        {"three in a ring", "a:setParentElement(b); b:setParentElement(c); c:setParentElement(a)", "b c a -"},
        {"three in a ring by name",
         "s:registerParentInfo('a', 'b'); s:registerParentInfo('b', 'c'); s:registerParentInfo('c', 'a')", "b c a -"},
        {"the sequence moving with its own element, which moves with the sequence",
         "s:setParentElement(a); a:setParentElement(s)", "s - - a"},
    };
    for (const Case& c : cases) {
        QeltEngine::test::LogCapture log;
        run(R"(
            s = CreateCompositionSequence(); s:setName("s"); s:setDuration(1); s:attachTo(getGameRoot())
            a = CreateCompositionElement(""); a:setName("a")
            b = CreateCompositionElement(""); b:setName("b")
            c = CreateCompositionElement(""); c:setName("c")
            for _, e in ipairs({a, b, c}) do s:addElement(e) end
        )");
        EXPECT_TRUE(QeltEngine::test::runLua(c.script)) << c.what;
        run("s:play()");
        for (int i = 0; i < 3; ++i) {
            frame(0.4f);
            EntityManager::getInstance()->renderTree();
        }
        run(R"(
            out = ""
            for _, e in ipairs({a, b, c, s}) do
                local p = e:getParentElement()
                out = out .. (out == "" and "" or " ") .. (p and p:getName() or "-")
            end
            s:destroy(); s = nil; a = nil; b = nil; c = nil
        )");
        EXPECT_EQ(global("out"), c.parents) << c.what;
        EXPECT_EQ(log.text().substr(0, 300), "") << c.what;
        frame();
    }
}

// A chain far deeper than the stack could hold one frame per level, with
// the pointer over its far end: the focus events and a click go up the
// whole chain to a handler at its top, and the focus counts, the names
// chain and the textures' memory are read through all of it.
TEST_F(SceneScript, ADeepChainTakesThePointerWithoutRecursion) {
    const int depth = 100000;
    SpriteEntity* top = new SpriteEntity();
    top->setName("top");
    top->setPosition(Vector2f(200, 200));
    top->setHandlingChildEvents(true);
    SpriteEntity* last = top;
    for (int i = 0; i < depth; ++i) {
        SpriteEntity* e = new SpriteEntity();
        EntityManager::getInstance()->attachEntity(e, last);
        last = e;
    }
    last->setName("far end");
    last->setSize(Vector2f(4, 4));
    luabind::globals(L)["top"] = LuaCheckedPtr<SpriteEntity>(top);
    luabind::globals(L)["far"] = LuaCheckedPtr<SpriteEntity>(last);
    run("clicks = 0; top.onClickBegin:add(function() clicks = clicks + 1 end)");
    frame();
    InputDispatcher* input = InputDispatcher::getInstance();
    input->activationSignal.notify(true);
    input->onMouseMove(Vector2f(200, 200));
    frame();
    input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, true, 1);
    input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, false, 1);
    run(R"(
        local names = far:getNamesChain(false)
        local _, links = names:gsub(" > ", "")
        out = clicks .. " " .. top:getFocusCount() .. " " .. far:getFocusCount() .. " " .. links .. " " ..
              getEntityTreeTexturesMemoryUsage(top)
        top = nil; far = nil
    )");
    EXPECT_EQ(global("out"), "1 1 1 " + std::to_string(depth + 2) + " 0");
    input->activationSignal.notify(false);
}

// Sequences nested far deeper than the machine stack could follow one
// frame per level: each the element of the one before, or each under an
// element of the one before (a tree child, which addElement never sees).
// The top one plays, updates, places, draws and rewinds, and every walk
// ends: the sequences within 64 levels take part, the 65th is reached but
// leaves its elements out, with one Error row naming it for all the walks
// and frames, and none below it is reached.
TEST_F(SceneScript, DeepChainsOfSequencesEndTheirWalks) {
    QeltTest::ScopedRenderSystem renderer(true);
    struct Case {
        const char* what;
        const char* link; // links s[i] below s[i - 1]
        const char* out;  // s64 and s65 ran, s66 did not; whether s66 plays
    } cases[] = {
        {"each the element of the one before", "s[i - 1]:addElement(s[i])", "true true true false"},
        {"each under an element of the one before",
         "local e = CreateCompositionElement(''); s[i - 1]:addElement(e); s[i]:attachTo(e); s[i]:play()",
         "true true true true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QeltEngine::test::LogCapture log;
        run(std::string(R"(
            s = {}
            for i = 1, 100000 do
                s[i] = CreateCompositionSequence(); s[i]:setName("s" .. i); s[i]:setDuration(100)
                if i > 1 then )") + c.link + R"( end
            end
            s[1]:attachTo(getGameRoot())
            s[1]:play()
        )");
        for (int i = 0; i < 3; ++i) {
            frame();
            EntityManager::getInstance()->renderTree();
        }
        run(R"(
            out = tostring(s[64]:getCurrentTime() > 0) .. " " .. tostring(s[65]:getCurrentTime() > 0) .. " " ..
                  tostring(s[66]:getCurrentTime() == 0) .. " " .. tostring(s[66]:isPlaying())
            s[1]:rewind(true); s[1]:rewind(0.5); s[1]:rewind(false)
        )");
        EntityManager::getInstance()->renderTree();
        EXPECT_EQ(global("out"), c.out);
        const std::string rows = log.text();
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1) << rows.substr(0, 600);
        EXPECT_NE(rows.find("'s65'"), std::string::npos) << rows.substr(0, 600);
        run("s[1]:destroy(); s = nil; collectgarbage()");
        frame();
    }
}

// Sequences 36 levels deep, each level two sequences that both hold both
// sequences of the next: no ring and well within the nesting limit, but
// every path to the bottom is a way into it, 2^36 of them. Each walk (the
// play, the frames' updates, placing and drawing, the restart its life
// time begins, the rewinds; drawn in the scene or as a render target's
// mask shape) reaches the sequences along the first paths and leaves the
// rest out once it has reached its budget of elements; one Error row names
// the top for all of them, and the frames end.
TEST_F(SceneScript, SequencesSharingSequencesLevelAfterLevelEndTheirWalks) {
    QeltTest::ScopedRenderSystem renderer(true);
    struct Case {
        const char* what;
        const char* show; // attaches `top` where it is drawn
    } cases[] = {
        {"in the scene", "top:attachTo(getGameRoot())"},
        {"as a render target's mask shape",
         "target = CreateRTTEntity(8, 8); target:attachTo(getGameRoot()); target:setIsMask(true); "
         "top:attachTo(target); masked = CreateSpriteEntity(''); masked:attachTo(getGameRoot()); "
         "masked:setMaskObject(target)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QeltEngine::test::LogCapture log;
        run(R"(
            top = CreateCompositionSequence(); top:setName("top"); top:setDuration(100)
            top:getEffector():setLifeTime(0.05, 100)
            local level = {top}
            for depth = 1, 36 do
                local below = {}
                for k = 1, 2 do
                    below[k] = CreateCompositionSequence(); below[k]:setName("d" .. depth .. "_" .. k)
                    below[k]:setDuration(100)
                end
                for _, holder in ipairs(level) do
                    for _, s in ipairs(below) do holder:addElement(s) end
                end
                level = below
            end
            first, deepest = top:getElementByName("d1_2"), level[2]
        )");
        run(c.show);
        run("top:play()");
        for (int i = 0; i < 3; ++i) {
            frame();
            EntityManager::getInstance()->renderTree();
        }
        run(R"(
            out = tostring(first:getCurrentTime() > 0) .. " " .. tostring(deepest:getCurrentTime() > 0)
            top:rewind(true); top:rewind(0.5); top:rewind(false)
        )");
        EntityManager::getInstance()->renderTree();
        EXPECT_EQ(global("out"), "true true");
        const std::string rows = log.text();
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1) << rows.substr(0, 600);
        EXPECT_NE(rows.find("reach their elements too often"), std::string::npos) << rows.substr(0, 600);
        EXPECT_NE(rows.find("'top'"), std::string::npos) << rows.substr(0, 600);
        run("top:destroy(); if target then target:destroy(); masked:destroy() end; "
            "top = nil; first = nil; deepest = nil; target = nil; masked = nil; collectgarbage()");
        frame();
    }
}

// One sequence of 100,000 elements, each moving with the one before; the
// last 40,000 moved by name to the one two before. Every element is placed
// once its parent is, so the last one sits 80,000 links from the sequence,
// one unit further each, and nothing is reported.
TEST_F(SceneScript, AHundredThousandElementsMovingWithEachOtherArePlacedInOneFrame) {
    QeltTest::ScopedRenderSystem renderer(true);
    QeltEngine::test::LogCapture log;
    run(R"(
        s = CreateCompositionSequence(); s:setName("s"); s:setDuration(100); s:attachTo(getGameRoot())
        local previous = s
        for i = 1, 100000 do
            local e = CreateCompositionElement(""); e:setName("e" .. i); e:setPosition(Vector2f(1, 0))
            e:setParentElement(previous)
            s:addElement(e)
            previous = e
        end
        last = previous
        for i = 60001, 100000 do s:registerParentInfo("e" .. i, "e" .. (i - 2)) end
        s:play()
    )");
    for (int i = 0; i < 2; ++i) {
        frame();
        EntityManager::getInstance()->renderTree();
    }
    run("s:rewind(0.5)");
    const auto* sequence = luabind::object_cast<CompositionSequence*>(luabind::globals(L)["s"]);
    const auto* last = luabind::object_cast<CompositionElement*>(luabind::globals(L)["last"]);
    EXPECT_EQ(last->getWorldMatrix().m[12] - sequence->getWorldMatrix().m[12], 80000.0f);
    EXPECT_EQ(last->getParentElement()->getName(), "e99998");
    EXPECT_EQ(log.text(), "");
    run("s:destroy(); s = nil; last = nil; collectgarbage()");
    frame();
}

// An ordinary composition: a sequence shared by the top and another
// sequence, an element at four places, parent elements set directly and by
// name, animated positions, opacity and a life time, a cyclic top. Each
// holder updates, places and draws what it holds, so the shared ones move
// on and draw once per place; every quad drawn (where, how opaque, in which
// order) and every clock is as the engine has always drawn and run them.
TEST_F(SceneScript, AnOrdinaryCompositionDrawsAndRunsAsEver) {
    // Writes down every quad drawn and every clip.
    class DrawRecorder : public QeltTest::FakeRenderSystem {
    public:
        DrawRecorder() : FakeRenderSystem(true) {}
        void renderBatch(RenderBatch& batch) override {
            char row[64];
            std::snprintf(row, sizeof row, " %g,%g@%.3g", batch.world.m[12], batch.world.m[13], batch.color.a);
            drawn += row;
        }
        void enableScissorBox(const Vector2f& a, const Vector2f& b) override {
            char row[64];
            std::snprintf(row, sizeof row, " [%g,%g-%g,%g", a.x, a.y, b.x, b.y);
            drawn += row;
        }
        void disableScissorBox() override { drawn += " ]"; }
        std::string drawn;
    } recorder;
    setRenderSystem(&recorder);
    RefPtr<Texture> picture = ResourceManager::getInstance()->createTexture(" composition picture", 4, 4, TPF_RGBA);
    QeltEngine::test::LogCapture log;
    run(R"(
        top = CreateCompositionSequence(); top:setName("top"); top:setDuration(1.2); top:setCyclic(true)
        top:setPosition(Vector2f(100, 50)); top:setBoundingBox(Rectanglef(0, 0, 300, 200))
        top:attachTo(getGameRoot())
        left = CreateCompositionSequence(); left:setName("left"); left:setDuration(0.7); left:setOpacity(0.8)
        right = CreateCompositionSequence(); right:setName("right"); right:setDuration(2); right:setSpeed(0.5)
        shared = CreateCompositionElement(""); shared:setName("shared")
        a = CreateCompositionElement(""); a:setName("a")
        b = CreateCompositionElement(""); b:setName("b")
        c = CreateCompositionElement(""); c:setName("c")
        top:addElement(left); top:addElement(right); top:addElement(shared)
        left:addElement(shared); left:addElement(a); left:addElement(b)
        right:addElement(c); right:addElement(shared); right:addElement(left)
        left:setParentElement(top); right:setParentElement(top); shared:setParentElement(left)
        a:setParentElement(left)
        left:registerParentInfo("b", "a"); right:registerParentInfo("c", "shared")
        shared:setPosition(Vector2f(30, 20)); b:setPosition(Vector2f(4, 4)); c:setPosition(Vector2f(2, 8))
        right:setPosition(Vector2f(0, 100))
        local fa = a:getEffector(); fa:setKey(1, 0, 10); fa:setKey(1, 1, 50)
        local fs = shared:getEffector(); fs:setKey(4, 0, 1); fs:setKey(4, 1, 0.4)
        b:getEffector():setLifeTime(0.2, 0.6)
        top:play()
    )");
    for (const char* name : {"shared", "a", "b", "c"})
        luabind::object_cast<CompositionElement*>(luabind::globals(L)[name])->setTexture(picture.get());
    std::string seen;
    auto look = [&](const char* when) {
        recorder.drawn.clear();
        EntityManager::getInstance()->renderTree();
        run(R"(
            out = ""
            for _, s in ipairs({top, left, right}) do out = out .. string.format(" %.2f", s:getCurrentTime()) end
            for _, e in ipairs({shared, a, b}) do out = out .. string.format(" %.2f", e:getEffector():getCurTime()) end
        )");
        seen += std::string(when) + ":" + global("out") + "\n " + recorder.drawn + "\n";
    };
    for (int i = 1; i <= 14; ++i) {
        frame(0.1f);
        if (i == 1 || i == 5 || i == 13 || i == 14) look(("frame " + std::to_string(i)).c_str());
    }
    run("top:rewind(0.5)");
    look("rewind 0.5");
    run("top:rewind(true)");
    look("rewind to end");
    // The clocks of top, left and right, then those of shared, a and b's
    // animations; the quads and clips drawn, in order.
    EXPECT_EQ(seen, R"(frame 1: 0.10 0.15 0.05 0.30 0.15 0.15
  0,0@1 [100,50-400,250 130,70@0.82 116,50@0.8 130,70@0.82 130,70@0.82 130,76@1 116,50@0.8 130,70@0.82 ]
frame 5: 0.50 0.75 0.25 1.50 0.75 0.70
  0,0@1 [100,50-400,250 130,70@0.4 140,50@0.8 130,70@0.4 130,70@0.4 130,76@1 140,50@0.8 130,70@0.4 ]
frame 13: 0.10 0.15 0.05 0.30 0.15 0.15
  0,0@1 [100,50-400,250 130,70@0.82 116,50@0.8 130,70@0.82 130,70@0.82 130,76@1 116,50@0.8 130,70@0.82 ]
frame 14: 0.20 0.30 0.10 0.60 0.30 0.30
  0,0@1 [100,50-400,250 130,70@0.64 124,52@0.8 122,50@0.8 130,70@0.64 130,70@0.64 130,76@1 124,52@0.8 122,50@0.8 130,70@0.64 ]
rewind 0.5: 0.50 0.50 0.50 0.50 0.50 0.50
  0,0@1 [100,50-400,250 130,70@0.7 132,52@0.8 130,50@0.8 130,70@0.7 130,70@0.7 130,76@1 132,52@0.8 130,50@0.8 130,70@0.7 ]
rewind to end: 1.20 0.70 2.00 2.00 1.00 0.70
  0,0@1 [100,50-400,250 130,70@0.4 150,50@0.8 130,70@0.4 130,70@0.4 130,76@1 150,50@0.8 130,70@0.4 ]
)");
    EXPECT_EQ(log.text(), "");
    run("top:destroy(); top = nil; left = nil; right = nil; shared = nil; a = nil; b = nil; c = nil");
    frame();
    setRenderSystem(nullptr);
}

// A list of children kept in a global holds handles: once the entities
// are gone (destroyed with their level), an entry reads as nil with the
// Error row, and the list itself still answers. The same for the list a
// level's own onDestroy took. While they live, the entries answer as ever.
TEST_F(SceneScript, AKeptListOfChildrenRefusesTheDeadOnes) {
    run(R"(
        level = CreateEntity(); level:setName("level")
        a = CreateEntity(); a:setName("a"); a:attachTo(level)
        b = CreateEntity(); b:setName("b"); b:attachTo(level)
        level.onDestroy:add(function(e) inside = e:getChilds() end)
    )");
    frame();
    run(R"(
        kids = level:getChilds()
        out = kids:size() .. " " .. kids:get(0):getName() .. " " .. kids:get(1):getName()
        b:destroy()
    )");
    EXPECT_EQ(global("out"), "2 a b");
    frame();
    QeltEngine::test::LogCapture log;
    run(R"(
        out = kids:size() .. " " .. kids:get(0):getName() .. " " .. tostring(kids:get(1)) .. " " ..
              level:getChilds():size()
        a = nil; b = nil
        level:destroy()
    )");
    EXPECT_EQ(global("out"), "2 a nil 1");
    EXPECT_EQ(log.count("Accessing deleted object"), 1);
    frame();
    run(R"(
        ok = pcall(function() return kids:get(0):getName() end)
        out = tostring(ok) .. " " .. kids:size() .. " " .. tostring(kids:get(0)) .. " " .. inside:size() .. " " ..
              tostring(inside:get(0)) .. " " .. tostring(pcall(function() return kids:get(2) end))
        kids = nil; inside = nil; level = nil
    )");
    EXPECT_EQ(global("out"), "false 2 nil 1 nil false");
    EXPECT_EQ(log.count("Accessing deleted object"), 4);
}

// One entity is one Lua value wherever it comes from (its factory, a handler's
// `self`, a name search, a list of children): a table keyed by it finds it
// from each. While it lives, a field set on it and a weak-keyed entry of it
// last after the script drops every value of it and the collector runs;
// once it is dead they go with the script's last value. Dead, it is still
// equal to itself, and two dead entities are never equal.
TEST_F(SceneScript, AnEntityIsOneLuaValueWhereverItComesFrom) {
    run(R"(
        hp = {}
        weak = setmetatable({}, {__mode = "k"})
        local enemy = CreateSpriteEntity("")
        enemy:setName("enemy"); enemy:attachTo(getGameRoot())
        hp[enemy] = 3
        enemy.onUpdate:add(function(self) fromHandler = hp[self] end)
        local ghost = CreateEntity()
        ghost:setName("ghost"); ghost:attachTo(getGameRoot())
        ghost.hp = 7
        weak[ghost] = "marked"
    )");
    run("collectgarbage(); collectgarbage()");
    frame();
    run(R"(
        local root = getGameRoot()
        local named = root:getEntityNamed("enemy")
        local kids, listed = root:getChilds(), {}
        for i = 0, kids:size() - 1 do listed[kids:get(i):getName()] = kids:get(i) end
        local ghost = root:getEntityNamed("ghost")
        out = table.concat({tostring(fromHandler), tostring(hp[named]), tostring(hp[listed.enemy]),
            tostring(rawequal(ghost, listed.ghost)), tostring(ghost.hp), tostring(weak[ghost])}, " ")
    )");
    EXPECT_EQ(global("out"), "3 3 3 true 7 marked");

    run(R"(
        deadEnemy = getGameRoot():getEntityNamed("enemy")
        deadGhost = getGameRoot():getEntityNamed("ghost")
        deadEnemy:destroy(); deadGhost:destroy()
    )");
    frame();
    QeltEngine::test::LogCapture log;
    run(R"(
        local again = next(hp)
        out = table.concat({tostring(deadEnemy == deadGhost), tostring(deadGhost == deadGhost),
            tostring(again == deadEnemy), tostring(rawequal(again, deadEnemy)), tostring(deadGhost.hp)}, " ")
        deadEnemy = nil; deadGhost = nil; hp = nil
        collectgarbage(); collectgarbage()
        left = 0
        for _ in pairs(weak) do left = left + 1 end
    )");
    EXPECT_EQ(global("out"), "false true true true 7");
    EXPECT_EQ(global("left"), "0");
    EXPECT_EQ(log.count("Accessing deleted object"), 0); // comparing is no use of the object
}

// A game that asks every frame whether its enemies are still there by calling
// through their handles in a pcall: where each enemy was destroyed (a stack
// with its locals, over a kilobyte) is written with the first refusal only,
// so 600 frames of 20 such checks leave a small log.
TEST_F(SceneScript, ADeadHandleAskedEveryFrameWritesItsCauseOnce) {
    run(R"(
        enemies = {}
        for i = 1, 20 do
            enemies[i] = CreateEntity(); enemies[i]:attachTo(getGameRoot())
        end
        local function sweep(wave)
            local a, b, c = ("a"):rep(200), ("b"):rep(200), ("c"):rep(200)
            local d, e, f = ("d"):rep(200), ("e"):rep(200), ("f"):rep(200)
            for i = 1, #wave do wave[i]:destroy() end
            return a .. b .. c .. d .. e .. f
        end
        sweep(enemies)
    )");
    frame();
    QeltEngine::test::LogCapture log;
    for (int i = 0; i < 600; ++i) {
        run("for i = 1, #enemies do pcall(function() return enemies[i]:getName() end) end");
        frame();
    }
    const std::string text = log.text();
    EXPECT_LT(text.size(), 2u * 1024 * 1024);
    EXPECT_EQ(20, QeltEngine::test::countIn(text, "Deletion cause: "));
    EXPECT_GE(QeltEngine::test::countIn(text, "(deletion cause above)."), 600 * 20 - 20);
    run("enemies = nil");
}

// An element's draw may fire its onChangeVisibility, whose handler adds
// elements to the sequence drawing it: the sequence's walk of its
// elements goes on over what it had, and the added ones draw next time.
TEST_F(SceneScript, ASequenceDrawsOnWhileAHandlerAddsElements) {
    QeltTest::ScopedRenderSystem renderer(true);
    QeltEngine::test::LogCapture log;
    run(R"(
        seq = CreateCompositionSequence(); seq:setDuration(1); seq:attachTo(getGameRoot())
        hidden = CreateCompositionElement(""); hidden:setVisible(false)
        seq:addElement(CreateCompositionElement("")); seq:addElement(hidden)
        added = 0
        hidden.onChangeVisibility:add(function(shown)
            for i = 1, 64 do seq:addElement(CreateCompositionElement("")); added = added + 1 end
        end)
    )");
    frame();
    EntityManager::getInstance()->renderTree();
    EntityManager::getInstance()->renderTree();
    run(R"(
        out = added .. " " .. tostring(hidden:isVisible())
        seq:destroy(); seq = nil; hidden = nil
    )");
    EXPECT_EQ(global("out"), "64 false");
    EXPECT_EQ(log.text(), "");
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

// Every effector a script can hold is an animation effector, the one a
// notification hands its handler too: play() after a pause starts it again
// from its start and fires onStart (resume is what goes on where it was).
TEST_F(SceneScript, EveryEffectorAScriptHoldsStartsAgainOnPlayAfterAPause) {
    run(R"(
        s = CreateSpriteEntity('')
        element = CreateCompositionElement('')
        element:attachTo(getGameRoot())
        kinds = {
            {name = 'CreateAnimationEffector', fx = CreateAnimationEffector(), attach = true},
            {name = 'CreateAnimationEffector3D', fx = CreateAnimationEffector3D(), attach = true},
            {name = 'CompositionElement:getEffector', fx = element:getEffector()},
        }
        for _, k in ipairs(kinds) do
            k.starts = 0
            k.fx:setKey(1, 0, 0); k.fx:setKey(1, 1, 100)
            if k.attach then k.fx:attachTo(s) end
            k.fx.onStart:add(function(e) k.starts = k.starts + 1; k.handed = e end)
            k.fx:play()
        end
    )");
    for (int i = 0; i < 3; ++i) frame(0.108f);
    run(R"(
        out = ''
        for _, k in ipairs(kinds) do
            local e = k.handed
            e:pause()
            local pausedAt = e:getCurTime()
            e:play()
            out = out .. string.format('%s: %.3f -> %.3f %s %d; ', k.name, pausedAt, e:getCurTime(),
                                       tostring(e:isPaused()), k.starts)
        end
        -- The base class's own play is out of a script's reach.
        baseReached = tostring(pcall(function() Effector.play(kinds[1].handed) end))
    )");
    EXPECT_EQ(global("out"),
              "CreateAnimationEffector: 0.324 -> 0.000 false 2; CreateAnimationEffector3D: 0.324 -> 0.000 false 2; "
              "CompositionElement:getEffector: 0.324 -> 0.000 false 2; ");
    EXPECT_EQ(global("baseReached"), "false");
}

// A time set on a paused animation changes nothing on its target until the
// animation runs again: resume goes on from that time, play starts from 0.
TEST_F(SceneScript, ATimeSetOnAPausedAnimationShowsOnlyOnceItRunsAgain) {
    run(R"(
        s = CreateSpriteEntity('')
        fx = CreateAnimationEffector()
        fx:setKey(1, 0, 0); fx:setKey(1, 1, 100)
        fx:attachTo(s)
        fx:play()
    )");
    for (int i = 0; i < 3; ++i) frame(0.1f);
    run(R"(
        fx:pause()
        pausedX = s:getX()
        fx:setCurTime(0.8)
    )");
    for (int i = 0; i < 3; ++i) frame(0.1f);
    run(R"(
        out = string.format('%.1f %.1f %.1f', pausedX, s:getX(), fx:getCurTime())
        fx:resume()
    )");
    frame(0.1f);
    run(R"(
        out = out .. string.format(' | %.1f', s:getX())
        fx:pause()
        fx:setCurTime(0.5)
        fx:play()
        out = out .. string.format(' | %.1f %.1f', s:getX(), fx:getCurTime())
    )");
    EXPECT_EQ(global("out"), "30.0 30.0 0.8 | 90.0 | 0.0 0.0");
}

} // namespace

// A focus handler run by the frame's queued moves that fails or ends the
// game (os.exit) leaves the frame with its error, but only once every move
// queued in the frame is applied: none keeps a parent that no queue knows.
// The pointer stays on the moved entity, its count carried from the old
// parent to the new one, and the next frames, which destroy the new parent
// and then everything, run clean.
TEST_F(SceneScript, AFocusHandlerLeavingTheQueuedMovesLeavesEveryMoveApplied) {
    struct Case {
        const char* what;
        const char* handler;
        int errorRows;
    };
    const Case cases[] = {
        {"onFocusOut of the old parent fails", "parentA.onFocusOut:add(function() leave(error, 'boom') end)", 1},
        {"onFocusIn of the new parent fails", "parentB.onFocusIn:add(function() leave(error, 'boom') end)", 1},
        {"onFocusOut of the old parent exits", "parentA.onFocusOut:add(function() leave(os.exit, 3) end)", 0},
        {"onFocusIn of the new parent exits", "parentB.onFocusIn:add(function() leave(os.exit, 3) end)", 0},
    };
    InputDispatcher* input = InputDispatcher::getInstance();
    input->activationSignal.notify(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(R"(
            parentA = CreateSpriteEntity(""); parentA:setSize(100, 100); parentA:setPosition(Vector2f(200, 200))
            parentB = CreateSpriteEntity(""); parentB:setSize(100, 100); parentB:setPosition(Vector2f(600, 200))
            item = CreateSpriteEntity(""); item:setSize(20, 20); item:attachTo(parentA)
            before = CreateEntity(); after = {CreateEntity(), CreateEntity(), CreateEntity()}
            armed = true
            function leave(how, value) if armed then armed = false; how(value) end end
        )");
        input->onMouseMove(Vector2f(200, 200));
        frame();
        frame();
        run(c.handler);
        run(R"(
            before:attachTo(parentB); item:attachTo(parentB)
            for _, e in ipairs(after) do e:attachTo(parentB) end
        )");
        {
            QeltEngine::test::LogCapture log;
            const int top = lua_gettop(L);
            EXPECT_THROW(frame(), luabind::error);
            lua_settop(L, top);
            EXPECT_EQ(log.count("Lua error"), c.errorRows);
        }
        QeltEngine::test::LogCapture log;
        run(R"(
            local attached = 0
            for _, e in ipairs({before, item, after[1], after[2], after[3]}) do
                if e:hasParent(parentB) and e:getParent() == parentB then attached = attached + 1 end
            end
            out = attached .. " " .. parentB:getChilds():size() .. " " ..
                  tostring(getScreenFocus(0):getPointedResponder() == item) .. " " ..
                  parentA:getFocusCount() .. " " .. parentB:getFocusCount()
            parentB:destroy()
        )");
        EXPECT_EQ(global("out"), "5 5 true 0 1");
        frame();
        run("getGameRoot():destroyChilds()");
        frame();
        EXPECT_EQ(log.text(), "");
    }
    input->activationSignal.notify(false);
}

// A loaded-resource handler that fails or ends the game (os.exit) leaves the
// pass that makes the loads ready; the load it heard of is freed all the
// same (with its notification, so its handlers can be collected), and the
// loads after it are made ready by the next pass, their handlers heard.
TEST_F(SceneScript, ALoadedResourceHandlerThatLeavesFreesItsLoad) {
    QeltTest::ScopedRenderSystem renderer(true);
    ResourceManager* resources = ResourceManager::getInstance();
    const std::string savedRoot = resources->getResourceRoot();
    resources->closeDataPackage();
    TempFolder data;
    resources->setResourceRoot(data.slash());
    const char* const leaves[] = {"error('boom')", "os.exit(3)"};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(leaves[c]);
        // Files of the case's own: a cached picture would be ready at once.
        const std::string tag = std::to_string(c);
        for (const char* name : {"first", "second", "third"})
            QeltTest::writeFile(data.slash() + name + tag + ".png",
                                QeltTest::makeRgbaPng(2, 2, std::vector<uint8_t>(2 * 2 * 4, 9)));
        run("tag = '" + tag + "'" + R"(
            heard = ""
            kept = setmetatable({}, {__mode = "v"})
            local function load(name, leaves)
                local sprite = CreateSpriteEntity(name .. tag .. ".png")
                local handler = function()
                    heard = heard .. name .. ";"
                    if leaves then )" + leaves[c] + R"( end
                end
                kept[#kept + 1] = handler
                getLastResourceLoadedNotification():add(handler)
                return sprite
            end
            sprites = {load("first", true), load("second"), load("third")}
        )");
        const int top = lua_gettop(L);
        int left = 0;
        for (int i = 0; i < 100000 && resources->getLastResourceLoadedNotification(); ++i) {
            try {
                resources->processLoadedResources();
            } catch (const luabind::error&) {
                ++left;
                lua_settop(L, top);
            }
        }
        EXPECT_EQ(left, 1);
        run(R"(
            collectgarbage(); collectgarbage()
            out = heard .. " " .. #kept .. " " .. sprites[3]:getWidth()
            sprites = nil
        )");
        EXPECT_EQ(global("out"), "first;second;third; 0 2");
        run("getGameRoot():destroyChilds()");
        frame();
    }
    resources->setResourceRoot(savedRoot);
}

// A visibility handler that fails or ends the game (os.exit) inside the
// draw leaves it only once the walk is done: each entity has put back what
// it set for its subtree (a half-transparent parent its own colour), and
// the next draw runs clean.
TEST_F(SceneScript, AVisibilityHandlerLeavingTheDrawLeavesEveryColourAsItWas) {
    EntityManager* m = EntityManager::getInstance();
    for (const char* leave : {"error('boom')", "os.exit(3)"}) {
        SCOPED_TRACE(leave);
        run(std::string(R"(
            parent = CreateSpriteEntity(""); parent:setSize(10, 10); parent:setOpacity(0.5)
            child = CreateSpriteEntity(""); child:setSize(4, 4); child:attachTo(parent)
            sibling = CreateSpriteEntity(""); sibling:setSize(4, 4); sibling:attachTo(parent)
            heard = 0
            child.onChangeVisibility:add(function() )") + leave + R"( end)
            sibling.onChangeVisibility:add(function() heard = heard + 1 end)
        )");
        frame();
        m->renderTree();
        run("child:setVisible(false); sibling:setVisible(false)");
        const int top = lua_gettop(L);
        EXPECT_THROW(m->renderTree(), luabind::error);
        lua_settop(L, top);
        run("out = parent:getColor().a .. ' ' .. heard");
        EXPECT_EQ(global("out"), "1 1");
        run("child.onChangeVisibility:removeAll()");
        m->renderTree();
        run("getGameRoot():destroyChilds()");
        frame();
    }
}

// An activity handler that fails or ends the game (os.exit) as its entity
// or an ancestor is switched keeps the switch from nobody: every entity
// below hears it, those below the failing one too, and one the handler moved
// under its entity as it failed, so each hears the switch back in pairs. The
// first error leaves setActive once the walk is done (to the script's pcall);
// a second failing handler writes its row, and its value is not the one
// that travels. A handler that switches back before it fails has told the
// whole subtree: nobody hears the older value after that.
TEST_F(SceneScript, AnActivityHandlerThatLeavesLetsTheWholeSubtreeHearTheSwitch) {
    struct Case {
        const char* what;
        const char* handler; // the handler that leaves first
        bool exits;          // it ends the game: the switch is not under pcall
        const char* heard;
        const char* left; // what the script got: the first error's message, or "exit"
        int rows;         // "Lua error" rows of both switches
    };
    const char* const inPairs = "a:false inner:false late:false b:false a:true inner:true late:true b:true ";
    const Case cases[] = {
        {"a child's handler fails", "bad.onChangeActivity:add(function() moveLate(); error('first') end)", false,
         inPairs, "first first", 4},
        {"a child's handler ends the game", "bad.onChangeActivity:add(function() moveLate(); os.exit(3) end)", true,
         inPairs, "exit exit", 2},
        {"the switched entity's own handler fails",
         "level.onChangeActivity:add(function() moveLate(); error('first') end)", false, inPairs, "first first", 4},
        {"a child's handler switches the level back, then fails",
         "bad.onChangeActivity:add(function(v) moveLate(); if not v then level:setActive(true) end; error('first') end)",
         false, "a:false a:true inner:true late:true b:true a:true inner:true late:true b:true ", "first first", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(R"(
            heard = ""; left = ""
            function hear(name) return function(v) heard = heard .. name .. ":" .. tostring(v) .. " " end end
            level = CreateEntity()
            a = CreateEntity(); a:attachTo(level)
            bad = CreateEntity(); bad:attachTo(level)
            inner = CreateEntity(); inner:attachTo(bad)
            worse = CreateEntity(); worse:attachTo(level)
            b = CreateEntity(); b:attachTo(level)
            late = CreateEntity(); moved = false
            function moveLate() if not moved then moved = true; late:attachTo(bad) end end
            a.onChangeActivity:add(hear("a")); inner.onChangeActivity:add(hear("inner"))
            b.onChangeActivity:add(hear("b")); late.onChangeActivity:add(hear("late"))
            worse.onChangeActivity:add(function() error("second") end)
        )");
        run(c.handler);
        frame();
        QeltEngine::test::LogCapture log;
        const int top = lua_gettop(L);
        for (const char* value : {"false", "true"}) {
            if (c.exits) {
                EXPECT_FALSE(QeltEngine::test::runLua(std::string("left = left .. ' exit'; level:setActive(") + value +
                                                      "); left = left .. ' went on'"));
            } else {
                run(std::string("local ok, e = pcall(level.setActive, level, ") + value +
                    "); left = left .. ' ' .. tostring(e):match('(%a+)$')");
            }
        }
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(log.count("Lua error"), c.rows);
        run("out = heard .. '| ' .. left:sub(2) .. ' ' .. tostring(level:isActive())");
        EXPECT_EQ(global("out"), std::string(c.heard) + "| " + c.left + " true");
        run("getGameRoot():destroyChilds()");
        frame();
    }
}

// A visibility handler that fails or ends the game (os.exit) as the draw
// meets its hidden parent keeps the change from nobody: every rendered
// entity below hears it, those below the failing one too, and hears the
// parent shown again in turn. The draw leaves with the first error; a second
// failing handler writes its row, and its value does not stay on the stack.
TEST_F(SceneScript, AVisibilityHandlerThatLeavesLetsTheWholeSubtreeHearTheChange) {
    EntityManager* m = EntityManager::getInstance();
    for (const char* leave : {"error('first')", "os.exit(3)"}) {
        SCOPED_TRACE(leave);
        const bool exits = std::string(leave) != "error('first')";
        run(std::string(R"(
            heard = ""
            function hear(name) return function(v) heard = heard .. name .. ":" .. tostring(v) .. " " end end
            parent = CreateSpriteEntity(""); parent:setSize(10, 10)
            a = CreateSpriteEntity(""); a:attachTo(parent)
            bad = CreateSpriteEntity(""); bad:attachTo(parent)
            inner = CreateSpriteEntity(""); inner:attachTo(bad)
            worse = CreateSpriteEntity(""); worse:attachTo(parent)
            b = CreateSpriteEntity(""); b:attachTo(parent)
            a.onChangeVisibility:add(hear("a")); inner.onChangeVisibility:add(hear("inner"))
            b.onChangeVisibility:add(hear("b"))
            worse.onChangeVisibility:add(function() error("second") end)
            bad.onChangeVisibility:add(function() )") + leave + R"( end)
        )");
        frame();
        m->renderTree();
        for (const char* shown : {"false", "true"}) {
            run(std::string("parent:setVisible(") + shown + ")");
            QeltEngine::test::LogCapture log;
            const int top = lua_gettop(L);
            std::string left = "nothing";
            try {
                m->renderTree();
            } catch (const luabind::error&) {
                EXPECT_EQ(lua_gettop(L), top + 1);
                const char* message = lua_tostring(L, -1);
                left = ScriptManager::isExitToken(L, -1) ? "exit" : message ? message : "?";
                lua_settop(L, top);
            }
            EXPECT_EQ(left.substr(left.size() < 5 ? 0 : left.size() - 5), exits ? "exit" : "first");
            EXPECT_EQ(log.count("Lua error"), exits ? 1 : 2);
        }
        run("out = heard");
        EXPECT_EQ(global("out"), "a:false inner:false b:false a:true inner:true b:true ");
        run("getGameRoot():destroyChilds()");
        frame();
    }
}
