// Script handlers that run while their entity, its parent or its dialog is
// being destroyed or closed, doing what games do there: dropping an effect
// into the parent, rescuing a sibling, reading the dying level, destroying
// each other, opening the next dialog, failing. Each case runs its steps
// with a frame after each, sends one key and must leave the end state given.
#include "input/InputDispatcher.h"
#include "input/ScreenFocusInfo.h"
#include "input/QeltKey.h"
#include "scene/EntityManager.h"
#include "ui/WindowEntity.h"
#include "ui/WindowManager.h"
#include "support/LuaTestSupport.h"
#include "support/SceneInputTest.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace QeltEngine {
namespace {

// One row of the table that EachCaseLeavesItsEndState walks through. All rows run inside one test
// on one fixture, so each row must start from the state that closeDialogs and the CASE reset leave
// behind.
struct Case {
    // Shown through SCOPED_TRACE, so a failed expectation names the row it came from.
    const char* name;
    // Lua chunks run in the case's own environment, a frame after each.
    std::vector<const char*> steps;
    // A Lua expression read after the key: the end state as scripts see it.
    const char* result;
    // Compared with the tostring of result. In the first row, "level game 0" is seen, then kept,
    // then the root's child count, joined by single spaces.
    const char* expected;
    // The modal windows' names, bottom first.
    const char* modalStack;
    // Frames that ended with a script error (the game would end there).
    int failedFrames;
    // Rows (by a part of their text) and how many of each the run writes.
    std::vector<std::pair<const char*, int>> rows;
};

// The dialog helper the modal cases share: a named modal window that
// records its modal focus changes and the key A it receives in `seen`.
const char* const kDialogs = R"(
    seen = ""
    function dialog(name)
        local d = CreateModalWindow()
        d:setName(name)
        d.onModalFocusGain:add(function(w, on) seen = seen .. name .. (on and "+ " or "- ") end)
        d:getHotkeySignal(QELTK_A):add(function() seen = seen .. name .. ":A " end)
        return d
    end
)";

