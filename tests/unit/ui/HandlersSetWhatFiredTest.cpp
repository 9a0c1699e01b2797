// Script handlers that change what fired them, as games write them: a form
// moving on to its next field, a cursor showing "busy" as it is told it
// turned active, a puzzle picking the next piece up as one is dropped, two
// sliders kept in step, one of which snaps. Each case runs its steps (Lua, or
// pointer and key input through the dispatcher) with a frame after each and
// must leave the end state given: what the handlers set stays, and no
// handler hears a change twice or a change already replaced.
#include "input/InputDispatcher.h"
#include "input/QeltKey.h"
#include "scene/Entity.h"
#include "scene/EntityManager.h"
#include "support/LuaTestSupport.h"
#include "support/SceneInputTest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

// One row: steps (Lua or input lines) and an end-state expression with the text its tostring must
// give.
struct Case {
    // Passed to SCOPED_TRACE, so a failure names the case.
    const char* name;
    // Lua chunks run in the case's own environment, or input lines:
    // "@type text", "@enter", "@touch x y" (a touch begins), "@press x y",
    // "@release". A frame runs after each.
    std::vector<const char*> steps;
    // A Lua expression read at the end: the end state as scripts see it.
    const char* result;
    // Compared with tostring of `result`, so booleans and nil are written as "true", "false" and
    // "nil".
    const char* expected;
};

// Helpers the cases share: a sprite of a size (`quad`), and the sprites and
// controls they make are named.
const char* const kHelpers = R"(
    seen = ""
    function quad(name, w, h)
        local s = CreateSpriteEntity("")
        s:setName(name)
        s:setSize(w, h)
        return s
    end
    -- The names of the given sprites that are visible.
    function shown(...)
        local t = ""
        for _, s in ipairs({...}) do if s:isVisible() then t = t .. s:getName() .. " " end end
        return t
    end
)";

