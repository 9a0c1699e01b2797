// The engine's own entities under scripts that try to take them down: the
// fixed layers, the grave, the mouse cursor and the parts a control or an
// engine tool builds for itself refuse a script's unlock and destroy with an
// Error row naming them, and their owner goes on; the engine's window layers
// under the game entity go and are made again. Each case runs its Lua steps
// with a frame after each and must leave the end state given.
#include "scene/EntityManager.h"
#include "ui/BuiltInKeyboard.h"
#include "ui/Console.h"
#include "ui/ConsoleCommand.h"
#include "ui/ConsoleCommandRegistry.h"
#include "ui/Hierarch.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "support/LuaTestSupport.h"
#include "support/SceneInputTest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace QeltEngine {
namespace {

// One row of the table: Lua steps, an end-state expression with the text it must read, and the log
// substrings the steps must write a given number of times.
struct Case {
    // Passed to SCOPED_TRACE, so a failed expectation names the case it came from.
    const char* name;
    // Lua chunks run in the case's own environment, a frame after each.
    std::vector<const char*> steps;
    // A Lua expression read at the end: the state as scripts see it.
    const char* result;
    // Compared with the text of `result`, which the test always wraps in tostring; a boolean end
    // state is therefore written as "true" or "false".
    const char* expected;
    // Rows (by a part of their text) and how many of each the run writes.
    std::vector<std::pair<const char*, int>> rows;
};

// Tries every way a script has to take an entity down.
const char* const kTakeDown = R"(
    function takeDown(...)
        for _, e in ipairs({...}) do e:setLocked(false); e:destroy() end
    end
    function inspectorLayer() return getGameRoot():getParent():getEntityNamed("Hierarch.WL") end
    function inList(e)
        local list = e:getParent():getChilds()
        for i = 0, list:size() - 1 do if rawequal(list:get(i), e) then return true end end
        return false
    end
)";

// The rows are matched by substring, so this prefix also counts the longer rows that name the
// entity, such as "Trying to unlock entity 'game'".
const char* const kUnlock = "Trying to unlock entity";
// This does not match "Trying to reattach locked entity", so the cursor case counts reattach rows
// separately.
const char* const kDestroy = "Trying to destroy locked entity";
// Each refusal row for an engine part carries this text: in the first case one unlock row and one
// destroy row give a count of 2. A script's own locked entity gives a destroy row without it, so
// that case expects 0.
const char* const kEngines = "the engine keeps it for itself";
// An expected count of 0 for this text asserts that no step touched a Lua value whose entity is
// gone.
const char* const kDeleted = "Accessing deleted object";