// The table is a function-local static, so it is built on the first call and shared by reference
// after that. The rows run in the order they are listed.
const std::vector<Case>& cases() {
    // Steps are raw strings or kDialogs plus a chunk. A row whose modalStack is "" expects no
    // modal window to remain after the key.
    static const std::vector<Case> table = {
        {"an enemy's effect put into its dying level stays where it was made",
         {R"(
            level = CreateRenderedObject(); level:setName("level"); level:attachTo(getGameRoot())
            enemy = CreateRenderedObject(); enemy:attachTo(level)
            enemy.onDestroy:add(function(e)
                puff = CreateRenderedObject(); puff:setName("puff")
                puff:attachTo(e:getParent())
                seen = e:getParent():getName()
            end)
         )",
          "level:destroy()", "kept = puff:getParent():getName(); puff:destroy()"},
         "seen .. ' ' .. kept .. ' ' .. getGameRoot():getChilds():size()", "level game 0", "", 0,
         {{"to entity 'level'(", 1}, {"being destroyed", 1}, {"Accessing deleted object", 0}}},

        {"a coin dropped into a level destroyed later in the same frame stays where it was made",
         {R"(
            level = CreateRenderedObject(); level:setName("level"); level:attachTo(getGameRoot())
            enemy = CreateRenderedObject(); enemy:attachTo(level)
            enemy.onDestroy:add(function(e)
                coin = CreateRenderedObject(); coin:setName("coin")
                coin.onDestroy:add(function() stored = "coin" end)
                coin:attachTo(e:getParent())
            end)
            level.onDestroy:add(function(e) seen = tostring(e:getEntityNamed("coin")) end)
         )",
          "enemy:destroy(); level:destroy()", "kept = coin:getParent():getName(); coin:destroy()"},
         "seen .. ' ' .. kept .. ' ' .. stored .. ' ' .. getGameRoot():getChilds():size()", "nil game coin 0", "",
         0, {{"entity 'coin'", 1}, {"to entity 'level'(", 1}, {"being destroyed", 1}}},

        {"a treasure rescued before its level is destroyed in the same frame dies where it stood",
         {R"(
            level = CreateRenderedObject(); level:setName("level"); level:attachTo(getGameRoot())
            enemy = CreateRenderedObject(); enemy:attachTo(getGameRoot())
            treasure = CreateRenderedObject(); treasure:setName("treasure"); treasure:attachTo(level)
            enemy.onDestroy:add(function()
                holder = CreateRenderedObject(); holder:setName("holder")
                treasure:attachTo(holder)
            end)
            level.onDestroy:add(function(e)
                seen = e:getEntityNamed("treasure"):getName() .. " " .. treasure:getParent():getName()
            end)
         )",
          "enemy:destroy(); level:destroy()", ""},
         "seen .. ' ' .. holder:getChilds():size() .. ' ' .. tostring(pcall(function() return treasure:getName() end))",
         "treasure level 0 false", "", 0, {{"entity 'treasure'(", 1}, {"being destroyed", 1}}},

        {"a dying level's handler and its children find a child destroyed in the same frame",
         {R"(
            level = CreateRenderedObject(); level:setName("level"); level:attachTo(getGameRoot())
            for i = 1, 3 do
                local enemy = CreateRenderedObject(); enemy:setName("enemy" .. i); enemy:attachTo(level)
            end
            bomb = CreateEntity()
            bomb.onDestroy:add(function() seen = seen .. tostring(level:getEntityNamed("enemy2") ~= nil) .. " " end)
            level.onDestroy:add(function(e)
                seen = seen .. e:getChilds():size() .. " " .. tostring(e:getEntityNamed("enemy2") ~= nil) .. " "
            end)
            level:getEntityNamed("enemy1").onDestroy:add(function(e)
                seen = seen .. tostring(e:getParent():getEntityNamed("enemy2") ~= nil)
            end)
         )",
          "bomb:destroy(); level:getEntityNamed('enemy2'):destroy(); level:destroy()"},
         "seen", "true 3 true true", "", 0,
         {{"Lua error", 0}}},

        {"a tween attached to a dying coin dies with it",
         {R"(
            coin = CreateRenderedObject(); coin:setName("coin"); coin:attachTo(getGameRoot())
            level = CreateRenderedObject(); level:setName("level"); level:attachTo(getGameRoot())
            enemy = CreateEntity()
            coin.onDestroy:add(function(e)
                spin = CreateAnimationEffector(); spin:attachTo(e)
                seen = seen .. spin:getTarget():getName() .. " "
            end)
            enemy.onDestroy:add(function()
                glow = CreateAnimationEffector(); glow:attachTo(level)
            end)
            level.onDestroy:add(function(e) seen = seen .. glow:getTarget():getName() .. " " end)
         )",
          "coin:destroy(); enemy:destroy(); level:destroy()"},
         "seen .. tostring(pcall(function() return spin:getTarget() end)) .. ' ' .. "
         "tostring(pcall(function() return glow:getTarget() end))",
         "coin level false false", "", 0, {{"Lua error", 0}, {"being destroyed", 0}}},

        {"destroying an entity that is being destroyed writes an Error row naming it",
         {R"(
            level = CreateRenderedObject(); level:setName("level"); level:attachTo(getGameRoot())
            enemy = CreateRenderedObject(); enemy:setName("enemy"); enemy:attachTo(level)
            crate = CreateEntity(); crate:setName("crate")
            enemy.onDestroy:add(function(e)
                e:destroy(); level:destroyChilds(); level:destroy()
                crate:destroy(); seen = "done"
            end)
         )",
          "level:destroy(); level:destroy()"},
         "seen .. ' ' .. getGameRoot():getChilds():size()", "done 0", "", 0,
         {{"Trying to destroy entity 'enemy'(", 1},
          {"Trying to destroy the children of entity 'level'(", 1},
          {"Trying to destroy entity 'level'(", 1},
          {"crate", 0}}},

        {"a sibling rescued into a new holder dies with its level",
         {R"(
            level = CreateRenderedObject(); level:attachTo(getGameRoot())
            enemy = CreateRenderedObject(); enemy:attachTo(level)
            treasure = CreateRenderedObject(); treasure:setName("treasure"); treasure:attachTo(level)
            enemy.onDestroy:add(function()
                holder = CreateRenderedObject(); holder:setName("holder")
                treasure:attachTo(holder)
            end)
         )",
          "level:destroy()", ""},
         "holder:getChilds():size() .. ' ' .. tostring(pcall(function() return treasure:getName() end))",
         "0 false", "", 0, {{"entity 'treasure'(", 1}, {"being destroyed", 1}}},

        {"an entity returning itself to a pool still dies",
         {R"(
            x = CreateRenderedObject(); x:setName("pooled"); x:attachTo(getGameRoot())
            x.onDestroy:add(function(e)
                pool = CreateRenderedObject()
                e:attachTo(pool)
            end)
         )",
          "x:destroy()", ""},
         "pool:getChilds():size() .. ' ' .. tostring(pcall(function() return x:getName() end))", "0 false", "",
         0, {{"entity 'pooled'(", 1}, {"being destroyed", 1}}},

        {"a child reads its dying level where it stood",
         {R"(
            stage = CreateRenderedObject(); stage:setPosition(Vector2f(100, 0)); stage:attachTo(getGameRoot())
            level = CreateRenderedObject(); level:setPosition(Vector2f(10, 20)); level:attachTo(stage)
            enemy = CreateRenderedObject(); enemy:attachTo(level)
            enemy.onDestroy:add(function(e)
                seen = level:getPosition().x .. " " .. level:getScrPosition().x .. " " .. e:getScrPosition().y
            end)
         )",
          "level:destroy()"},
         "seen", "10 110 20", "", 0, {{"being destroyed", 0}}},

        {"two entities whose handlers destroy each other die in one pass",
         {R"(
            a = CreateEntity(); b = CreateEntity()
            a.onDestroy:add(function() seen = seen .. "a "; b:destroy() end)
            b.onDestroy:add(function() seen = seen .. "b "; a:destroy() end)
         )",
          "seen = ''; a:destroy()", "seen = seen .. '/ '; c = CreateEntity(); d = CreateEntity()\n"
                                    "c.onDestroy:add(function() seen = seen .. 'c '; d:destroy() end)\n"
                                    "d.onDestroy:add(function() seen = seen .. 'd '; c:destroy() end)",
          "d:destroy(); c:destroy()"},
         "seen .. getGameRoot():getChilds():size()", "a b / d c 0", "", 0, {{"Accessing deleted object", 0}}},

        {"a handler's script error in a dying subtree ends the frame after the pass",
         {R"(
            level = CreateEntity()
            bad = CreateEntity(); bad:attachTo(level)
            good = CreateEntity(); good:attachTo(level)
            bad.onDestroy:add(function() local state = {}; state.hud:show() end)
            good.onDestroy:add(function() seen = "good" end)
         )",
          "level:destroy()"},
         "seen .. ' ' .. getGameRoot():getChilds():size()", "good 0", "", 1, {{"Lua error", 1}}},

        {"a dialog's close handler opens the next dialog over the one below",
         {kDialogs, "base = dialog('base'); first = dialog('first')\n"
                    "first.onModalFocusGain:add(function(w, on) if not on then dialog('second') end end)",
          "first:destroy()"},
         "seen", "base- first- second:A ", "base second", 0, {}},

        {"a text field finishing its editing as its dialog closes opens a saved dialog",
         {kDialogs, R"(
            form = dialog("form")
            field = createTextFieldEntity(); field:attachTo(form)
            form:registerControl(field); form:switchControlFocus(field, nil)
            field.onEditingFinished:add(function() dialog("saved") end)
         )",
          "form:destroy()"},
         "seen", "form- saved:A ", "saved", 0, {}},

        {"a queue of dialogs, each opened by the last one's close handler",
         {kDialogs, R"(
            queue = {"one", "two", "three"}
            function openNext()
                local name = table.remove(queue, 1)
                if not name then return end
                current = dialog(name)
                current.onModalFocusGain:add(function(w, on) if not on then openNext() end end)
            end
            openNext()
         )",
          "current:destroy()", "current:destroy()"},
         "seen", "one- two- three:A ", "three", 0, {}},

        {"a dialog opened while another is being pushed goes on top",
         {kDialogs, R"(
            under = dialog("under")
            under.onModalFocusGain:add(function(w, on)
                if not on and not extra then extra = dialog("extra") end
            end)
            dialog("pushed")
         )"},
         "seen", "under- extra:A ", "under pushed extra", 0, {}},

        {"a close handler reaches an entity destroyed in the same frame",
         {kDialogs, R"(
            shade = CreateRenderedObject(); shade:setName("shade"); shade:attachTo(getGameRoot())
            pause = dialog("pause")
            pause.onModalFocusGain:add(function(w, on)
                if not on then seen = seen .. shade:getName() .. " "; shade:destroy() end
            end)
         )",
          "shade:destroy(); pause:destroy()"},
         "seen .. getGameRoot():getChilds():size()", "pause- shade 0", "", 0,
         {{"Accessing deleted object", 0}}},

        {"a dying level's own handler finds its children where they were",
         {R"(
            level = CreateRenderedObject(); level:setName("level"); level:attachTo(getGameRoot())
            score = CreateRenderedObject(); score:setName("score"); score:attachTo(level)
            board = CreateRenderedObject(); board:attachTo(level)
            line = CreateRenderedObject(); line:setName("line"); line:attachTo(board)
            level.onDestroy:add(function(e)
                seen = e:getEntityNamed("score"):getName() .. " " .. e:getChilds():size() .. " " ..
                       e:getEntityNamed("line"):getParent():getChilds():size() .. " " .. e:getParent():getName()
            end)
         )",
          "level:destroy()"},
         "seen .. ' ' .. getGameRoot():getChilds():size()", "score 2 1 game 0", "", 0,
         {{"Lua error", 0}, {"Accessing deleted object", 0}}},

        {"a child reads its dying parent and finds its sibling there",
         {R"(
            level = CreateRenderedObject(); level:setName("level"); level:attachTo(getGameRoot())
            enemy = CreateRenderedObject(); enemy:attachTo(level)
            treasure = CreateRenderedObject(); treasure:setName("treasure"); treasure:attachTo(level)
            enemy.onDestroy:add(function(e)
                local parent = e:getParent()
                seen = parent:getName() .. " " .. parent:getEntityNamed("treasure"):getName() .. " " ..
                       parent:getChilds():size() .. " " .. parent:getChilds():get(1):getName()
            end)
         )",
          "level:destroy()"},
         "seen", "level treasure 2 treasure", "", 0, {{"Lua error", 0}}},

        {"a name dialog's close handler and its field's handler read the dialog's fields",
         {kDialogs, R"(
            form = dialog("name")
            field = createTextFieldEntity(); field:setName("nameField"); field:attachTo(form)
            form:registerControl(field); form:switchControlFocus(field, nil); field:setText("Ann")
            form.onModalFocusGain:add(function(w, on)
                if not on then seen = seen .. w:getEntityNamed("nameField"):getText() .. " " end
            end)
            field.onEditingFinished:add(function(changed, text)
                seen = seen .. text .. " " .. field:getParent():getName() .. " "
            end)
         )",
          "form:destroy()"},
         "seen", "name- Ann Ann name ", "", 0, {{"Lua error", 0}}},

        {"the second onDestroy handler stores the score after the first failed",
         {R"(
            level = CreateEntity()
            level.onDestroy:add(function() local state = {}; state.hud:show() end)
            level.onDestroy:add(function() stored = "score" end)
            other = CreateEntity(); other.onDestroy:add(function() seen = "other" end)
         )",
          "level:destroy(); other:destroy()"},
         "seen .. ' ' .. stored .. ' ' .. getGameRoot():getChilds():size()", "other score 0", "", 1,
         {{"Lua error", 1}}},

        {"a failing close handler leaves its field to store the typed name",
         {kDialogs, R"(
            state = {}
            form = dialog("form")
            field = createTextFieldEntity(); field:attachTo(form)
            form:registerControl(field); form:switchControlFocus(field, nil); field:setText("Ann")
            form.onModalFocusGain:add(function(w, on) if not on then state.hud:show() end end)
            field.onEditingFinished:add(function(changed, text) stored = text end)
         )",
          "form:destroy()"},
         "seen .. stored", "form- Ann", "", 1, {{"Lua error", 1}}},

        {"a close handler's script error during a frame ends the game after the pass",
         {kDialogs, "state = {}\npause = dialog('pause')\n"
                    "pause.onModalFocusGain:add(function(w, on) if not on then state.hud:show() end end)",
          "pause:destroy()"},
         "seen .. tostring(pcall(function() return pause:getName() end))", "pause- false", "", 1,
         {{"Lua error", 1}}},

        {"a close handler's new look for its dying OK button is left as it was",
         {kDialogs, R"(
            confirm = dialog("confirm")
            ok = CreateButtonEntity(CreateSpriteEntity(""), nil, nil); ok:attachTo(confirm)
            look = CreateSpriteEntity(""); look:setName("look")
            confirm.onModalFocusGain:add(function(w, on) if not on then ok:setSpriteOnStateDown(look) end end)
         )",
          "confirm:destroy()", "kept = look:getParent():getName(); look:destroy()"},
         "seen .. kept .. ' ' .. tostring(pcall(function() return look:getName() end))", "confirm- game false", "",
         0, {{"is left as it was", 1}, {"locked entity", 0}}},

        {"sounds given to a dying panel's controls are left as they were",
         {R"(
            panel = CreateRenderedObject(); panel:attachTo(getGameRoot())
            box = createCheckBoxEntity(nil, nil); box:attachTo(panel)
            ok = CreateButtonEntity(nil, nil, nil); ok:attachTo(panel)
            tick = CreateSFXTrack(""); tick:setName("tick")
            click = CreateSFXTrack(""); click:setName("click")
            panel.onDestroy:add(function() box:setSFXTrack(tick); ok:setSFXTrackOnPress(click) end)
         )",
          "panel:destroy()",
          "kept = tick:getName() .. ' ' .. click:getName() .. ' ' .. tick:getParent():getName(); "
          "tick:destroy(); click:destroy()"},
         "kept .. ' ' .. tostring(pcall(function() return tick:getName() end)) .. ' ' .."
         "tostring(pcall(function() return click:getName() end))", "tick click game false false", "", 0,
         {{"is left as it was", 2}, {"locked entity", 0}}},

        {"sounds given to a control whose own destruction waits later in the same pass go with it",
         {R"(
            first = CreateRenderedObject(); first:attachTo(getGameRoot())
            second = CreateRenderedObject(); second:attachTo(getGameRoot())
            ok = CreateButtonEntity(nil, nil, nil); ok:setName("ok"); ok:attachTo(second)
            click = CreateSFXTrack(""); click:setName("click")
            first.onDestroy:add(function() ok:setSFXTrackOnFocusIn(""); ok:setSFXTrackOnPress(click) end)
         )",
          "first:destroy(); second:destroy()", "seen = 'frame'"},
         "tostring(pcall(function() return click:getName() end)) .. ' ' .."
         "tostring(getGameRoot():getEntityNamed('ok SFXTrackOnFocusIn'))",
         "false nil", "", 0, {{"locked entity", 0}, {"Lua error", 0}}},

        {"a window registered as a control of a window inside it, then of another, dies with its subtree",
         {R"(
            outer = CreateWindowLayerEntity():createWindow()
            innerLayer = CreateWindowLayerEntity(); innerLayer:attachTo(outer)
            inner = innerLayer:createWindow(); inner:registerControl(outer)
            other = CreateWindowLayerEntity():createWindow(); other:setName("other"); other:registerControl(outer)
         )",
          "outer:destroy()"},
         "tostring(pcall(function() return inner:getName() end)) .. ' ' .. other:getName()", "false other", "", 0,
         {{"Lua error", 0}}},
    };
    // Returned by const reference, so callers read the one static table and never copy it.
    return table;
}

