// The text field and the on-screen keyboard, driven along the real
// keyboard-focus chain: the dispatcher's key signal -> window manager ->
// focused layer -> top window -> focused control.
#include "support/FakeFont.h"
#include "foundation/Log.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "input/InputDispatcher.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "script/ScriptManager.h"
#include "media/SFXTrack.h"
#include "ui/BuiltInKeyboard.h"
#include "ui/ButtonEntity.h"
#include "ui/ControlsInputScene.h"
#include "ui/TextFieldEntity.h"
#include "ui/TextInputHost.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "ui/WindowManager.h"
#include "support/LuaTestSupport.h"
#include "support/SceneInputTest.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <luabind/luabind.hpp>

#include <string>
#include <vector>

namespace QeltEngine {
namespace {

class FakeTextInput : public TextInputHost {
public:
    std::string getClipboardText() override { return clipboard; }
    void setClipboardText(const std::string& text) override { clipboard = text; ++copies; }
    void callVirtualKeyboardWithFrame(const Rectanglef&) override { ++shown; }
    void hideVirtualKeyboard() override { ++hidden; }
    std::string clipboard;
    int copies = 0, shown = 0, hidden = 0;
};

// Every glyph is 10 units wide.
constexpr float kGlyph = 10.0f;

class TextField : public test::SceneInputTest {
protected:
    void SetUp() override {
        SceneInputTest::SetUp();
        TextInputHost::install(&host);
        activate();
        window = WindowManager::getInstance()->createWindowLayer()->createWindow();
        field = makeField();
        moveTo(5000, 5000);
    }
    void TearDown() override {
        SceneInputTest::TearDown();
        TextInputHost::install(nullptr);
    }
    TextFieldEntity* makeField() {
        TextFieldEntity* f = new TextFieldEntity();
        f->getTextView()->setFont(font.get());
        f->getTextView()->setFontSize(kGlyph / 1.0f);
        f->setFieldHeight(20);
        f->attachTo(window);
        window->registerControl(f);
        return f;
    }
    // A press and release through the dispatcher, with modifiers held.
    void type(int key, int character, std::vector<int> held = {}) {
        for (int h : held) input->onKey(static_cast<QeltKey>(h), true, 0);
        input->onKey(static_cast<QeltKey>(key), true, character);
        input->onKey(static_cast<QeltKey>(key), false, character);
        for (int h : held) input->onKey(static_cast<QeltKey>(h), false, 0);
    }
    void typeText(const std::string& text) {
        for (char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            const int key = (c >= 'a' && c <= 'z') ? c - 32 : c;
            type(key, c, upper ? std::vector<int>{QELTK_SHIFT} : std::vector<int>{});
        }
    }
    void focus() { window->switchControlFocus(field, nullptr); }