// The table is a function-local static, built on the first call and shared by reference
// afterwards.
const std::vector<Case>& cases() {
    // An empty step ("") runs no Lua. It only adds a frame between the steps around it, for
    // example after the keyboard or inspector steps.
    static const std::vector<Case> table = {
        {"a text field's view stays, and the field edits on",
         {"tf = createTextFieldEntity(); tf:attachTo(getGameRoot()); takeDown(tf:getTextView())",
          "tf:setText('x')"},
         "tf:getTextView():getText() .. tf:getText()", "xx",
         {{"Trying to unlock entity 'TextEntity'(", 1}, {"Trying to destroy locked entity 'TextEntity'(", 1},
          {kEngines, 2}, {kDeleted, 0}}},

        {"a text field's cursor, scissor and editing view stay, also under destroyChilds",
         {R"(
            tf = createTextFieldEntity(); tf:attachTo(getGameRoot())
            local kids = tf:getChilds()
            for i = 0, kids:size() - 1 do takeDown(kids:get(i)); kids:get(i):destroyChilds() end
            tf:destroyChilds()
         )",
          "tf:setText('abc'); tf:setIsSecret(true)", "tf:setIsSecret(false)"},
         "tf:getText() .. ' ' .. tf:getChilds():size() .. ' ' .. "
         "tf:getEntityNamed('TextFieldEntity Scissor'):getChilds():get(0):getChilds():size()",
         "abc 2 2", {{kUnlock, 2}, {kDestroy, 5}, {kDeleted, 0}}},

        {"the game entity stays, and new entities still go there",
         {"takeDown(getGameRoot())", "e = CreateEntity()"}, "getGameRoot():getName() .. ' ' .. e:getParent():getName()",
         "game game", {{"Trying to unlock entity 'game'", 1}, {"Trying to destroy locked entity 'game'", 1}}},

        {"the grave stays, and new effectors still wait on it",
         {"takeDown(CreateAnimationEffector():getTarget())", "a = CreateAnimationEffector()"},
         "a:getTarget():getName()", "grave",
         {{"Trying to unlock entity 'grave'", 1}, {"Trying to destroy locked entity 'grave'", 1}}},

        {"the root, gui and top stay, also under the root's destroyChilds",
         {R"(
            root = getGameRoot():getParent()
            takeDown(root, root:getEntityNamed("gui"), root:getEntityNamed("top"))
            root:destroyChilds()
         )"},
         "root:getName() .. ' ' .. root:getChilds():size()", "root 3", {{kUnlock, 3}, {kDestroy, 6}}},

        {"the mouse cursor stays where it is",
         {"c = GetCursorEntity(); takeDown(c); c:attachTo(getGameRoot())"}, "GetCursorEntity():getParent():getName()",
         "top", {{"Trying to unlock entity 'CursorEntityPC'", 1}, {"Trying to destroy locked entity 'CursorEntityPC'", 1},
                 {"Trying to reattach locked entity 'CursorEntityPC'", 1}}},

        {"the console, its window and its look stay; its layer goes and a new console answers",
         {"w = Console:getParent(); takeDown(Console, w, Console:getEntityNamed('background'), "
          "Console:getEntityNamed('output'), Console:getEntityNamed('m_cursor'))",
          "Console:pushText('kept'); kept = Console:getEntityNamed('output'):getText():sub(-4)",
          "w:getParent():destroy()", "Console:pushText('new')"},
         "kept .. ' ' .. Console:getEntityNamed('output'):getText():sub(-3)", "kept new",
         {{kUnlock, 5}, {kDestroy, 5}, {"Console init", 1}, {kDeleted, 0}}},

        {"the console made again takes over the scripts' value of the one that went",
         {"old = Console; old.mark = 'kept'; old:getParent():getParent():destroy()", "Console:pushText('again')"},
         "tostring(rawequal(old, Console)) .. ' ' .. tostring(inList(old)) .. ' ' .. old.mark .. ' ' .. "
         "old:getEntityNamed('output'):getText():sub(-5)",
         "true true kept again", {{"Console init", 1}, {kDeleted, 0}}},

        {"a value of the console that went, no longer the global, stays refused",
         {"old = Console; _G.Console = nil; old:getParent():getParent():destroy()",
          "ok = pcall(old.pushText, old, 'x')"},
         "tostring(ok) .. ' ' .. tostring(rawequal(old, Console)) .. ' ' .. tostring(inList(Console))",
         "false false true", {{"Console init", 1}, {kDeleted, 1}}},

        {"the on-screen keyboard's panel, keys and window stay",
         {R"(
            getBuiltInKeyboard()
            local bg = getGameRoot():getEntityNamed("keyboard_background")
            local q = bg:getEntityNamed("button_q")
            takeDown(bg, q, q:getEntityNamed("upStateSprite"), bg:getParent())
         )",
          ""},
         "tostring(getGameRoot():getEntityNamed('button_q') ~= nil)", "true",
         {{kUnlock, 4}, {kDestroy, 4}, {kDeleted, 0}}},

        {"the inspector's layer and parts stay; it closes and opens again",
         {"Console:runCommand('hierarch')",
          "wl = inspectorLayer(); local w = wl:getEntityNamed('Hierarch.W'); "
          "takeDown(wl, w, w:getChilds():get(0), w:getChilds():get(1)); wl:destroyChilds()",
          "Console:runCommand('hierarch'); shown = wl:isVisible()",
          "wl:getHotkeySignal(QELTK_ESCAPE):notify(Hotkey_Raw(QELTK_ESCAPE)); hidden = not wl:isVisible()",
          "Console:runCommand('hierarch')"},
         "tostring(shown and hidden and inspectorLayer():isVisible())", "true",
         {{kUnlock, 4}, {kDestroy, 5}, {kDeleted, 0}}},

        {"an inspector row a script destroys leaves the inspector working",
         {"Console:runCommand('hierarch')", "inspectorLayer():getEntityNamed('gui'):destroy()", "",
          "inspectorLayer():getHotkeySignal(QELTK_ESCAPE):notify(Hotkey_Raw(QELTK_ESCAPE))",
          "Console:runCommand('hierarch')"},
         "tostring(inspectorLayer():isVisible())", "true", {{kUnlock, 0}, {kDestroy, 0}, {kDeleted, 0}}},

        {"the inspector opened again by a handler of its own opening shows one tree",
         {"Console:runCommand('hierarch')",
          "inspectorLayer():getHotkeySignal(QELTK_ESCAPE):notify(Hotkey_Raw(QELTK_ESCAPE)); again = "
          "inspectorLayer().onChangeActivity:add(function(on) if on then Console:runCommand('hierarch') end end)",
          "Console:runCommand('hierarch')", "again:remove()"},
         "inspectorLayer():getEntityNamed('RootItem'):getEntityNamed('TreeChildHolder '):getChilds():size()", "3",
         {{kDeleted, 0}}},

        {"a script's own locked entity is unlocked and destroyed as before",
         {"e = CreateEntity(); e:setLocked(true); e:destroy()", "e:setLocked(false); e:destroy()"},
         "tostring(pcall(function() return e:getName() end))", "false",
         {{kDestroy, 1}, {kUnlock, 0}, {kEngines, 0}}},

        {"a sprite a script gives the cursor stays the script's",
         {"c = GetCursorEntity(); s = CreateSpriteEntity(''); c:setSpriteCursor('parts', s)",
          "s:setLocked(false); s:destroy()", "c:removeCursor('parts')"},
         "tostring(pcall(function() return s:getName() end))", "false", {{kUnlock, 0}, {kDestroy, 0}}},

        {"a script's sprites stay locked while a button or cursor holds them, hidden too, and go with the button",
         {"up, over, down = CreateSpriteEntity(''), CreateSpriteEntity(''), CreateSpriteEntity(''); "
          "b = CreateButtonEntity(up, over, down); "
          "c = GetCursorEntity(); s = CreateSpriteEntity(''); c:setSpriteCursor('held', s)",
          "over:destroy(); s:destroy(); over:attachTo(getGameRoot())",
          "kept = over:getParent():getName() .. '/' .. s:getParent():getName(); b:destroy(); c:removeCursor('held')"},
         "kept .. ' ' .. tostring(pcall(function() return up:getName() end)) .. ' ' .. "
         "tostring(pcall(function() return over:getName() end)) .. ' ' .. tostring(pcall(function() return s:getName() end))",
         "ButtonEntity/CursorEntityPC false false false",
         {{kDestroy, 2}, {"Trying to reattach locked entity", 1}, {kUnlock, 0}}},

        {"a control given a field's selection bar as its look leaves it with the field",
         {R"(
            tf = createTextFieldEntity(); tf:attachTo(getGameRoot())
            view = tf:getEntityNamed("TextFieldEntity Scissor"):getChilds():get(0)
            for i = 0, 1 do
                if not view:getChilds():get(i):isOfKind(3) then bar = view:getChilds():get(i) end
            end
            GetCursorEntity():setSpriteCursor("bar", bar)
         )",
          "GetCursorEntity():removeCursor('bar')", "tf:setText('still')"},
         "bar:getParent():getName() .. ' ' .. tf:getText()", "RenderedObject still", {{kDeleted, 0}}},
    };
    // Cases run in table order, and each one relies on the cleanup of the one before it.
    return table;
}