// Builds on test::SceneInputTest, whose frame, input, m, activate and moveTo the tests below
// drive.
class DestructionHandlers : public test::SceneInputTest {
protected:
    // Dialogs and game children are torn down while the base fixture still holds the scene, and
    // only then does the base tear-down run.
    void TearDown() override {
        // Runs even when a case aborted midway through an ASSERT, so a half-built scene does not
        // outlive the test.
        closeDialogs();
        SceneInputTest::TearDown();
    }
    // Used after every table row and at tear-down. The modal list is copied before the loop,
    // because destroying a window can change the manager's list while the loop walks it.
    void closeDialogs() {
        if (WindowManager* windows = WindowManager::peekInstance())
            for (WindowEntity* w : std::vector<WindowEntity*>(windows->getModalWindows())) w->destroy();
        // Entities made since the last frame become children first.
        m->processPending();
        // Queues every entity the row left under the game root for destruction, including levels
        // that no script destroyed.
        m->getGame()->destroyChilds();
        // The frame carries out the queued destructions and fires their handlers, so the next row
        // starts with an empty root.
        frame();
    }
    // Joins the manager's modal window names with single spaces, bottom first. The result is ""
    // when there is no WindowManager instance or no modal window, which matches rows whose
    // modalStack is "".
    std::string modalStack() {
        // Stays empty until the first name, so no leading space is ever written.
        std::string names;
        if (WindowManager* windows = WindowManager::peekInstance())
            for (WindowEntity* w : windows->getModalWindows()) names += (names.empty() ? "" : " ") + w->getName();
        // For example, the row that opens a dialog while another is pushed expects "under pushed
        // extra".
        return names;
    }
    // A frame, as the main loop turns it: a script error leaving it would end
    // the game there. The error's message stays on the Lua stack; it is
    // taken off, as the program's later tests expect an empty stack.
    bool frameEndsWithScriptError() {
        // The same state that test::runLua chunks execute in, so the stack measured here is the
        // one the frame's scripts use.
        lua_State* L = ScriptManager::getInstance()->getLuaState();
        // The height is saved before the frame, so that anything an escaping error leaves behind
        // can be cut back to it.
        const int top = lua_gettop(L);
        // Only std::exception is caught here. Any other thrown type passes through and fails the
        // test.
        try {
            frame();
        } catch (const std::exception&) {
            // Drops the error message and anything above the saved height, leaving the stack as it
            // was before the frame.
            lua_settop(L, top);
            // The caller counts true results against the row's failedFrames. For example, the row
            // whose first onDestroy handler fails expects exactly 1.
            return true;
        }
        // A frame that returns normally counts as a clean frame, even if it wrote rows to the log.
        return false;
    }
};