// A function-local static, built once and shared by reference.
const std::vector<Case>& cases() {
    // Most cases start with kHelpers as their first step, so quad and shown become CASE fields.
    // The rename and activity cases skip it and rely on the `seen` that the CASE table starts
    // with.
    static const std::vector<Case> table = {
        {"one Enter finishes the editing once and the next keys go to the field the handler chose",
         {kHelpers, R"(
            window = CreateWindowLayerEntity():createWindow()
            function field(name)
                local f = createTextFieldEntity()
                f:setName(name); f:attachTo(window); window:registerControl(f)
                return f
            end
            first = field("first"); second = field("second")
            first.onEditingFinished:add(function(changed, text)
                seen = seen .. tostring(changed) .. " " .. text .. " "
                window:switchControlFocus(second, nil)
            end)
            window:switchControlFocus(first, nil)
         )",
          "@type abc", "@enter", "@type d"},
         "seen .. '| ' .. first:getText() .. ' ' .. second:getText()", "true abc | abc d"},

        {"a touch cursor's handler that shows busy as it turns active: busy stays",
         {kHelpers, R"(
            getOnCursorInit():add(function(c) touch = c end)
         )",
          "@touch 900 700", R"(
            for _, name in ipairs({"CursorIdle", "CursorActive", "CursorBusy"}) do
                touch:setSpriteCursor(name, quad(name, 4, 4))
            end
            touch:set("CursorIdle")
            touch.onStateChange:add(function(old, new)
                seen = seen .. touch:getCurrentStateName() .. ">" .. new:getName() .. " "
                if new:getName() == "CursorActive" then touch:set("CursorBusy") end
            end)
            touch.onStateChange:add(function(old, new) seen = seen .. "then:" .. new:getName() .. " " end)
            touch:set("CursorActive")
            seen = seen .. "| " .. touch:getCurrentStateName()
         )"},
         "seen", "CursorIdle>CursorActive CursorIdle>CursorBusy then:CursorBusy | CursorBusy"},

        {"a puzzle picks the next piece up as one is dropped",
         {kHelpers, R"(
            f = getScreenFocus(0)
            piece = quad("piece", 10, 10); piece:attachTo(getGameRoot())
            nextPiece = quad("next", 10, 10); nextPiece:attachTo(getGameRoot())
            piece.onDragFinish:add(function(p, focus)
                seen = seen .. "dropped "
                focus:startStickyDrag(nextPiece)
            end)
            nextPiece.onDragFinish:add(function() seen = seen .. "next dropped " end)
            f:startStickyDrag(piece)
         )",
          "f:finishDrag(); seen = seen .. f:getDragResponder():getName() .. ' ' .. tostring(f:dragIsSticky()) .. ' '",
          "f:finishDrag()"},
         "seen .. tostring(f:getDragResponder())", "dropped next true next dropped nil"},

        {"a drag dropped by the button's release picks the next piece up",
         {kHelpers, R"(
            piece = quad("piece", 100, 100); piece:setPosition(Vector2f(300, 300)); piece:attachTo(getGameRoot())
            nextPiece = quad("next", 10, 10); nextPiece:attachTo(getGameRoot())
            piece.onClickBegin:add(function(p, focus) focus:startDrag(p) end)
            piece.onDragFinish:add(function(p, focus) focus:startStickyDrag(nextPiece) end)
         )",
          "@press 300 300", "@release"},
         "getScreenFocus(0):getDragResponder():getName()", "next"},

        {"an aborted drag's handler picks another piece up",
         {kHelpers, R"(
            f = getScreenFocus(0)
            piece = quad("piece", 10, 10); piece:attachTo(getGameRoot())
            spare = quad("spare", 10, 10); spare:attachTo(getGameRoot())
            piece.onDragAbort:add(function(p, focus) focus:startStickyDrag(spare) end)
            f:startStickyDrag(piece)
         )",
          "abortDrags()"},
         "f:getDragResponder():getName()", "spare"},

        {"a destroyed piece's abort handler picks up another piece, not itself",
         {kHelpers, R"(
            f = getScreenFocus(0)
            piece = quad("piece", 10, 10); piece:attachTo(getGameRoot())
            spare = quad("spare", 10, 10); spare:attachTo(getGameRoot())
            piece.onDragAbort:add(function(p, focus) focus:startStickyDrag(p) end)
            f:startStickyDrag(piece)
         )",
          "piece:destroy()", "seen = tostring(f:getDragResponder()); f:startStickyDrag(spare)",
          "spare.onDragAbort:add(function(p, focus) focus:startStickyDrag(piece2) end)\n"
          "piece2 = quad('piece2', 10, 10); piece2:attachTo(getGameRoot()); spare:destroy()"},
         "seen .. ' ' .. f:getDragResponder():getName()", "nil piece2"},

        {"a snapping slider kept in step with a second one: both end snapped",
         {kHelpers, R"(
            a = createSliderEntity(quad("barA", 200, 20), quad("knobA", 20, 20)); a:attachTo(getGameRoot())
            b = createSliderEntity(quad("barB", 200, 20), quad("knobB", 20, 20)); b:attachTo(getGameRoot())
            a.onValueChange:add(function(s, v)
                local w = math.floor(v * 10 + 0.5) / 10
                if math.abs(w - v) > 1e-6 then s:setValue(w) end
            end)
            a.onValueChange:add(function(s, v) b:setValue(v) end)
            b.onValueChange:add(function(s, v) a:setValue(v) end)
            a:setValue(0.537)
         )"},
         "string.format('%.3f %.3f', a:getValue(), b:getValue())", "0.500 0.500"},

        {"a name kept in lower case and copied to a twin: both end lower case",
         {R"(
            hero = CreateEntity(); twin = CreateEntity()
            hero.onRename:add(function(e, old, new) e:setName(string.lower(new)) end)
            hero.onRename:add(function(e, old, new) twin:setName(new) end)
            twin.onRename:add(function(e, old, new) hero:setName(new) end)
            hero:setName("Hero")
         )"},
         "hero:getName() .. ' ' .. twin:getName()", "hero hero"},

        {"an entity kept active by its handler and a twin kept in step: both end active",
         {R"(
            door = CreateEntity(); twin = CreateEntity()
            door.onChangeActivity:add(function(v) if not v then door:setActive(true) end end)
            door.onChangeActivity:add(function(v) twin:setActive(v) end)
            twin.onChangeActivity:add(function(v) door:setActive(v) end)
            door:setActive(false)
         )"},
         "tostring(door:isActive()) .. ' ' .. tostring(twin:isActive())", "true true"},

        {"a door's child that turns the door back on: every child's handlers end with it active",
         {R"(
            door = CreateEntity()
            first = CreateEntity(); first:attachTo(door)
            second = CreateEntity(); second:attachTo(door)
            first.onChangeActivity:add(function(v) if not v then door:setActive(true) end end)
            first.onChangeActivity:add(function(v) seen = seen .. "first:" .. tostring(v) .. " " end)
            second.onChangeActivity:add(function(v) lamp = v; seen = seen .. "second:" .. tostring(v) .. " " end)
         )",
          "door:setActive(false)"},
         "seen .. '| ' .. tostring(lamp) .. ' ' .. tostring(door:isActive()) .. ' ' .. tostring(second:isGlobalActive())",
         "first:true second:true | true true true"},

        {"a digital slider between two steps reports no change",
         {kHelpers, R"(
            s = createSliderEntity(quad("bar", 200, 20), quad("knob", 20, 20)); s:attachTo(getGameRoot())
            s:setDigitalRange(0, 10)
            s:setValue(2)
            s.onValueChange:add(function(e, v) seen = seen .. v .. " " end)
            s:setValue(2.7)
            s:setValue(3.2)
         )"},
         "seen .. '| ' .. s:getValue()", "3 | 3"},

        {"a touch cursor whose shown sprite a button takes over, its handler removing the states",
         {kHelpers, "getOnCursorInit():add(function(c) touch = c end)", "@touch 900 700", R"(
            look = quad("look", 4, 4)
            touch:setSpriteCursor("CaseLook", look); touch:setSpriteCursor("CaseOther", quad("other", 4, 4))
            touch:set("CaseLook")
            touch.onStateChange:add(function(old, new)
                seen = seen .. tostring(new) .. " "
                touch:removeCursor("CaseLook"); touch:removeCursor("CaseOther")
            end)
            button = CreateButtonEntity(look, nil, nil)
         )"},
         "seen .. touch:getCurrentStateName() .. '|' .. look:getParent():getName()", "nil |ButtonEntity"},

        {"a mouse cursor whose old sprite's activity handler picks another state shows that one alone",
         {kHelpers, R"(
            c = GetCursorEntity()
            idle = quad("idle", 4, 4); active = quad("active", 4, 4); busy = quad("busy", 4, 4)
            c:setSpriteCursor("CaseIdle", idle); c:setSpriteCursor("CaseActive", active)
            c:setSpriteCursor("CaseBusy", busy)
            c:set("CaseIdle")
            idle.onChangeActivity:add(function(on) if not on then c:set("CaseBusy") end end)
            c:set("CaseActive")
            seen = c:getCurrentStateName() .. ": " .. shown(idle, active, busy)
            idle.onChangeActivity:removeAll()
            c:removeCursor("CaseIdle"); c:removeCursor("CaseActive"); c:removeCursor("CaseBusy")
         )"},
         "seen", "CaseBusy: CaseBusy "},

        {"a new look for the mouse cursor's shown state, whose old look's handler picks another state",
         {kHelpers, R"(
            c = GetCursorEntity()
            idle = quad("idle", 4, 4); fresh = quad("fresh", 4, 4); busy = quad("busy", 4, 4)
            c:setSpriteCursor("CaseIdle", idle); c:setSpriteCursor("CaseBusy", busy)
            c:set("CaseIdle")
            idle.onChangeActivity:add(function(on) if not on then c:set("CaseBusy") end end)
            c:setSpriteCursor("CaseIdle", fresh)
            seen = c:getCurrentStateName() .. ": " .. shown(idle, fresh, busy)
            idle.onChangeActivity:removeAll()
            c:removeCursor("CaseIdle"); c:removeCursor("CaseBusy")
         )"},
         "seen", "CaseBusy: CaseBusy "},

        {"a button sprite's start handler that presses the button: the down look stays",
         {kHelpers, R"(
            up = quad("up", 10, 10); over = quad("over", 10, 10); down = quad("down", 10, 10)
            b = CreateButtonEntity(up, over, down)
            up.onStart:add(function() if not pressed then pressed = true; b:setPressed(true) end end)
            b:setPressed(false)
            seen = "shown:" .. (up:isVisible() and "U" or "") .. (over:isVisible() and "O" or "") ..
                   (down:isVisible() and "D" or "")
         )"},
         "seen", "shown:D"},

        {"an unlock without a lock leaves the cursor free",
         {kHelpers, R"(
            c = GetCursorEntity()
            c:setSpriteCursor("CursorUnlockCase", quad("unlockCase", 4, 4))
            c:unlock()
            seen = tostring(c:isHold()) .. " " .. tostring(c:set("CursorUnlockCase"))
            c:lock()
            seen = seen .. " " .. tostring(c:isHold())
            c:unlock()
            seen = seen .. " " .. tostring(c:isHold())
            c:removeCursor("CursorUnlockCase")
         )"},
         "seen", "false true true false"},
    };
    // Cases run in order in one scene, and each leans on the cleanup in the test loop.
    return table;
}

