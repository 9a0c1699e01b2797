/*
 * Tests the Lua side of input: scripts run through ScriptManager attach handlers to the boxes
 * panel and A, and the C++ fixture moves and clicks the mouse through the dispatcher. Handlers
 * append a trace to the Lua global seen, which each test reads back as text and compares. SetUp
 * exposes both boxes as LuaCheckedPtr globals and runs one frame so the pointer state is settled
 * before any test acts. TearDown drops the script side before the fixture takes the scene down.
 */
#include "InputTestScene.h"
#include "support/LuaTestSupport.h"

#include "foundation/LuaCheckedPtr.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptManager.h"

#include <lua.hpp>

namespace QeltEngine {
namespace test {
namespace {

// Scripts subscribe to responders of the box scene; C++ drives the mouse.
class InputLuaTest : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        lua_State* L = ScriptManager::getInstance()->getLuaState();
        luabind::globals(L)["panel"] = LuaCheckedPtr<InputResponder>(&panel);
        luabind::globals(L)["A"] = LuaCheckedPtr<InputResponder>(&a);
        frame();
    }
    void TearDown() override {
        // Globals are cleared and garbage collected before InputFixture::TearDown, while panel and
        // A still exist, since members are destroyed only after TearDown returns.
        run("panel = nil; A = nil; seen = nil; collectgarbage()");
        InputFixture::TearDown();
    }

    static bool run(const std::string& source) {
        return ScriptManager::getInstance()->doString(source, "input test");
    }
    static std::string global(const char* name) { return QeltEngine::test::luaGlobalText(name); }
    // A frame runs between the two button events, so the dispatcher updates once while the button
    // is down.
    void click() {
        press();
        frame();
        release();
    }