// Every row runs in this one test. A failing ASSERT returns from the whole test, so the rows after
// it do not run.
TEST_F(DestructionHandlers, EachCaseLeavesItsEndState) {
    // Rows share the Lua state and the fixture. Isolation comes from the per-row CASE table and
    // the cleanup at the end of the loop.
    for (const Case& c : cases()) {
        // Each failure message carries the row's name, because all rows report from the same test.
        SCOPED_TRACE(c.name);
        // Builds a fresh environment for the row. Reads that miss in CASE fall through to _G, so
        // engine functions like CreateRenderedObject resolve, while assignments land in CASE. seen
        // starts as '' so handlers can append to it.
        ASSERT_TRUE(test::runLua("CASE = setmetatable({seen = ''}, {__index = _G})"));
        // Counts the frames in this row that ended with a script error, one per step at most.
        int failed = 0;
        // Holds the captured log text after the capture scope below has closed.
        std::string rows;
        {
            // Captures rows written by the steps, their frames, the key and the result expression,
            // and by nothing after that.
            test::LogCapture log;
            // Steps run in order. In the mutual-destroy row, the second step runs only after the
            // first pass has finished, which gives "a b / d c".
            for (const char* step : c.steps) {
                // With local _ENV = CASE, the chunk's globals resolve in CASE. Functions the chunk
                // defines keep CASE as their _ENV, so handlers fired later, inside a frame, also
                // write to CASE.seen.
                EXPECT_TRUE(test::runLua(std::string("local _ENV = CASE\n") + step));
                // One frame follows every step, the last included, so each row's destructions have
                // run before the key arrives.
                if (frameEndsWithScriptError()) ++failed;
            }
            // Press and release of A. In the dialog rows, the expected strings show only the top
            // modal window's hotkey firing, as in "base- first- second:A ".
            input->onKey(QELTK_A, true, 'a');
            // The release is sent too, so no key is left held down for the next row.
            input->onKey(QELTK_A, false, 'a');
            // The expression is wrapped in tostring and stored as CASE.result. Because _ENV is
            // CASE, a plain result assignment does not reach the global.
            EXPECT_TRUE(test::runLua(std::string("local _ENV = CASE\nresult = tostring(") + c.result + ")"));
            // Copied while the capture is still alive. The scope that closes next ends the
            // capture.
            rows = log.text();
        }
        // Copies CASE.result into the global that test::luaGlobalText reads.
        ASSERT_TRUE(test::runLua("result = CASE.result"));
        // EXPECT_EQ between a C string and a std::string compares the text. For the queue row,
        // "one- two- three:A " must match exactly, trailing space included.
        EXPECT_EQ(c.expected, test::luaGlobalText("result"));
        // Checked after the key and before closeDialogs, so it shows which modal windows the row's
        // handlers left open.
        EXPECT_EQ(c.modalStack, modalStack());
        // failedFrames is compared with the count from frameEndsWithScriptError across all of the
        // row's steps.
        EXPECT_EQ(c.failedFrames, failed);
        // Each pair names a piece of text and how many times it must appear. A zero count asserts
        // that the text never appears.
        for (const auto& row : c.rows) {
            // Occurrences are counted by searching again one character past each hit, so
            // overlapping hits each count.
            int n = 0;
            // For example, {"being destroyed", 1} passes only if that text appears exactly once in
            // the captured rows.
            for (std::string::size_type at = rows.find(row.first); at != std::string::npos;
                 at = rows.find(row.first, at + 1))
                ++n;
            // On a mismatch, the searched text and the whole captured log are printed, so the row
            // that broke the count can be seen.
            EXPECT_EQ(row.second, n) << row.first << " in:\n" << rows;
        }
        // Destroys the modal windows and the root's children, then runs a frame, so the next row
        // starts without this row's scene.
        closeDialogs();
        // Clears CASE and the global result. The full collection then releases Lua references from
        // the finished row before the next row runs.
        ASSERT_TRUE(test::runLua("CASE = nil; result = nil; collectgarbage()"));
    }
}