// Builds on the scene-and-input fixture, which supplies frame() and the manager `m` used in the
// per-case cleanup.
class EngineParts : public test::SceneInputTest {
protected:
    // The console is configured before the first getInstance, so the instance made here already
    // has keys enabled.
    void SetUp() override {
        // The base SetUp runs first, so the scene exists before the console and commands are set
        // up.
        SceneInputTest::SetUp();
        Console::Settings settings;
        settings.keysEnabled = true;
        Console::configure(settings);
        Console::getInstance();
        // The registry is cleared, leaving "hierarch" as the only command the cases can run
        // through Console:runCommand.
        ConsoleCommandRegistry* commands = ConsoleCommandRegistry::getInstance();
        commands->clear();
        // registerCommand can return null; the action is set only when it does not, and an
        // unregistered command would then fail the inspector cases.
        if (ConsoleCommand* command = commands->registerCommand("hierarch"))
            command->setAction(ConsoleCommand::ParamsAction(
                [](const std::vector<std::string>& params) { Hierarch::show(params); }));
        // One frame lets the console made above settle before the first case.
        frame();
    }
    // The inspector is hidden before the base TearDown, so it is not left shown when the base
    // fixture goes.
    void TearDown() override {
        Hierarch::hide();
        // Clearing the registry leaves no "hierarch" action that points into this fixture for a
        // later test.
        ConsoleCommandRegistry::getInstance()->clear();
        // The base fixture's teardown runs before the keyboard is checked below.
        SceneInputTest::TearDown();
        // The keyboard made here goes (its panel went with the game entity's
        // children): a later test's first use makes it afresh.
        if (BuiltInKeyboard::peekInstance()) Singleton<BuiltInKeyboard>::destroyInstance();
        // The final frame applies the keyboard's removal before the next test starts.
        frame();
    }
};