// Adds a small input-line language on top of the scene-and-input fixture, whose dispatcher is
// `input`.
class HandlersSetWhatFired : public test::SceneInputTest {
protected:
    void SetUp() override {
        SceneInputTest::SetUp();
        // SetUp and each case's cleanup do the same two things: activate and park the pointer at
        // 900, 700. Every case, and its "@touch 900 700" line, therefore starts from the same
        // spot.
        activate();
        moveTo(900, 700);
    }
    // Runs one step; false when a Lua step failed.
    bool step(const std::string& text) {
        // Anything not starting with '@', including an empty step, runs as Lua in CASE's
        // environment. A failing chunk returns false.
        if (text.empty() || text[0] != '@') return test::runLua("local _ENV = CASE\n" + text);
        // The '@' is dropped, and the first word picks the input kind.
        std::istringstream in(text.substr(1));
        std::string what;
        in >> what;
        // Coordinates stay 0 when a line gives none.
        float x = 0, y = 0;
        if (what == "type") {
            std::string chars;
            in >> chars;
            for (char c : chars) {
                // A lower-case letter becomes its upper-case code: 'a' (97) gives 65. Other
                // characters pass as they are. "@type abc" is therefore three key presses with the
                // characters a, b and c.
                const int key = c >= 'a' && c <= 'z' ? c - 32 : c;
                // Each character is a press followed by a release, both carrying the character, so
                // a field sees one typed letter per character.
                input->onKey(static_cast<QeltKey>(key), true, c);
                input->onKey(static_cast<QeltKey>(key), false, c);
            }
        } else if (what == "enter") {
            // Enter is sent as a press and a release, with 13 as its character.
            input->onKey(QELTK_ENTER, true, 13);
            input->onKey(QELTK_ENTER, false, 13);
        } else if (what == "touch") {
            in >> x >> y;
            // Only a touch begin is sent; the line never sends a touch end.
            input->touchSignal.notify(TOUCH_BEGAN, Vector2f(x, y), 1, 7);

        } else if (what == "press") {
            in >> x >> y;
            // The pointer moves first, so the button press lands on x, y. "@press 300 300" hits
            // the 100x100 piece placed at 300, 300.
            moveTo(x, y);
            input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, true, 1);
        } else if (what == "release") {
            // The release has no coordinates and happens wherever the last press left the pointer.
            input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, false, 1);
        } else {
            // An unknown line is reported here, and the step still returns true below, so the
            // failure is not reported a second time.
            ADD_FAILURE() << "unknown input line " << text;
        }
        // Input lines always report success. Their effects are checked only through the case's end
        // result.
        return true;
    }
};