    // A (110..200) lies inside panel (100..500), so the point (150,150) that the tests use hits A
    // first and panel only through the chain.
    Box panel{"panel", &scene.game, 100, 100, 500, 500};
    Box a{"A", &panel, 110, 110, 200, 200};
};

TEST_F(InputLuaTest, HandlersGetTheFocusAndBubbleUpTheChain) {
    ASSERT_TRUE(run(R"(
        seen = ""
        panel:setHandlingChildEvents(true)
        A.onPress:add(function(e, f)
            seen = seen .. "A.press(" .. tostring(e) .. "," .. f:getClicksCount() .. ","
                   .. f:getPointedResponder():getNamesChain(false):sub(1, 3) .. ") "
        end)
        A.onClickEnd:add(function(e, f) seen = seen .. "A.end " end)
        panel.onClickBegin:add(function(e, f)
            seen = seen .. "panel.begin(" .. tostring(getHandledScreenFocus() ~= nil) .. ") "
        end)
        panel.onClickEnd:add(function(e, f) seen = seen .. "panel.end " end)
    )"));
    moveTo(150, 150);
    click();
    // e prints as nil and the click count is 1. panel gets onClickBegin only because it handles
    // child events, and a handled screen focus exists during that delivery. The click end then
    // bubbles from A to panel.
    EXPECT_EQ(global("seen"), "A.press(nil,1,'A') panel.begin(true) A.end panel.end ");

    // discardEvent from a script stops the bubbling at the discarding responder.
    ASSERT_TRUE(run(R"(
        seen = ""
        A.onClickEnd:add(function(e, f) A:discardEvent() end)
    )"));
    // A now has two onClickEnd handlers: the first still records "A.end", and the second discards,
    // so panel.end drops out of the trace.
    click();
    EXPECT_EQ(global("seen"), "A.press(nil,1,'A') panel.begin(true) A.end ");
}

TEST_F(InputLuaTest, DispatcherFunctionsAndFocusMethods) {
    ASSERT_TRUE(run(R"(
        seen = tostring(getHandledScreenFocus()) .. " " .. getScreenFocusesCount() .. " "
               .. tostring(getScreenFocus(1)) .. " " .. tostring(isMultiTouchEnabled())
        local f = getScreenFocus(0)
        f:setHotSpotXY(2, 3)
        seen = seen .. " " .. f:getHotSpotX() .. "," .. f:getHotSpotY()
        f:setHotSpotXY(0, 0)
    )"));
    // Only the mouse focus exists, so the count is 1 and index 1 gives nil. The hot spot is reset
    // to 0,0 so the following moves are not shifted.
    EXPECT_EQ(global("seen"), "nil 1 nil true 2,3");

    ASSERT_TRUE(run(R"(
        A.onClickBegin:add(function(e, f) f:startDrag(A) end)
        A.onDragFinish:add(function(e, f) seen = "finished " .. tostring(f:getDragResponder() ~= nil) end)
    )"));
    moveTo(150, 150);
    press();
    // The drag starts inside the click-begin handler, so it is already active when press returns.
    // onDragFinish, run on release, still sees the drag responder.
    EXPECT_EQ(mouse()->m_dragResponder, &a);
    release();
    EXPECT_EQ(global("seen"), "finished true");
    EXPECT_FALSE(mouse()->isDragging());
}

TEST_F(InputLuaTest, AScriptErrorTravelsOutAndLeavesInputWorking) {
    ASSERT_TRUE(run(R"(
        fail = true
        seen = 0
        A.onClickBegin:add(function(e, f)
            seen = seen + 1
            if fail then error("boom") end
        end)
    )"));
    moveTo(150, 150);
    // The Lua error leaves press as a C++ exception, and the handled focus is null again
    // afterwards.
    EXPECT_ANY_THROW(press());
    EXPECT_EQ(InputDispatcher::getHandledScreenFocus(), nullptr);
    release();
    ASSERT_TRUE(run("fail = false"));
    press();
    release();
    // 2 counts both presses: the failing one increments seen before it raises.
    EXPECT_EQ(global("seen"), "2");
}

// A handler of a drag's end that fails or ends the game (os.exit) inside a
// script's finishDrag: the script's pcall catches it and the game goes on,
// with the drag ended whole and the pointer working as before.
TEST_F(InputLuaTest, ADragEndsWholeWhenAHandlerOfItsEndLeaves) {
    struct Case {
        const char* what;
        const char* handler;
    };
    const Case cases[] = {
        {"onDragFinish fails", "A.onDragFinish:add(function() leave(error, 'boom') end)"},
        {"onDragFinish exits", "A.onDragFinish:add(function() leave(os.exit, 3) end)"},
        {"onDragFocusOut fails", "A.onDragFocusOut:add(function() leave(error, 'boom') end)"},
        {"onDragFocusOut exits", "A.onDragFocusOut:add(function() leave(os.exit, 3) end)"},
    };
    moveTo(150, 150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round removes the previous case's handlers and re-arms leave, so the handler leaves
        // only on its first call within that case.
        ASSERT_TRUE(run(R"(
            A.onDragFinish:removeAll(); A.onDragFocusOut:removeAll()
            armed = true
            function leave(how, value) if armed then armed = false; how(value) end end
        )"));
        ASSERT_TRUE(run(c.handler));
        ASSERT_TRUE(run(R"(
            local f = getScreenFocus(0)
            f:startDrag(A)
            local ok = pcall(function() f:finishDrag() end)
            seen = tostring(ok) .. " " .. tostring(f:getDragResponder())
        )"));
        // "false nil": pcall reports the failure, yet the drag responder is already cleared.
        EXPECT_EQ(global("seen"), "false nil");
        EXPECT_FALSE(mouse()->isDragging());
        EXPECT_EQ(mouse()->m_dragPointedResponder, nullptr);
        EXPECT_FALSE(a.holdsFocus());
        // One frame is enough for the pointer to find A again, with a single focus count rather
        // than a doubled one.
        frame();
        EXPECT_EQ(mouse()->getPointedResponder(), &a);
        EXPECT_EQ(a.getFocusCount(), 1u);
    }
}

TEST_F(InputLuaTest, RenameHandlerSeesBothNames) {
    ASSERT_TRUE(run(R"(
        A.onRename:add(function(e, old, new) seen = old .. ">" .. new end)
    )"));
    // Renaming from C++ reaches the Lua handler with both the old and the new name.
    a.setName("B");
    EXPECT_EQ(global("seen"), "A>B");
}

} // namespace
} // namespace test
} // namespace QeltEngine