// Every case runs inside one test and one scene, so each case's cleanup at the end of the loop is
// what isolates it from the next.
TEST_F(EngineParts, EachCaseLeavesItsEndState) {
    // The helpers go into the real globals; each case's CASE table reaches them through its
    // __index.
    ASSERT_TRUE(test::runLua(kTakeDown));
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A fresh table per case: because of `local _ENV = CASE`, names a step assigns (tf, e,
        // old) land in CASE, and reads that CASE lacks fall through to _G.
        ASSERT_TRUE(test::runLua("CASE = setmetatable({}, {__index = _G})"));
        std::string rows;
        {
            // The capture lives only inside this block, so rows written by the cleanup below are
            // not counted against the case.
            test::LogCapture log;
            for (const char* step : c.steps) {
                // Each step is its own chunk, so a `local` in one step is gone in the next; only
                // CASE fields carry between steps.
                EXPECT_TRUE(test::runLua(std::string("local _ENV = CASE\n") + step));
                // A frame after every step gives queued engine work a chance to run before the
                // next step, as in a game.
                frame();
            }
            // Inside CASE, `result` is a CASE field, not a global.
            EXPECT_TRUE(test::runLua(std::string("local _ENV = CASE\nresult = tostring(") + c.result + ")"));
            // The text is read while the capture is still open.
            rows = log.text();
        }
        // Copies CASE.result into the real global, which is what luaGlobalText reads.
        ASSERT_TRUE(test::runLua("result = CASE.result"));
        EXPECT_EQ(c.expected, test::luaGlobalText("result"));
        for (const auto& row : c.rows) {
            // Counts every occurrence. Searching again from at + 1 lets overlapping matches count,
            // so a substring found in two rows gives n = 2.
            int n = 0;
            for (std::string::size_type at = rows.find(row.first); at != std::string::npos;
                 at = rows.find(row.first, at + 1))
                ++n;
            // On a mismatch, the message prints the whole captured log so the missing or extra row
            // can be seen.
            EXPECT_EQ(row.second, n) << row.first << " in:\n" << rows;
        }
        // The cleanup hides the inspector, applies anything pending and removes the game entity's
        // children. This is what keeps one case's entities out of the next.
        Hierarch::hide();
        m->processPending();
        // The engine parts the cases expect to stay are refused here as they were in the steps,
        // but the rows this writes fall outside the capture.
        m->getGame()->destroyChilds();
        frame();
        // Each case starts with a console, as the game does.
        Console::getInstance();
        // The frame lets the console made again settle before the next case's first step.
        frame();
        // Dropping CASE and the copied result lets collectgarbage release the case's Lua values
        // before the next case makes its own.
        ASSERT_TRUE(test::runLua("CASE = nil; result = nil; collectgarbage()"));
    }
}

// The console key makes a console again without a script's call: the
// scripts' value of the one that went is the new one's too.
TEST_F(EngineParts, AConsoleTheEngineMakesAgainIsTheScriptsSameValue) {
    // This test runs outside the case loop, so it defines the helpers (inList) in its own Lua
    // state.
    ASSERT_TRUE(test::runLua(kTakeDown));
    // The console's grandparent is destroyed; the table cases describe it as the console's layer.
    // `old` keeps the scripts' value of the console.
    ASSERT_TRUE(test::runLua("old = Console; old:getParent():getParent():destroy()"));
    frame();
    // Here the console is made again from C++, not by a script.
    ASSERT_NE(Console::getInstance(), nullptr);
    // The frame lets the new console settle before `old` is compared with the global.
    frame();
    // rawequal checks identity, bypassing any __eq, and inList checks that the same value now sits
    // in its parent's child list.
    ASSERT_TRUE(test::runLua("result = tostring(rawequal(old, Console)) .. ' ' .. tostring(inList(old))"));
    EXPECT_EQ("true true", test::luaGlobalText("result"));
}

} // namespace
} // namespace QeltEngine