TEST_F(HandlersSetWhatFired, EachCaseLeavesItsEndState) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A fresh table per case, with `seen` already empty, holds everything a case's steps
        // assign. Reads that miss it fall through to the real globals.
        ASSERT_TRUE(test::runLua("CASE = setmetatable({seen = ''}, {__index = _G})"));
        for (const char* s : c.steps) {
            // The failing step's text is printed with the failure.
            EXPECT_TRUE(step(s)) << s;
            // A frame after every step lets queued engine work run between input and script, as in
            // a game.
            frame();
        }
        // `result` becomes a CASE field; the next line copies it into the real global that
        // luaGlobalText reads.
        EXPECT_TRUE(test::runLua(std::string("local _ENV = CASE\nresult = tostring(") + c.result + ")"));
        ASSERT_TRUE(test::runLua("result = CASE.result"));
        EXPECT_EQ(c.expected, test::luaGlobalText("result"));
        // Focuses are cleared before entities go, so no drag or focused control from this case
        // carries into the next.
        input->clearFocuses();
        // The case's entities are removed here. The mouse cursor states each case adds are removed
        // by its own Lua.
        m->getGame()->destroyChilds();
        frame();
        activate();
        moveTo(900, 700);
        // Handlers added by the touch cases through getOnCursorInit are removed, so they cannot
        // fire in a later case. Then CASE is dropped and the case's Lua values collected.
        ASSERT_TRUE(test::runLua("CASE = nil; result = nil; getOnCursorInit():removeAll(); collectgarbage()"));
    }
}

} // namespace
} // namespace QeltEngine