    WindowEntity* window = nullptr;
    TextFieldEntity* field = nullptr;
    FakeTextInput host;
    RefPtr<Font> font{new QeltTest::FakeFont(1.0f)};
};

// One step of a key sequence: a key with held modifiers, or a clipboard text
// to put in place first.
struct Step {
    int key;
    int character;
    std::vector<int> held;
    const char* clipboard = nullptr;
};
Step k(int key, int character = 0) { return Step{key, character, {}}; }
Step ctrl(int key) { return Step{key, key - 'A' + 1, {QELTK_CONTROL}}; }
Step shift(int key, int character = 0) { return Step{key, character, {QELTK_SHIFT}}; }
Step paste(const char* clip) { return Step{QELTK_V, 22, {QELTK_CONTROL}, clip}; }
// A typed character: letters and digits on their own keys, the rest on a key
// that no table entry uses (',' and '.' share codes with Insert and Delete).
Step ch(char c) {
    if (c >= 'a' && c <= 'z') return k(c - 32, c);
    if ((c >= '0' && c <= '9') || c == ' ') return k(c, c);
    return k(0xBA, c);
}

TEST_F(TextField, KeySequencesGiveTextCursorAndSelection) {
    struct Case {
        const char* what;
        std::string start;
        int maxLength;
        std::vector<Step> steps;
        std::string text;
        int cursor;
        int anchor;
    };
    const std::vector<Case> table = {
        {"typing appends", "", 32, {ch('a'), ch('b'), shift(QELTK_C, 'C')}, "abC", 3, 3},
        {"typing set only", "x", 32,
         {k(QELTK_1, '!'), k(0xDE, '@'), ctrl(QELTK_A), k(QELTK_F1), k(QELTK_ESCAPE, 27), k(0xC3, 0xE9),
          Step{QELTK_A, 'a', {QELTK_ALT}}, ch('-'), ch('+'), ch('_'), ch(','), ch('.'), ch(';'), ch(' ')},
         "x-+_,.; ", 8, 8},
        {"left, right and shift keep the anchor", "abcd", 32,
         {k(QELTK_LEFT), k(QELTK_LEFT), shift(QELTK_LEFT), shift(QELTK_LEFT), shift(QELTK_RIGHT)}, "abcd", 1, 2},
        {"moves stop at both ends", "ab", 32, {k(QELTK_RIGHT), k(QELTK_HOME), k(QELTK_LEFT)}, "ab", 0, 0},
        {"typing replaces the selection", "abcd", 32, {k(QELTK_HOME), shift(QELTK_RIGHT), shift(QELTK_RIGHT), ch('x')},
         "xcd", 1, 1},
        {"backspace deletes the selection only", "abcd", 32, {shift(QELTK_LEFT), shift(QELTK_LEFT), k(QELTK_BACKSPACE)},
         "ab", 2, 2},
        {"delete at the cursor, nothing at the end", "abc", 32, {k(QELTK_DELETE), k(QELTK_HOME), k(QELTK_DELETE)},
         "bc", 0, 0},
        {"home and end", "abc", 32, {k(QELTK_HOME), ch('x'), k(QELTK_END), ch('y')}, "xabcy", 5, 5},
        {"full field refuses typing", "b", 1, {k(QELTK_HOME), ch('a')}, "b", 0, 0},
        {"full field: a selection is replaced", "b", 1, {shift(QELTK_LEFT), ch('a')}, "a", 1, 1},
        {"over-long text: selection goes, nothing comes", "abcdef", 3, {shift(QELTK_LEFT), ch('x')}, "abcde", 5, 5},
        {"whole characters are stepped and deleted", "a\xC3\xA9z", 32,
         {k(QELTK_LEFT), k(QELTK_BACKSPACE)}, "az", 1, 1},
        {"delete takes a whole character", "\xE2\x82\xAC" "b", 32, {k(QELTK_HOME), k(QELTK_DELETE)}, "b", 0, 0},
        {"paste at the cursor, outside characters kept", "ab", 32, {k(QELTK_LEFT), paste("\xC3\xA9!")},
         "a\xC3\xA9!b", 4, 4},
        {"paste drops control characters", "", 32, {paste("x\ny\tz\x7F\xC2\x85")}, "xyz", 3, 3},
        {"paste drops invalid UTF-8", "", 32, {paste("a\xFF" "b\xC3(c\xE2\x82")}, "ab(c", 4, 4},
        {"paste past the limit is refused", "abc", 5, {paste("xyz")}, "abc", 3, 3},
        {"paste may fill the limit over a selection", "abc", 5, {shift(QELTK_LEFT), paste("xyz")}, "abxyz", 5, 5},
        {"empty paste does nothing", "abc", 32, {shift(QELTK_LEFT), paste("")}, "abc", 2, 3},
        {"ctrl+x cuts", "abcd", 32, {shift(QELTK_LEFT), shift(QELTK_LEFT), ctrl(QELTK_X), k(QELTK_HOME), paste(nullptr)},
         "cdab", 2, 2},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        focus();
        field->setMaxLength(c.maxLength);
        field->setText(c.start);
        for (const Step& s : c.steps) {
            if (s.clipboard) host.clipboard = s.clipboard;
            type(s.key, s.character, s.held);
        }
        EXPECT_EQ(c.text, field->getText());
        EXPECT_EQ(c.cursor, field->getCursorIndex());
        EXPECT_EQ(c.anchor, field->getAnchorIndex());
        EXPECT_LE(static_cast<int>(field->getText().size()), std::max(c.maxLength, static_cast<int>(c.start.size())));
        window->switchControlFocus(nullptr, nullptr);
    }
}

TEST_F(TextField, HeldKeysRepeatOnlyWhereTheyShould) {
    focus();
    field->setText("abcdef");
    // Backspace repeats; End and Home act on the first press only.
    input->onKey(QELTK_BACKSPACE, true, 8);
    input->onKey(QELTK_BACKSPACE, true, 8);
    input->onKey(QELTK_BACKSPACE, true, 8);
    input->onKey(QELTK_BACKSPACE, false, 8);
    EXPECT_EQ("abc", field->getText());
    input->onKey(QELTK_HOME, true, 0);
    EXPECT_EQ(0, field->getCursorIndex());
    field->moveCursorRight(false);
    input->onKey(QELTK_HOME, true, 0); // auto-repeat
    EXPECT_EQ(1, field->getCursorIndex());
    input->onKey(QELTK_HOME, false, 0);
}

TEST_F(TextField, EnterAndFocusLossCommitAndFinish) {
    std::vector<std::string> events;
    field->onValueChange.connect([&](const std::string& t) { events.push_back("value " + t); });
    field->onEditingFinished.connect(
        [&](bool changed, const std::string& t) { events.push_back(std::string(changed ? "finished+ " : "finished- ") + t); });
    field->setText("abc");
    EXPECT_TRUE(events.empty());
    focus();
    type(QELTK_END, 0);
    typeText("x");
    type(QELTK_ENTER, 13);
    EXPECT_EQ((std::vector<std::string>{"value abcx", "finished+ abcx"}), events);
    events.clear();
    type(QELTK_ENTER, 13);
    EXPECT_EQ((std::vector<std::string>{"finished- abcx"}), events);
    EXPECT_EQ(0, field->getCursorIndex());
    EXPECT_TRUE(field->getCursor()->isVisible()) << "the field keeps the focus after Enter";
    events.clear();

    // setText between focus gain and finish: only the finish, flagged changed.
    field->setText("new");
    type(QELTK_ENTER, 13);
    EXPECT_EQ((std::vector<std::string>{"finished+ new"}), events);
    events.clear();

    // Losing the focus finishes editing and hides the cursor.
    typeText("Z");
    window->switchControlFocus(nullptr, nullptr);
    EXPECT_EQ((std::vector<std::string>{"value Znew", "finished+ Znew"}), events);
    EXPECT_FALSE(field->getCursor()->isVisible());
    EXPECT_GT(host.hidden, 0);
}

// Editing handlers that keep the keyboard focus on an empty field, or send
// it elsewhere, while the focus moves: the handler's request wins, the field
// that loses the focus is told once, the control the move was going to hears
// nothing, and the cursor shows on the field that ends focused.
TEST_F(TextField, EditingHandlersThatMoveTheFocusWinTheSwitchUnderWay) {
    struct Case {
        const char* what;
        const char* texts[3];
        const char* handlers; // Lua, with f1, f2, f3, w and keep(field, name, target)
        bool byTab;           // else a script moves the focus from f1 to f2
        int focused;          // 1..3, 0 for none
        const char* finished; // the editing finishes heard, in order
    } cases[] = {
        {"an empty field keeps the focus from Tab", {"", "b", ""}, "keep(f1, '1', f1); keep(f2, '2', f2)", true, 1,
         "1;"},
        {"two empty fields keep it from Tab", {"", "", ""}, "keep(f1, '1', f1); keep(f2, '2', f2)", true, 1, "1;"},
        {"two empty fields keep it from a script", {"", "", ""}, "keep(f1, '1', f1); keep(f2, '2', f2)", false, 1,
         "1;"},
        {"a filled field lets it go", {"a", "", ""}, "keep(f1, '1', f1); keep(f2, '2', f2)", true, 2, "1;"},
        {"the handler sends it to a third field", {"", "", ""}, "keep(f1, '1', f3); keep(f2, '2', f2)", true, 3,
         "1;"},
        {"the handler clears it", {"", "", ""}, "keep(f1, '1', nil); keep(f2, '2', f2)", false, 0, "1;"},
    };
    ScriptManager* scripts = ScriptManager::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window = WindowManager::getInstance()->createWindowLayer()->createWindow();
        TextFieldEntity* fields[3] = {makeField(), makeField(), makeField()};
        luabind::object globals = luabind::globals(scripts->getLuaState());
        globals["w"] = LuaCheckedPtr<WindowEntity>(window);
        for (int i = 0; i < 3; ++i) {
            fields[i]->setText(c.texts[i]);
            globals["f" + std::to_string(i + 1)] = LuaCheckedPtr<TextFieldEntity>(fields[i]);
        }
        window->switchControlFocus(fields[0], nullptr);
        ASSERT_TRUE(scripts->doString(R"(
            finished = ""
            function keep(f, name, target)
                f.onEditingFinished:add(function(changed, text)
                    finished = finished .. name .. ";"
                    if text == "" then w:switchControlFocus(target, nil) end
                end)
            end
        )", "text field test"));
        ASSERT_TRUE(scripts->doString(c.handlers, "text field test"));
        test::LogCapture log;
        if (c.byTab) type(QELTK_TAB, 9);
        else EXPECT_TRUE(scripts->doString("w:switchControlFocus(f2, nil)", "text field test"));
        EXPECT_EQ(log.text().substr(0, 200), "");
        EXPECT_EQ(test::luaGlobalText("finished"), c.finished);
        EXPECT_EQ(window->getFocusedControl(), c.focused ? fields[c.focused - 1] : nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(fields[i]->getCursor()->isVisible(), c.focused == i + 1) << i + 1;
        scripts->doString("w = nil; f1 = nil; f2 = nil; f3 = nil; keep = nil", "text field test");
        window->destroy();
        frame();
    }
}

TEST_F(TextField, TabSelectsAllAndAClickDoesNot) {
    TextFieldEntity* second = makeField();
    field->setText("first");
    second->setText("second");
    field->setPosition(Vector2f(100, 100));
    second->setPosition(Vector2f(100, 200));
    frame();
    EXPECT_FALSE(second->getCursor()->isVisible());

    moveTo(120, 90); // inside the first field, after its first glyph
    click();
    EXPECT_TRUE(field->getCursor()->isVisible());
    EXPECT_EQ(field->getCursorIndex(), field->getAnchorIndex());
    EXPECT_FALSE(field->getSelectionBar()->isVisible());

    type(QELTK_TAB, 9);
    EXPECT_FALSE(field->getCursor()->isVisible());
    EXPECT_TRUE(second->getCursor()->isVisible());
    EXPECT_EQ(0, second->getCursorIndex());
    EXPECT_EQ(6, second->getAnchorIndex());
    EXPECT_TRUE(second->getSelectionBar()->isVisible());
    typeText("x");
    EXPECT_EQ("x", second->getText());
}

TEST_F(TextField, ThePointerPlacesTheCursorAndDragsASelection) {
    field->setText("abcdef");
    field->setPosition(Vector2f(100, 100));
    frame();
    moveTo(100 + 2 * kGlyph + 2, 90); // nearest gap: after "ab"
    input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, true, 1);
    frame();
    EXPECT_EQ(2, field->getCursorIndex());
    moveTo(100 + 4 * kGlyph + 6, 90); // past the middle of "e": after it
    EXPECT_EQ(5, field->getCursorIndex());
    EXPECT_EQ(2, field->getAnchorIndex());
    EXPECT_TRUE(field->getSelectionBar()->isVisible());
    // Keys are ignored while the mouse selects.
    type(QELTK_DELETE, 0);
    EXPECT_EQ("abcdef", field->getText());
    input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, false, 1);
    frame();
    EXPECT_FALSE(field->getSelectionBar()->isVisible());
    type(QELTK_DELETE, 0); // the range still counts as the selection
    EXPECT_EQ("abf", field->getText());
}

TEST_F(TextField, CopyPasteAndSecretMode) {
    focus();
    field->setText("hunter2");
    type(QELTK_HOME, 0);
    for (int i = 0; i < 3; ++i) type(QELTK_RIGHT, 0, {QELTK_SHIFT});
    type(QELTK_C, 3, {QELTK_CONTROL});
    EXPECT_EQ("hun", host.clipboard);
    type(QELTK_C, 3, {QELTK_CONTROL}); // the selection stays: copied again
    EXPECT_EQ(2, host.copies);

    field->setIsSecret(true);
    ASSERT_NE(nullptr, field->getMaskView());
    EXPECT_FALSE(field->getTextView()->isVisible());
    EXPECT_EQ("*******", field->getMaskView()->getText());
    // A secret field never gives its text away, neither by copy nor by cut.
    host.clipboard = "";
    type(QELTK_C, 3, {QELTK_CONTROL});
    type(QELTK_X, 24, {QELTK_CONTROL});
    EXPECT_EQ("", host.clipboard);
    EXPECT_EQ("hunter2", field->getText());
    // Every edit renews the mask: one star per byte.
    struct Edit {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Edit> edits = {
        {"typing", {ch('a')}},
        {"backspace", {k(QELTK_BACKSPACE)}},
        {"delete", {k(QELTK_HOME), k(QELTK_DELETE)}},
        {"selection", {shift(QELTK_RIGHT), k(QELTK_DELETE)}},
        {"paste", {paste("\xC3\xA9")}},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        for (const Step& s : e.steps) {
            if (s.clipboard) host.clipboard = s.clipboard;
            type(s.key, s.character, s.held);
        }
        EXPECT_EQ(std::string(field->getText().size(), '*'), field->getMaskView()->getText());
    }
    field->setText("xyz");
    EXPECT_EQ("***", field->getMaskView()->getText());

    // The secret never reaches the log, also not a text set with a byte that
    // is no UTF-8 (repaired when set).
    Log::getInstance()->allowDebug("text", true);
    testing::internal::CaptureStdout();
    field->setText("s3cr\xFFt");
    field->getTextView()->updateBoundingBox();
    type(QELTK_END, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    Log::getInstance()->allowDebug("text", false);
    EXPECT_EQ(std::string::npos, out.find("s3cr"));
    EXPECT_NE(std::string::npos, out.find("(concealed)"));

    field->setIsSecret(false);
    EXPECT_EQ(nullptr, field->getMaskView());
    EXPECT_TRUE(field->getTextView()->isVisible());
    EXPECT_EQ("s3cr\xEF\xBF\xBDt", field->getText());
}

TEST_F(TextField, ScrollingFollowsTheCursorInANarrowField) {
    focus();
    field->setFieldWidth(50);
    typeText("abcdefghij"); // 100 wide
    EXPECT_LE(field->getCursor()->getPosition().x, 50.0f + 0.01f);
    EXPECT_LT(field->getScrollOffset(), 0.0f);
    type(QELTK_HOME, 0);
    EXPECT_EQ(0.0f, field->getScrollOffset());
    EXPECT_EQ(0.0f, field->getCursor()->getPosition().x);
    type(QELTK_END, 0);
    EXPECT_FLOAT_EQ(50.0f - 10 * kGlyph, field->getScrollOffset());
    EXPECT_FLOAT_EQ(50.0f, field->getCursor()->getPosition().x);
    // Delete inside a scrolled text leaves no empty space right of its end.
    for (int i = 0; i < 4; ++i) type(QELTK_LEFT, 0);
    for (int i = 0; i < 4; ++i) type(QELTK_DELETE, 0);
    EXPECT_FLOAT_EQ(50.0f - 6 * kGlyph, field->getScrollOffset());
}

TEST_F(TextField, DefaultsAndLimits) {
    EXPECT_EQ("TextFieldEntity", field->getName());
    EXPECT_EQ("", field->getText());
    EXPECT_EQ(200.0f, field->getFieldWidth());
    EXPECT_EQ(32, field->getMaxLength());
    EXPECT_FALSE(field->getCursor()->isVisible());
    EXPECT_FALSE(field->isSecret());
    field->setFieldWidth(-5);
    EXPECT_EQ(0.0f, field->getFieldWidth());
    field->setMaxLength(0);
    EXPECT_EQ(1, field->getMaxLength());
    field->setMaxLength(1000);
    EXPECT_EQ(255, field->getMaxLength());
    // The limit stops typing, not setText.
    field->setMaxLength(2);
    field->setText("abcdef");
    EXPECT_EQ("abcdef", field->getText());
}

TEST_F(TextField, ScriptsUseTheFieldThroughCheckedHandles) {
    ScriptManager* scripts = ScriptManager::getInstance();
    luabind::globals(scripts->getLuaState())["window"] = LuaCheckedPtr<WindowEntity>(window);
    ASSERT_TRUE(scripts->doString(R"(
        seen = ""
        tf = createTextFieldEntity()
        window:registerControl(tf)
        tf.onValueChange:add(function(t) seen = seen .. "value " .. t .. ";" end)
        tf.onEditingFinished:add(function(c, t) seen = seen .. tostring(c) .. " " .. t .. ";" end)
        tf:setMaxLength(4)
        tf:setFieldWidth(120)
        tf:setFieldHeight(30)
        tf:setScrollRatio(2)
        tf:setCtrlScrollRatio(3)
        tf:setFontColor(Colorf(1, 0, 0, 1))
        tf:setIsSecret(false)
        window:switchControlFocus(tf, nil)
        tf:setText("ab")
        tf:moveCursorLeft(false)
        tf:moveCursorRight(true)
        tf:setCursorOnEnd()
        tf:stopSelection()
        view = tf:getTextView()
    )", "text field test"));
    type(QELTK_C, 'c');
    type(QELTK_ENTER, 13);
    ASSERT_TRUE(scripts->doString(R"(
        assert(tf:getText() == "abc", tf:getText())
        assert(seen == "value abc;true abc;", seen)
        tf:destroy()
    )", "text field test"));
    frame();
    // The text view died with its field: the handle refuses it.
    EXPECT_FALSE(scripts->doString("view:setText('x')", "text field test"));
    scripts->doString("tf = nil; view = nil; seen = nil; collectgarbage()", "text field test");
}

// ---- the on-screen keyboard ------------------------------------------------------------

TEST_F(TextField, TheOnScreenKeyboardTypesIntoTheFocusedField) {
    BuiltInKeyboard* keyboard = BuiltInKeyboard::getInstance();
    ASSERT_NE(nullptr, keyboard->getBackground());
    // One click track per key, named while the button had its default name.
    for (const char* label : {"1", "q", "enter", "space"})
        EXPECT_NE(nullptr, dynamic_cast<SFXTrack*>(keyboard->getKey(label)->getSFXTrackOnPress())) << label;
    EXPECT_EQ("ButtonEntity SFXTrackOnPress", keyboard->getKey("q")->getSFXTrackOnPress()->getName());
    // The layout of a 1024 x 768 base world.
    EXPECT_NEAR(77.0048f, BuiltInKeyboard::getKeyWidth(), 1e-3);
    EXPECT_NEAR(61.44f, BuiltInKeyboard::getKeyHeight(), 1e-3);
    EXPECT_EQ(41u, keyboard->getBackground()->getChilds().size());
    struct Place {
        const char* label;
        float x, y;
    };
    for (const Place& p : {Place{"1", 7.68f, 19.2f}, Place{"q", 1024 - 10 * 84.6848f, 88.32f},
                           Place{"a", (1024 - 9 * 84.6848f) / 2, 157.44f}, Place{"enter", 808.3968f, 226.56f},
                           Place{"space", 341.333f, 295.68f}}) {
        ButtonEntity* key = keyboard->getKey(p.label);
        ASSERT_NE(nullptr, key) << p.label;
        EXPECT_EQ(std::string("button_") + p.label, key->getName());
        EXPECT_NEAR(p.x, key->getPosition().x, 1e-2) << p.label;
        EXPECT_NEAR(p.y, key->getPosition().y, 1e-2) << p.label;
    }
    EXPECT_NEAR(161.792f, keyboard->getKey("<del")->getStateUpSprite()->getSize().x, 1e-2);
    EXPECT_NEAR(200.2432f, keyboard->getKey("shift")->getStateUpSprite()->getSize().x, 1e-2);

    std::vector<std::string> keys;
    Connection watch = input->keySignal.connect(
        [&](QeltKey key, int count, int c) { keys.push_back(std::to_string(key) + "/" + std::to_string(count) + "/" + std::to_string(c)); });
    auto press = [&](const char* label) { keyboard->getKey(label)->onPress.notify(keyboard->getKey(label), nullptr); };
    focus();
    press("q");
    EXPECT_EQ((std::vector<std::string>{"81/1/113", "81/0/113"}), keys);
    press("shift");
    EXPECT_TRUE(keyboard->getKey("shift")->isPressed());
    EXPECT_EQ("Q", keyboard->getKey("q")->getOverlayTextEntity()->getText());
    press("q");
    EXPECT_FALSE(keyboard->getKey("shift")->isPressed()) << "shift acts on one key";
    EXPECT_EQ("q", keyboard->getKey("q")->getOverlayTextEntity()->getText());
    press("shift");
    press("1"); // shift changes no digit, and is released
    EXPECT_FALSE(keyboard->getKey("shift")->isPressed());
    press("space");
    press("<del");
    EXPECT_EQ("qQ1", field->getText());
    // A physical key held: the click counts on top, and leaves it up.
    input->onKey(QELTK_A, true, 'a');
    keys.clear();
    press("a");
    EXPECT_EQ((std::vector<std::string>{"65/2/97", "65/0/97"}), keys);
    EXPECT_FALSE(input->isKeyPressed(QELTK_A));
    press("enter");
    EXPECT_EQ(0, field->getCursorIndex());
    watch.remove();

    // Two toggles in one frame start one slide; the panel takes pointers
    // only once the slide is over.
    EXPECT_FALSE(keyboard->isActive());
    keyboard->toggle();
    keyboard->toggle();
    EXPECT_FALSE(keyboard->isActive());
    EXPECT_TRUE(keyboard->isAnimating());
    for (int i = 0; i < 30; ++i) frame(0.01f);
    EXPECT_FALSE(keyboard->isActive());
    for (int i = 0; i < 40; ++i) frame(0.01f);
    EXPECT_TRUE(keyboard->isActive());
    EXPECT_NEAR(384.0f, keyboard->getBackground()->getPosition().y, 1e-3);
    // Shown, every key takes the pointer over its whole face.
    std::vector<std::string> labels = {"space", "enter", "shift", "<del", "tab"};
    for (char c : std::string("1234567890qwertyuiopasdfghjklzxcvbnm")) labels.push_back(std::string(1, c));
    for (const std::string& label : labels) {
        ButtonEntity* key = keyboard->getKey(label);
        ASSERT_NE(nullptr, key) << label;
        const Vector2f size = key->getStateUpSprite()->getSize();
        for (const Vector2f& at : {Vector2f(0.1f, 0.1f), Vector2f(0.5f, 0.5f), Vector2f(0.9f, 0.9f)}) {
            const Vector2f point = key->getScrPosition() + Vector2f(size.x * at.x, size.y * at.y);
            InputResponder* hit = m->findResponderAt(point, static_cast<Entity*>(nullptr));
            EXPECT_TRUE(hit == key || hit->getParentResponder() == key) << label << " at " << at.x << "," << at.y;
        }
    }
    keyboard->toggle();
    for (int i = 0; i < 70; ++i) frame(0.01f);
    EXPECT_FALSE(keyboard->isActive());
    EXPECT_NEAR(768.0f, keyboard->getBackground()->getPosition().y, 1e-3);
}

TEST_F(TextField, AClickInALongTextFindsItsPlaceFromOneMeasurement) {
    // 20,000 bytes set by a script: the text is scrolled to its end, so the
    // field shows the last 20 glyphs; a click 2 glyphs and a bit in lands
    // after the 2nd shown one. Laid out once per position, this click took
    // seconds.
    const int n = 20000;
    field->setText(std::string(n, 'a'));
    field->setPosition(Vector2f(100, 100));
    EXPECT_FLOAT_EQ(200.0f - n * kGlyph, field->getScrollOffset());
    frame();
    moveTo(100 + 2 * kGlyph + 2, 90);
    input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, true, 1);
    frame();
    EXPECT_EQ(n - 20 + 2, field->getCursorIndex());
    input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, false, 1);
    frame();

    // Characters of several bytes and spaces: the nearest gap, by glyphs.
    // "a", U+00E9 (2 bytes), space (half a glyph), "b".
    field->setText("a\xC3\xA9 b");
    struct Click {
        float x;
        int index;
    } clicks[] = {{4, 0}, {6, 1}, {14, 1}, {16, 3}, {22, 3}, {23, 4}, {26, 4}, {31, 5}, {150, 5}};
    for (const Click& c : clicks) {
        moveTo(100 + c.x, 90);
        input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, true, 1);
        frame();
        EXPECT_EQ(c.index, field->getCursorIndex()) << "x " << c.x;
        input->mouseButtonSignal.notify(QELT_MOUSE_LEFT, false, 1);
        frame();
    }
}

TEST_F(TextField, TextThatIsNotUtf8IsRepairedOnceWhenSet) {
    // A stray byte and a cut sequence: each becomes U+FFFD, and editing the
    // field measures it without an error row per key.
    LogBatch rows;
    field->setText("a\xFF" "b\xE2\x82");
    EXPECT_EQ("a\xEF\xBF\xBD" "b\xEF\xBF\xBD", field->getText());
    focus();
    typeText("cd");
    type(QELTK_LEFT, 0);
    type(QELTK_BACKSPACE, 0);
    EXPECT_EQ(std::string::npos, rows.takeText().find("Invalid utf-8"));
}

} // namespace
} // namespace QeltEngine
