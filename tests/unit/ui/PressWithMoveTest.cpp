// A press that reaches the game with a move of the same frame runs the
// focus handlers of that move first (the pointer leaves tile A for tile B).
// What those handlers do decides where the press goes: what they destroyed
// takes no press, nor does anything once they asked the exit; a handler
// that fails still lets the pointer leave A, so the press goes to B.
#include "input/InputDispatcher.h"
#include "input/QeltKey.h"
#include "scene/Entity.h"
#include "support/LuaTestSupport.h"
#include "support/SceneInputTest.h"

#include <lua.hpp>
#include <luabind/error.hpp>

#include <gtest/gtest.h>

namespace QeltEngine {
namespace {

class PressWithMove : public test::SceneInputTest {
protected:
    void SetUp() override {
        SceneInputTest::SetUp();
        activate();
    }
};

TEST_F(PressWithMove, ThePressGoesWhereTheFocusHandlersOfItsMoveLeaveThePointer) {
    struct Case {
        const char* what;
        const char* handler; // Lua, run once by the handler it adds
        bool leaves;         // the press leaves with the handler's error
        const char* pressed; // who heard the press
    };
    const Case cases[] = {
        {"an ordinary focus-out handler", "A.onFocusOut:add(once(function() B:setName('B') end))", false, "B "},
        {"the focus-out handler destroys the tile under the new position",
         "A.onFocusOut:add(once(function() B:destroy() end))", false, ""},
        {"the focus-out handler destroys what holds that tile",
         "A.onFocusOut:add(once(function() holder:destroy() end))", false, ""},
        {"the focus-in handler destroys its own tile", "B.onFocusIn:add(once(function() B:destroy() end))", false,
         ""},
        {"the focus-out handler fails", "A.onFocusOut:add(once(function() error('boom') end))", true, "B "},
        {"the focus-out handler asks the exit", "A.onFocusOut:add(once(function() os.exit(3) end))", true, ""},
        {"the focus-in handler asks the exit", "B.onFocusIn:add(once(function() os.exit(3) end))", true, ""},
    };
    lua_State* L = test::luaState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::runLua(R"(
            pressed = ""
            function once(f) local armed = true; return function() if armed then armed = false; f() end end end
            local function tile(name, parent, x)
                local t = CreateSpriteEntity("")
                t:setName(name); t:setSize(100, 100); t:setPosition(Vector2f(x, 200)); t:attachTo(parent)
                t.onClickBegin:add(function() pressed = pressed .. name .. " " end)
                return t
            end
            holder = CreateEntity(); holder:attachTo(getGameRoot())
            A = tile("A", getGameRoot(), 200)
            B = tile("B", holder, 400)
            getGameRoot().onClickBegin:add(function() pressed = pressed .. "game " end)
        )"));
        moveTo(200, 200);
        ASSERT_TRUE(test::runLua(c.handler));
        input->onMouseMove(Vector2f(400, 200));
        const int top = lua_gettop(L);
        if (c.leaves) {
            EXPECT_THROW(input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, true, 1), luabind::error);
        } else {
            input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, true, 1);
        }
        lua_settop(L, top);
        EXPECT_EQ(test::luaGlobalText("pressed"), c.pressed);
        frame();
        release();
        input->clearFocuses();
        ASSERT_TRUE(test::runLua("getGameRoot().onClickBegin:removeAll(); A = nil; B = nil; holder = nil"));
        m->getGame()->destroyChilds();
        frame();
        activate();
    }
}

} // namespace
} // namespace QeltEngine