// A window under the pointer is destroyed together with a crate; the
// window's onFocusOut, fired as it lets go of the pointer, fails. The pass
// still carries out both destructions, the frame ends with the error, and
// the handler is not fired a second time later.
TEST_F(DestructionHandlers, AFocusOutErrorLetsThePassFinish) {
    // Has to be called before the pointer is moved and focus is tested. The drag tests below also
    // call it first.
    activate();
    // outs counts how many times onFocusOut fires. Its handler then fails by indexing a nil field,
    // and the crate's handler records "crate" only if its destruction runs.
    ASSERT_TRUE(test::runLua(R"(
        outs = 0; seen = ""
        popup = CreateModalWindow()
        popup.onFocusOut:add(function() outs = outs + 1; local state = {}; state.hud:show() end)
        crate = CreateEntity(); crate.onDestroy:add(function() seen = "crate" end)
    )"));
    // Puts the pointer at 10,10. The test's comment takes the popup to be under the pointer there,
    // so destroying it makes it let go of the pointer.
    moveTo(10, 10);
    // Both destructions are queued in one chunk, so the same frame carries them out.
    ASSERT_TRUE(test::runLua("popup:destroy(); crate:destroy()"));
    {
        test::LogCapture log;
        // The failing onFocusOut must end this frame with an error. The restored Lua stack leaves
        // the runLua calls that follow working.
        EXPECT_TRUE(frameEndsWithScriptError());
        // pcall returns false for both getName calls once the entities are gone. Together with
        // seen, that makes the expected "crate false false".
        ASSERT_TRUE(test::runLua("result = seen .. ' ' .. tostring(pcall(function() return popup:getName() end)) "
                                 ".. ' ' .. tostring(pcall(function() return crate:getName() end))"));
        EXPECT_EQ("crate false false", test::luaGlobalText("result"));
        // Exactly one Lua error row: the failed handler is logged once, even though the pass went
        // on to destroy the crate.
        EXPECT_EQ(1, log.count("Lua error"));
    }
    // Clears the pointer focuses. A popup still holding focus would fire onFocusOut again here.
    input->clearFocuses();
    // A second frame after clearing, so that a second onFocusOut would have had the chance to run.
    frame();
    // outs must still be 1, which shows the failed handler was not fired again after the first
    // pass.
    ASSERT_TRUE(test::runLua("result = tostring(outs)"));
    EXPECT_EQ("1", test::luaGlobalText("result"));
}

// A piece picks itself up as it is destroyed: the drag cannot outlive it.
TEST_F(DestructionHandlers, ADragStartedOnADyingEntityEndsWithIt) {
    // Pointer 0 needs to be active and placed before the handler asks getScreenFocus(0) for a
    // drag.
    activate();
    moveTo(10, 10);
    // The piece starts a sticky drag of itself from its own onDestroy, and seen records that the
    // handler got that far.
    ASSERT_TRUE(test::runLua(R"(
        piece = CreateRenderedObject(); piece:attachTo(getGameRoot())
        piece.onDestroy:add(function(e) getScreenFocus(0):startStickyDrag(e); seen = "picked" end)
        piece:destroy()
    )"));
    // The destruction and its handler run during this frame.
    frame();
    // Focus 0 must exist, otherwise the drag check below could not be made.
    ScreenFocusInfo* focus = input->getScreenFocusAt(0);
    ASSERT_NE(nullptr, focus);
    // After the frame, no drag responder remains, even though the handler started a drag of the
    // dying piece.
    EXPECT_EQ(nullptr, focus->getDragResponder());
    // Moving the pointer after the destruction must not bring back a drag of the removed piece.
    moveTo(20, 20);
    // Read again from Lua. tostring(nil) gives "nil", so "picked nil" means the handler ran and no
    // drag is left.
    ASSERT_TRUE(test::runLua("result = seen .. ' ' .. tostring(getScreenFocus(0):getDragResponder())"));
    EXPECT_EQ("picked nil", test::luaGlobalText("result"));
}

// A drag started while a level under the pointer is being destroyed never
// enters the level: the dragged ghost hears each onDragFocusIn followed by
// its onDragFocusOut. A drag of the dying level itself is refused.
TEST_F(DestructionHandlers, ADyingEntityTakesNoPointer) {
    // One way a drag can start while the level is being destroyed, with the trail the ghost must
    // write and the number of refusal rows expected.
    struct Variant {
        const char* name;
        // Lua run in CASE before the level is destroyed. It hooks a handler that starts the drag,
        // or starts a drag right away.
        const char* start;
        // The expected ghost trail. "" in the last variant means the ghost never takes part.
        const char* seen;
        // How many times the refusal text must appear in the log: 1 when the dying level itself is
        // dragged, and 0 otherwise.
        int refused;
    };
    // In the second variant, the piece's onDragAbort starts the ghost's drag when the level's
    // destruction ends the piece's drag.
    const Variant variants[] = {
        {"a drag started from the level's onDestroy",
         "level.onDestroy:add(function() f:startStickyDrag(ghost) end)", "in:root out:root ", 0},
        {"a drag started as the pointer lets go of the level (a piece in it was dragged)",
         "piece = CreateEntity(); piece:attachTo(level)\n"
         "piece.onDragAbort:add(function() f:startStickyDrag(ghost) end)\n"
         "f:startStickyDrag(piece)",
         "in:root out:root ", 0},
        {"a drag of the dying level itself", "level.onDestroy:add(function(e) f:startStickyDrag(e) end)", "", 1},
    };
    // Pointer 0 must be active before the variants use getScreenFocus(0).
    activate();
    // 300,300 is the position each variant gives its level, and the level is 200 by 200.
    moveTo(300, 300);
    // Variants share the pointer placed above. Each one clears the root and its CASE at the end of
    // the loop.
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        // Fresh CASE for each variant. The ghost logs the name of the pointed responder on each
        // drag focus in and out, so the trail shows where the drag went.
        ASSERT_TRUE(test::runLua(R"(
            CASE = setmetatable({seen = ''}, {__index = _G})
            local _ENV = CASE
            f = getScreenFocus(0)
            level = CreateSpriteEntity(""); level:setName("level"); level:setSize(200, 200)
            level:setPosition(Vector2f(300, 300)); level:attachTo(getGameRoot())
            ghost = CreateEntity(); ghost:setName("ghost")
            ghost.onDragFocusIn:add(function(g, focus)
                seen = seen .. "in:" .. focus:getPointedResponder():getName() .. " "
            end)
            ghost.onDragFocusOut:add(function(g, focus)
                seen = seen .. "out:" .. focus:getPointedResponder():getName() .. " "
            end)
        )"));
        // Entities made since the last frame become children during this frame, so the level is in
        // place before start runs.
        frame();
        // Runs the variant's start in CASE, so f, level and ghost resolve to this variant's
        // objects.
        ASSERT_TRUE(test::runLua(std::string("local _ENV = CASE\n") + v.start));
        // Declared inside the loop body, so each variant counts only the rows written from its own
        // destroy onward.
        test::LogCapture log;
        // Destroys the level named through CASE, since this chunk has no local _ENV.
        ASSERT_TRUE(test::runLua("CASE.level:destroy()"));
        // The destruction pass, with the handlers that start drags, runs in this frame.
        frame();
        // A second frame runs before the drag is finished, so the trail covers frames after the
        // pass as well.
        frame();
        // finishDrag ends any drag still running. _G.result is named in full because a plain
        // result would land in CASE under this _ENV.
        ASSERT_TRUE(test::runLua("local _ENV = CASE\nf:finishDrag(); _G.result = seen"));
        // "in:root out:root " means each focus-in the ghost heard was followed by its focus-out,
        // and the level's name never appears.
        EXPECT_EQ(v.seen, test::luaGlobalText("result"));
        // Counts the refusal row. It is 1 only when the dying level itself was passed to
        // startStickyDrag.
        EXPECT_EQ(v.refused, log.count("is being destroyed; nothing is dragged"));
        // Queues the variant's remaining entities, the ghost among them, for destruction.
        m->getGame()->destroyChilds();
        // Carries out those destructions, so the next variant starts with an empty root.
        frame();
        // Drops CASE and result and collects, so the next variant's handlers cannot reach this
        // variant's objects through Lua.
        ASSERT_TRUE(test::runLua("CASE = nil; result = nil; collectgarbage()"));
    }
}

} // namespace
} // namespace QeltEngine
