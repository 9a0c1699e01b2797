// Controls, hotkeys, cursors and buttons on the real scene tree, driven
// through the input dispatcher (world = window coordinates, no window).
#include "audio/AudioManager.h"
#include "foundation/Log.h"
#include "media/SFXTrack.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "scene/WatchedPtr.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptManager.h"
#include "ui/ButtonEntity.h"
#include "ui/CheckBoxEntity.h"
#include "ui/SliderEntity.h"
#include "ui/ControlEntity.h"
#include "ui/ControlsInputScene.h"
#include "ui/CursorEntity.h"
#include "input/InputDispatcher.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "ui/WindowManager.h"
#include "ui/MouseCursorEntity.h"
#include "input/ScreenFocusInfo.h"
#include "ui/TouchCursorEntity.h"
#include "support/TempFolder.h"
#include "support/AudioFixtures.h"
#include "support/LuaTestSupport.h"
#include "support/SceneInputTest.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <luabind/luabind.hpp>

#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

// The controls' sound effects on the audio library's "no sound" device: a
// play shows as the track's channel turning active. take() lists the tracks
// heard since its last call (by the part of the name after "SFXTrackOn") and
// silences them.
class HeardSounds {
public:
    // Writes four short sound files into a fresh temporary folder, points the resource manager at
    // that folder and then starts the audio manager. The files exist before the root is set and
    // the audio starts, so the sound names the fixtures use have something to load.
    HeardSounds() {
        // Each file is a one-channel, 16-bit WAV at kRate samples per second that holds a constant
        // level. The names are the ones the button and check box fixtures give their sound
        // effects.
        for (const char* name : {"in.wav", "out.wav", "press.wav", "tick.wav"})
            std::ofstream(root.slash() + name, std::ios::binary)
                << AudioFixtures::makeWav(kRate, 1, 16, AudioFixtures::constant(kRate, 1, 0.5f));
        // The data package is closed before the root is set, so the sound names are looked up
        // among the files just written.
        ResourceManager::getInstance()->closeDataPackage();
        ResourceManager::getInstance()->setResourceRoot(root.slash());
        LogBatch quiet;
        // The audio manager starts last, once the files and the resource root are in place.
        manager.init(0);
    }
    // Returns the tracks playing anywhere under the game layer, in tree order, and stops each one.
    // Two calls in a row give an empty second list unless something played in between.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        // Starts at the game root and goes down. A button's press track is a child of the button,
        // so it is found only because the walk descends through every entity.
        collect(EntityManager::getInstance()->getGame(), out);
        return out;
    }

private:
    static constexpr uint32_t kRate = 44100;
    // Depth-first walk. A playing track is reported and stopped, and then its own children are
    // searched like any other entity's.
    static void collect(Entity* parent, std::vector<std::string>& out) {
        for (Entity* child : parent->getChilds()) {
            SFXTrack* track = dynamic_cast<SFXTrack*>(child);
            if (track && track->isPlaying()) {
                const std::string name = track->getName();
                // "SFXTrackOn" has 10 characters, hence the + 10 below. For example, "ButtonEntity
                // SFXTrackOnPress" is reported as "Press", while "CheckBoxEntity_SFXTrack" has no
                // such part and is reported whole.
                const std::size_t at = name.find("SFXTrackOn");
                out.push_back(at == std::string::npos ? name : name.substr(at + 10));
                // Stopping the track means the same play is not reported again by the next take().
                track->stop();
            }
            collect(child, out);
        }
    }
    // Declared before the audio manager, so it is built first and destroyed last. The sound files
    // outlive the manager that loads them.
    TempFolder root;
    AudioManager manager;
};

// Stands in for the platform cursor environment: a test sets `forced` to decide whether a custom
// cursor is forced, and reads `queries` to see how often a cursor query was asked for.
class FakeCursorEnvironment : public CursorEnvironment {
public:
    bool isCustomCursorForced() const override { return forced; }
    void requestCursorQuery() override { ++queries; }
    bool forced = false;
    int queries = 0;
};

// Allocates a sprite with a size and nothing else. Tests use it as a hit area or as a state's
// look, and either hand it to a control or attach it themselves.
SpriteEntity* quad(float w, float h) {
    SpriteEntity* s = new SpriteEntity();
    s->setSize(Vector2f(w, h));
    return s;
}

// Fixture on the shared scene-input test. The base supplies the scene (`m`), the input dispatcher
// (`input`), pointer moves, presses, releases and frames. This class adds the heard-sound probe
// and the fake cursor environment.
class Controls : public test::SceneInputTest {
protected:
    // The base goes first so the scene and dispatcher exist before the cursor environment is set
    // and the tree is activated.
    void SetUp() override {
        SceneInputTest::SetUp();
        CursorEntity::setEnvironment(&environment);
        activate();
        // The one mouse cursor keeps its place between tests: start away
        // from everything.
        moveTo(5000, 5000);
    }
    // The environment pointer is cleared only after the base has torn the scene down. Cursors that
    // query it during teardown still find it.
    void TearDown() override {
        SceneInputTest::TearDown();
        CursorEntity::setEnvironment(nullptr);
    }

    // Sends a key down or up straight to the dispatcher, with 0 as the last argument.
    void key(int k, bool down) { input->onKey(static_cast<QeltKey>(k), down, 0); }
    // A window of a fresh (and so focused) layer, with `c` registered and
    // holding its keyboard focus: keys reach `c` along the window manager's
    // keyboard-focus chain.
    WindowEntity* focusInWindow(ControlEntity* c) {
        // Each call makes a new layer and a window in it, so earlier tests' windows do not hold
        // the focus.
        WindowEntity* w = WindowManager::getInstance()->createWindowLayer()->createWindow();
        // With a null control the window is returned bare, with nothing registered and no focus
        // set.
        if (c) {
            w->registerControl(c);
            // Gives the focus with no pointer behind it. The Recorder below logs such a gain
            // without "(click)".
            w->switchControlFocus(c, nullptr);
        }
        return w;
    }

    // Members are built in declaration order when the fixture is made, before SetUp runs. So the
    // sound files and the audio manager exist before the scene is set up.
    HeardSounds sounds;
    FakeCursorEnvironment environment;
};

// ---- hotkeys and the keyboard focus -------------------------------------------------

TEST_F(Controls, HotkeysFireOnExactModifierMatchesOnly) {
    // A bare control with the keyboard focus. Every key below reaches it.
    ControlEntity* c = new ControlEntity();
    focusInWindow(c);
    // Hotkey's flags are, in order, Ctrl, Alt and Shift: "Ctrl+Shift+S" is Hotkey(true, false,
    // true, QELTK_S).
    const std::vector<std::pair<const char*, Hotkey>> table = {
        {"S", Hotkey(false, false, false, QELTK_S)},
        {"Ctrl+S", Hotkey(true, false, false, QELTK_S)},
        {"Ctrl+Shift+S", Hotkey(true, false, true, QELTK_S)},
        {"Alt+S", Hotkey(false, true, false, QELTK_S)},
        {"Shift+S", Hotkey(false, false, true, QELTK_S)},
        {"Ctrl+Alt+Shift+S", Hotkey(true, true, true, QELTK_S)},
    };
    std::vector<std::string> fired;
    for (const auto& entry : table) {
        // The name is copied into the handler so each handler records its own table entry.
        std::string name = entry.first;
        c->getHotkeySignal(entry.second).connect([&fired, name](Hotkey) { fired.push_back(name); });
    }
    // The modifiers held while S is pressed, and the one hotkey name that should fire (empty for
    // none).
    struct Case {
        std::vector<int> held;
        const char* fires;
    };
    const Case cases[] = {
        {{}, "S"},
        {{QELTK_CONTROL}, "Ctrl+S"},
        {{QELTK_CONTROL, QELTK_SHIFT}, "Ctrl+Shift+S"},
        {{QELTK_ALT}, "Alt+S"},
        {{QELTK_SHIFT}, "Shift+S"},
        {{QELTK_CONTROL, QELTK_ALT, QELTK_SHIFT}, "Ctrl+Alt+Shift+S"},
        {{QELTK_CONTROL, QELTK_ALT}, ""}, // no Ctrl+Alt+S hotkey: nothing
    };
    // The modifiers go down, then S goes down and up, then the modifiers go up. Each case leaves
    // no key held for the next one.
    for (const Case& k : cases) {
        for (int h : k.held) key(h, true);
        key(QELTK_S, true);
        key(QELTK_S, false);
        for (int h : k.held) key(h, false);
        std::string expected = k.fires;
        // Exactly one handler, or none, may fire per case. Ctrl+S must not also fire plain S, and
        // Ctrl+Alt matches no entry.
        EXPECT_EQ(fired, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
            << "held " << k.held.size() << " modifiers, expected " << expected;
        fired.clear();
    }
}

// Auto-repeat is a key-down without a key-up between. The hotkey fires only on the first down, and
// again after a release.
TEST_F(Controls, AHeldHotkeyFiresOnceAndAgainAfterRelease) {
    ControlEntity* c = new ControlEntity();
    focusInWindow(c);
    int fired = 0;
    std::vector<int> counts;
    // The handler also checks that the Hotkey it is given carries the Ctrl flag it was registered
    // with.
    c->getHotkeySignal(Hotkey(true, false, false, QELTK_S)).connect([&](Hotkey h) {
        EXPECT_TRUE(h.withCtrl);
        ++fired;
    });
    // keyNotification reports a count for every S event. Only S is recorded, so the Ctrl events do
    // not enter the list.
    c->keyNotification.connect([&](QeltKey k, int count, int) { if (k == QELTK_S) counts.push_back(count); });
    key(QELTK_CONTROL, true);
    key(QELTK_S, true);
    key(QELTK_S, true); // auto-repeats
    key(QELTK_S, true);
    EXPECT_EQ(fired, 1);
    key(QELTK_S, false);
    key(QELTK_S, true);
    EXPECT_EQ(fired, 2);
    // Trace: three downs give counts 1, 2 and 3, the release gives 0, and the new press starts
    // again at 1.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 0, 1}));
    // The same table entry answers for both ways of asking.
    EXPECT_EQ(&c->getHotkeySignal(QELTK_F1), &c->getHotkeySignal(Hotkey(false, false, false, QELTK_F1)));
}

// A click on a control's child label gives the keyboard focus to that control. The click does not
// reach the control's parent, and the wheel then goes to the focused control.
TEST_F(Controls, AClickTakesTheKeyboardFocusAndTheWheelFollowsIt) {
    // A plain rendered object that holds both controls. Its click-begin count shows whether clicks
    // pass up to it.
    RenderedObject* parent = new RenderedObject();
    int parentClicks = 0;
    parent->onClickBegin.connect([&](InputResponder*, ScreenFocusInfo*) { ++parentClicks; });
    // Logs focus changes. "(click)" marks a gain that came with a pointer, and a null pointer
    // gives a bare ".gain".
    struct Recorder : ControlEntity {
        std::vector<std::string>* log;
        void onKeyboardFocusGain(ScreenFocusInfo* f) override { log->push_back(getName() + (f ? ".gain(click)" : ".gain")); }
        void onKeyboardFocusLoss() override { log->push_back(getName() + ".loss"); }
    };
    std::vector<std::string> log;
    // The window starts with no control. Both are registered below and neither has the focus until
    // clicked.
    WindowEntity* window = focusInWindow(nullptr);
    Recorder* a = new Recorder();
    Recorder* b = new Recorder();
    a->log = b->log = &log;
    a->setName("A");
    b->setName("B");
    for (Recorder* r : {a, b}) {
        // Each recorder hangs under the shared parent and is registered with the window, so a
        // click can move the window's focus between them.
        m->attachEntity(r, parent);
        window->registerControl(r);
    }
    // Positions are centres and world equals window coordinates, so the labels cover 75..125 and
    // 275..325 on x. The pointer moves below land on the middle of each.
    a->setPosition(Vector2f(100, 100));
    b->setPosition(Vector2f(300, 100));
    SpriteEntity* labelA = quad(50, 50);
    SpriteEntity* labelB = quad(50, 50);
    m->attachEntity(labelA, a);
    m->attachEntity(labelB, b);
    std::vector<float> scrolls;
    b->onScrolling.connect([&](float d) { scrolls.push_back(d); });
    // One frame after building the scene, before any pointer moves, as the other tests do.
    frame();

    moveTo(100, 100);
    press();
    release();
    moveTo(300, 100);
    press(); // on B's label: the click is B's
    release();
    // The second click takes the focus from A, so A's loss is logged before B's gain.
    EXPECT_EQ(log, (std::vector<std::string>{"A.gain(click)", "A.loss", "B.gain(click)"}));
    // The parent sees no click begin, so the controls' clicks do not pass up to it.
    EXPECT_EQ(parentClicks, 0);
    // The wheel delta reaches the focused control B unchanged.
    input->onMouseWheel(-2);
    EXPECT_EQ(scrolls, (std::vector<float>{-2}));
    // Clearing the focus now logs B's loss while `log` still exists. A loss logged later, during
    // teardown, would write to a vector already destroyed.
    window->switchControlFocus(nullptr, nullptr); // before the log goes
}

// ---- cursors -----------------------------------------------------------------------

TEST_F(Controls, TheMouseCursorFollowsThePointerAndTakesTheStateUnderIt) {
    // The engine's single mouse cursor hangs under the top layer and is no responder, so it does
    // not stand between the pointer and what lies under it.
    MouseCursorEntity* cursor = getCursorEntity();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->getName(), "CursorEntityPC");
    EXPECT_EQ(cursor->getParent(), m->getTop());
    EXPECT_FALSE(cursor->isRespondable());
    SpriteEntity* arrow = quad(8, 8);
    SpriteEntity* hand = quad(8, 8);
    // Two sprite states. Only the current one's sprite is shown, as the checks in the loop below
    // show.
    cursor->setSpriteCursor("CursorDefault", arrow);
    cursor->setSpriteCursor("CursorActive", hand);
    SpriteEntity* target = quad(100, 100);
    target->setPosition(Vector2f(500, 500));
    // Pointing anywhere over `target` asks for the hand state.
    target->setCursorOverName("CursorActive");
    SpriteEntity* child = quad(20, 20);
    m->attachEntity(child, target); // asks for nothing: its parent's name holds
    frame();

    struct Step {
        Vector2f at;
        const char* state;
    };
    // The target spans 450..550 on each axis, because positions are centres. (500, 500) lies over
    // the child, which asks for nothing. (460, 460) is over the target but outside the 20-wide
    // child. (100, 100) and (700, 100) are over neither.
    const Step steps[] = {{{100, 100}, "CursorDefault"}, {{500, 500}, "CursorActive"},
                          {{460, 460}, "CursorActive"}, {{700, 100}, "CursorDefault"}};
    for (const Step& s : steps) {
        moveTo(s.at.x, s.at.y);
        EXPECT_EQ(cursor->getCurrentStateName(), s.state) << s.at.x << "," << s.at.y;
        // The cursor's screen position follows the pointer exactly, and not only its state.
        Vector2f p = cursor->getScrPosition();
        EXPECT_FLOAT_EQ(p.x, s.at.x);
        EXPECT_FLOAT_EQ(p.y, s.at.y);
        // For every step exactly one of the two sprites is visible, the one of the state asked
        // for.
        bool active = std::string(s.state) == "CursorActive";
        EXPECT_EQ(hand->isVisible(), active);
        EXPECT_EQ(arrow->isVisible(), !active);
    }
    // The system pointer shows by default: the sprite cursor stays hidden.
    EXPECT_TRUE(cursor->isVisibleSystemCursor());
    EXPECT_FALSE(cursor->isVisible());
    // Hiding the system pointer asks the environment for at least one cursor query.
    cursor->setVisibleSystemCursor(false);
    EXPECT_GE(environment.queries, 1);
    EXPECT_FALSE(cursor->isVisibleSystemCursor());
    // A locked state ignores the pointer.
    cursor->lock();
    // The move lands over the target, but the locked state stays on the arrow.
    moveTo(500, 500);
    EXPECT_EQ(cursor->getCurrentStateName(), "CursorDefault");
    cursor->unlock();
    // After the unlock, the state under the pointer is checked once a frame has run, not at the
    // unlock itself.
    frame();
    EXPECT_EQ(cursor->getCurrentStateName(), "CursorActive");
    // The forced custom cursor refuses the system pointer.
    environment.forced = true;
    cursor->setVisibleSystemCursor(true);
    // While the environment forces the custom cursor, the request to show the system pointer is
    // refused.
    EXPECT_FALSE(cursor->isVisibleSystemCursor());
}

TEST_F(Controls, CursorStatesSwitchOnceAndRefuseWhatTheyDoNotKnow) {
    // A touch cursor made here and attached nowhere. It is destroyed at the end of the test.
    TouchCursorEntity* cursor = new TouchCursorEntity();
    std::vector<std::pair<RenderedObject*, RenderedObject*>> switches;
    // Records the old and new looks of each state switch, to count real switches.
    cursor->onStateChange.connect([&](RenderedObject* a, RenderedObject* b) { switches.push_back({a, b}); });
    SpriteEntity* glass = quad(4, 4);
    // One system state, then one sprite state. Installing the sprite renames it after the state,
    // locks it and moves it under the cursor.
    cursor->registerSystemCursor("CursorDefault");
    ASSERT_TRUE(cursor->setSpriteCursor("CursorGlass", glass));
    EXPECT_EQ(glass->getName(), "CursorGlass");
    EXPECT_TRUE(glass->isLocked());
    EXPECT_EQ(glass->getParent(), cursor);

    // Setting the current state again still returns true but makes no second switch.
    EXPECT_TRUE(cursor->set("CursorGlass"));
    EXPECT_TRUE(cursor->set("CursorGlass"));
    EXPECT_EQ(switches.size(), 1u);
    // An unknown name is refused. A null sprite for a known state is refused, and the state keeps
    // its sprite.
    EXPECT_FALSE(cursor->set("Nope"));
    EXPECT_FALSE(cursor->setSpriteCursor("CursorGlass", nullptr));
    EXPECT_EQ(cursor->getState("CursorGlass")->sprite.get(), glass);

    // While the cursor is locked, set() refuses even a known state.
    cursor->lock();
    EXPECT_FALSE(cursor->set("CursorDefault"));
    cursor->unlock();
    cursor->unlock(); // more unlocks than locks: the extra one changes nothing
    // Two unlocks after one lock leave the cursor unheld, not in some negative count.
    EXPECT_FALSE(cursor->isHold());
    EXPECT_TRUE(cursor->set("CursorDefault"));

    // Removing the current state leaves no current name and no system handle. Removing it twice
    // fails the second time.
    EXPECT_TRUE(cursor->removeCursor("CursorDefault"));
    EXPECT_EQ(cursor->getCurrentStateName(), "");
    EXPECT_EQ(cursor->getSystemCursorHandle(), nullptr);
    EXPECT_FALSE(cursor->removeCursor("CursorDefault"));
    cursor->destroy();
}

// The engine makes no "CursorDefault" state for the mouse, as the executable
// makes none: where no responder asks for a state the cursor keeps its last
// one (the hand after a button) until the game makes that state itself, a
// sprite state whose system pointer is the arrow.
TEST_F(Controls, WithoutADefaultStateTheMouseCursorKeepsItsLastOne) {
    // The single mouse cursor again. Its states are cleared below and rebuilt as the comment above
    // describes.
    MouseCursorEntity* cursor = getCursorEntity();
    ASSERT_NE(cursor, nullptr);
    // As at a start: the executable's named system cursors, no default.
    cursor->removeCursor("CursorDefault");
    cursor->removeCursor("CursorActive");
    cursor->registerSystemCursor("CursorActive");
    frame();
    SpriteEntity* button = quad(100, 100);
    button->setPosition(Vector2f(500, 500));
    button->setCursorOverName("CursorActive");
    // A frame after the button is set up and before the pointer moves, as after every scene change
    // here.
    frame();

    moveTo(500, 500);
    EXPECT_EQ(cursor->getCurrentStateName(), "CursorActive");
    // Off the button nothing asks for a state and there is no default, so the hand stays.
    moveTo(100, 100);
    EXPECT_EQ(cursor->getCurrentStateName(), "CursorActive");

    // The script makes the default a sprite state with an empty sprite, through the same cursor
    // object.
    ASSERT_TRUE(test::runLua("GetCursorEntity():setSpriteCursor('CursorDefault', CreateSpriteEntity(''))"));
    // A new point, so the state is looked up again after the script ran.
    moveTo(110, 100);
    EXPECT_EQ(cursor->getCurrentStateName(), "CursorDefault");
    // The sprite state's system pointer is the engine's arrow handle.
    EXPECT_EQ(cursor->getSystemCursorHandle(), CursorEntity::arrowCursor());
    moveTo(500, 500);
    EXPECT_EQ(cursor->getCurrentStateName(), "CursorActive");
    moveTo(100, 100);
    EXPECT_EQ(cursor->getCurrentStateName(), "CursorDefault");
    // The mouse cursor outlives the test, so both states are removed and later tests start without
    // them.
    cursor->removeCursor("CursorDefault");
    cursor->removeCursor("CursorActive");
}

TEST_F(Controls, ReplacingTheCurrentSpriteShowsTheNewOneAndReleasesTheOld) {
    MouseCursorEntity* cursor = getCursorEntity();
    SpriteEntity* first = quad(4, 4);
    SpriteEntity* second = quad(4, 4);
    // One sprite shared by two states, used in the last block.
    SpriteEntity* shared = quad(4, 4);
    cursor->setSpriteCursor("CursorMoney", first);
    ASSERT_TRUE(cursor->set("CursorMoney"));
    // Locking the cursor stops frames from switching away from CursorMoney while the replaced
    // sprite is checked.
    cursor->lock(); // the frames below keep this state
    EXPECT_TRUE(first->isVisible());
    // A watched pointer becomes null once its sprite is destroyed, which is how a release is seen
    // here.
    WatchedPtr<SpriteEntity> firstWatch(first);

    // Replacing the current state's sprite shows and activates the new one at once, with no frame
    // needed.
    cursor->setSpriteCursor("CursorMoney", second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->isActive());
    // The old sprite goes only after a frame, so the check that it is gone comes after this frame.
    frame();
    EXPECT_EQ(firstWatch.get(), nullptr); // released, not left shown beside the new one

    // Installing the sprite the state holds keeps it, shown.
    WatchedPtr<SpriteEntity> secondWatch(second);
    // Reinstalling the sprite a state already holds must not release it.
    cursor->setSpriteCursor("CursorMoney", second);
    frame();
    ASSERT_NE(secondWatch.get(), nullptr);
    EXPECT_TRUE(second->isVisible());

    // A sprite two states share survives its replacement in one of them.
    cursor->setSpriteCursor("A", shared);
    cursor->setSpriteCursor("B", shared);
    WatchedPtr<SpriteEntity> sharedWatch(shared);
    cursor->setSpriteCursor("A", quad(4, 4));
    frame();
    EXPECT_NE(sharedWatch.get(), nullptr);
    // Unlocked again so later tests find the cursor free.
    cursor->unlock();
}

// A script that destroys a touch pointer's cursor, as it is made or later:
// the pointer goes on without a cursor, and its moves and its end use none.
TEST_F(Controls, APointerWhoseCursorAScriptDestroyedGoesOnWithoutIt) {
    // Two scripts. The first destroys the cursor inside the init notification. The second keeps it
    // as the global `touch`, and the line after the touch begins destroys it.
    for (const char* keep : {"getOnCursorInit():add(function(c) c:destroy() end)",
                             "getOnCursorInit():add(function(c) touch = c end)"}) {
        SCOPED_TRACE(keep);
        ASSERT_TRUE(test::runLua(keep));
        // Pointer 7 begins at (900, 700). The same id is used to look up and end the pointer
        // below.
        input->touchSignal.notify(TOUCH_BEGAN, Vector2f(900, 700), 1, 7);
        // In the first case `touch` was never set, so this line does nothing.
        ASSERT_TRUE(test::runLua("if touch then touch:destroy() end"));
        frame();
        // The pointer survives its cursor's destruction and reports no cursor rather than a dead
        // one.
        ScreenFocusInfo* pointer = input->getScreenFocus(7);
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(pointer->getCursor(), nullptr);
        // A move still updates the pointer's screen position after its cursor is gone.
        input->touchSignal.notify(TOUCH_MOVED, Vector2f(910, 690), 1, 7);
        frame();
        EXPECT_FLOAT_EQ(pointer->getScrPosition().x, 910);
        // The end removes the pointer, so looking it up by id gives null.
        input->touchSignal.notify(TOUCH_ENDED, Vector2f(910, 690), 1, 7);
        EXPECT_EQ(input->getScreenFocus(7), nullptr);
        // The init handlers are dropped and `touch` is cleared, so the next case and later tests
        // start without them.
        ASSERT_TRUE(test::runLua("getOnCursorInit():removeAll(); touch = nil"));
    }
}

// Looks and contents are entities the control keeps below itself: a look
// that is the control's ancestor, a control moved under its own look or
// content, a cursor's look that it sits under. Whatever the script asks,
// the tree stays a tree (every walk up from an entity of the game layer
// reaches the root), and the pointer's hit test over it ends.
TEST_F(Controls, LooksAndContentsNeverCloseARingOfParents) {
    // Each case below tries to close a ring of parents through looks, contents or cursor sprites.
    // After each one the test checks that the game layer is still a tree and that hit tests over
    // it end.
    ScriptManager* scripts = ScriptManager::getInstance();
    // The helpers S, B and V place 40x40 sprites, three-look buttons and 80x80 scroll views at
    // (100, 100), so the pointer moves below land over all of them.
    ASSERT_TRUE(scripts->doString(R"(
        function S(parent)
            local s = CreateSpriteEntity("")
            s:setSize(40, 40)
            s:setPosition(Vector2f(100, 100))
            s:attachTo(parent or getGameRoot())
            return s
        end
        function B() return CreateButtonEntity(S(), S(), S()) end
        function V()
            local v = CreateScrollViewEntity()
            v:setSize(Vector2f(80, 80))
            v:setContentSize(Vector2f(200, 200))
            v:setPosition(Vector2f(100, 100))
            v:attachTo(getGameRoot())
            return v
        end
    )", "looks test"));
    // For example, the first case puts a button under sprite `up` and then gives it `up` as its up
    // look, so the look would be the button's own ancestor. The case about two views attaches each
    // view into the other's content.
    const char* const cases[] = {
        "local up = S(); local b = B(); b:attachTo(up); b:setSpriteOnStateUp(up)",
        "local b = B(); b:attachTo(b:getStateUpSprite())",
        "local b = B(); b:attachTo(getGameRoot()); local o = B(); o:attachTo(b:getStateDownSprite()); "
        "b:setSpriteOnStateOver(o:getStateUpSprite()); o:setSpriteOnStateOver(b:getStateOverSprite())",
        "local s = S(); local kid = S(s); local b = CreateButtonEntity(s, s, kid); b:attachTo(kid)",
        "local s = S(); local kid = S(s); local k = createSliderEntity(kid, s); k:attachTo(s)",
        "local s = S(); GetCursorEntity():setSpriteCursor('CursorDefault', s); GetCursorEntity():attachTo(s)",
        "local b = B(); b:attachTo(getGameRoot()); GetCursorEntity():setSpriteCursor('CursorActive', "
        "b:getStateUpSprite()); b:attachTo(GetCursorEntity())",
        "local v = V(); v:attachTo(v:getContent())",
        "local a, b = V(), V(); a:attachTo(b:getContent()); b:attachTo(a:getContent())",
        "local v = V(); local up = S(); v:getContent():attachTo(up); v:attachTo(v:getContent()); up:attachTo(v)",
    };
    // Depth-first over the game layer. For each entity it counts the steps up to the root, and a
    // walk of more than 1000 parents is taken as a ring and named in `where`. The scenes here are
    // far shallower than that. The `seen` set also keeps a ring among children from repeating the
    // walk down.
    auto allReachTheRoot = [this](std::string& where) {
        std::vector<Entity*> open{m->getGame()};
        std::set<Entity*> seen;
        while (!open.empty()) {
            Entity* e = open.back();
            open.pop_back();
            // Null children are skipped, and an entity already visited is not walked again.
            if (!e || !seen.insert(e).second) continue;
            std::size_t steps = 0;
            for (const Entity* p = e; p; p = p->getParent()) {
                if (++steps > 1000) {
                    where = e->getName();
                    return false;
                }
            }
            for (Entity* c : e->getChilds()) open.push_back(c);
        }
        return true;
    };
    for (const char* script : cases) {
        SCOPED_TRACE(script);
        {
            LogBatch quiet;
            // The script runs, pending attaches and destructions are applied, and then two moves
            // over the shared point run the hit test over whatever tree the script left. Rows
            // logged by refused attaches go to the quiet batch.
            ASSERT_TRUE(scripts->doString(script, "looks test"));
            m->processPending();
            moveTo(100, 100);
            moveTo(110, 105);
            m->processPending();
        }
        std::string where;
        EXPECT_TRUE(allReachTheRoot(where)) << where << " hangs in a ring";
        // The game layer is emptied and a frame runs, so each case starts from a bare layer.
        m->getGame()->destroyChilds();
        m->processPending();
        frame();
    }
    // The helpers are dropped and the Lua garbage collected, so later tests do not see S, B or V.
    scripts->doString("S = nil; B = nil; V = nil; collectgarbage()", "looks test");
}

// ---- buttons -----------------------------------------------------------------------

class Buttons : public Controls {
protected:
    // The button is centred at (200, 200) with a 100x40 active rect, so it spans 150..250 by
    // 180..220. (210, 210) is inside and (400, 400) is outside.
    void SetUp() override {
        Controls::SetUp();
        up = quad(100, 40);
        over = quad(100, 40);
        down = quad(100, 40);
        button = new ButtonEntity(up, over, down);
        button->setPosition(Vector2f(200, 200));
        button->setActiveRectSize(100, 40);
        button->setSFXTrackOnFocusIn("in.wav");
        button->setSFXTrackOnFocusOut("out.wav");
        button->setSFXTrackOnPress("press.wav");
        // The press slot checks that it gets the button itself and a pointer, and counts presses
        // for the tests.
        button->onPress.connect([this](InputResponder* e, ScreenFocusInfo* f) {
            EXPECT_EQ(e, button);
            EXPECT_NE(f, nullptr);
            ++presses;
        });
        frame();
        // Discards anything heard while the fixture was built, so each test's first take() shows
        // only its own sounds.
        sounds.take();
    }
    // Letters for the visible looks, so "U" means only the up look is shown. A string like "UD"
    // would show two looks at once.
    std::string look() const {
        std::string s;
        s += up->isVisible() ? "U" : "";
        s += over->isVisible() ? "O" : "";
        s += down->isVisible() ? "D" : "";
        return s;
    }

    SpriteEntity* up = nullptr;
    SpriteEntity* over = nullptr;
    SpriteEntity* down = nullptr;
    ButtonEntity* button = nullptr;
    int presses = 0;
};

TEST_F(Buttons, PressDragOutAndBackInThenReleaseFiresOnePress) {
    EXPECT_EQ(look(), "U");
    struct Step {
        const char* action;
        const char* look;
        std::vector<std::string> sounds;
    };
    // Dragging out while held shows up and plays FocusOut. Coming back while still held shows down
    // again, and the release inside plays Press and fires one press.
    const Step steps[] = {
        {"enter", "O", {"FocusIn"}}, {"press", "D", {}},  {"leave", "U", {"FocusOut"}},
        {"enter", "D", {"FocusIn"}}, {"release", "O", {"Press"}},
    };
    for (const Step& s : steps) {
        std::string a = s.action;
        if (a == "enter") moveTo(210, 210);
        if (a == "leave") moveTo(400, 400);
        if (a == "press") press();
        if (a == "release") release();
        EXPECT_EQ(look(), s.look) << a;
        EXPECT_EQ(sounds.take(), s.sounds) << a;
    }
    EXPECT_EQ(presses, 1);
    // The press track is a child of the button, named so that take() reports it as "Press".
    EXPECT_EQ(button->getSFXTrackOnPress()->getName(), "ButtonEntity SFXTrackOnPress");
    EXPECT_EQ(button->getSFXTrackOnPress()->getParent(), button);
}

TEST_F(Buttons, AReleaseThatDidNotBeginInsideFiresNothing) {
    moveTo(210, 210);
    press();
    // Release outside after pressing inside: no press, and the up look returns.
    moveTo(400, 400);
    release(); // outside
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(look(), "U");
    // A press that began elsewhere: entering shows over, not down, and the release over the button
    // fires nothing.
    press(); // elsewhere
    moveTo(210, 210);
    EXPECT_EQ(look(), "O");
    release();
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(look(), "O");
}

TEST_F(Buttons, TwoPointersOnTheButtonChangeNothing) {
    moveTo(210, 210);
    ASSERT_EQ(look(), "O");
    // Touch pointer 7 lands on the button beside the mouse, so two pointers are over it.
    input->touchSignal.notify(TOUCH_BEGAN, Vector2f(220, 210), 1, 7);
    frame();
    // The touch's own sounds are discarded, so the final check sees only what the mouse press and
    // release play.
    sounds.take();
    press();
    release();
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(look(), "O");
    EXPECT_TRUE(sounds.take().empty());
}

TEST_F(Buttons, ActiveRectDecidesTheHitAndPressedHoldsTheDownLook) {
    // In local coordinates a (0, 0)-(10, 10) rect replaces the sprites for hit testing. Both
    // corners count, and (-5, 0) misses even though the 100-wide up look covers it.
    button->setActiveRect(Vector2f(0, 0), Vector2f(10, 10));
    ResponderQuery q;
    EXPECT_EQ(button->findResponder(Vector2f(5, 5), q), button);
    EXPECT_EQ(button->findResponder(Vector2f(10, 10), q), button); // edges included
    EXPECT_EQ(button->findResponder(Vector2f(-5, 0), q), nullptr); // over a sprite, outside the rect
    // With the rect gone, the hit falls to the looks again, and the up look answers.
    button->removeActiveRect();
    EXPECT_EQ(button->findResponder(Vector2f(-5, 0), q), up); // the sprites answer again

    // setPressed holds the down look. Entering and leaving do not change it, and only
    // setPressed(false) brings the up look back (the pointer is outside by then).
    button->setPressed(true);
    EXPECT_EQ(look(), "D");
    button->setActiveRectSize(100, 40);
    moveTo(210, 210); // pressed: entering keeps the look
    EXPECT_EQ(look(), "D");
    moveTo(400, 400);
    EXPECT_EQ(look(), "D");
    button->setPressed(false);
    EXPECT_EQ(look(), "U");
}

TEST_F(Buttons, ReplacingSpritesNeverDestroysOneStillInUse) {
    SpriteEntity* s = quad(10, 10);
    // One sprite in all three slots of a second button.
    ButtonEntity* shared = new ButtonEntity(s, s, s);
    WatchedPtr<SpriteEntity> sWatch(s);
    // s leaves only the up slot, so it must live because over and down still hold it.
    shared->setSpriteOnStateUp(quad(10, 10)); // s is still over and down
    shared->setSpriteOnStateOver(shared->getStateOverSprite()); // the sprite it holds
    frame();
    ASSERT_NE(sWatch.get(), nullptr);
    EXPECT_EQ(shared->getStateOverSprite(), s);
    // It stays locked, as a held look is.
    EXPECT_TRUE(s->isLocked());

    WatchedPtr<SpriteEntity> upWatch(up);
    // The fixture's up look was in no other slot, so replacing it destroys it at the next frame.
    button->setSpriteOnStateUp(quad(10, 10));
    frame();
    EXPECT_EQ(upWatch.get(), nullptr); // a sprite no slot holds goes
}

// Sprites given and taken back within one frame: what ends in a slot lives,
// what ends in none goes at the pending pass; a sprite changes holder rather
// than being shown (and later destroyed) by two; what the attach would
// refuse, or what is already being destroyed, is refused before anything
// is stored or locked.
TEST_F(Buttons, SpriteSwapsWithinAFrameKeepWhatEndsInTheSlot) {
    SpriteEntity* x = quad(10, 10);
    SpriteEntity* y = quad(10, 10);
    WatchedPtr<SpriteEntity> xWatch(x), yWatch(y), upWatch(up);
    // Within one frame x goes in, y replaces it, and x comes back. At the frame x is kept and
    // locked, and y and the old up look are destroyed.
    button->setSpriteOnStateUp(x);
    button->setSpriteOnStateUp(y);
    button->setSpriteOnStateUp(x);
    frame();
    ASSERT_NE(xWatch.get(), nullptr);
    EXPECT_EQ(button->getStateUpSprite(), x);
    EXPECT_TRUE(x->isLocked());
    EXPECT_FALSE(x->isDestroyRequested());
    EXPECT_EQ(yWatch.get(), nullptr);
    EXPECT_EQ(upWatch.get(), nullptr);

    MouseCursorEntity* cursor = getCursorEntity();
    SpriteEntity* a = quad(4, 4);
    SpriteEntity* b = quad(4, 4);
    WatchedPtr<SpriteEntity> aWatch(a), bWatch(b);
    // The same three swaps on a cursor state: a ends in the state and survives, and b is
    // destroyed.
    EXPECT_TRUE(cursor->setSpriteCursor("CursorSwap", a));
    EXPECT_TRUE(cursor->setSpriteCursor("CursorSwap", b));
    EXPECT_TRUE(cursor->setSpriteCursor("CursorSwap", a));
    frame();
    ASSERT_NE(aWatch.get(), nullptr);
    EXPECT_EQ(cursor->getState("CursorSwap")->sprite.get(), a);
    EXPECT_EQ(bWatch.get(), nullptr);

    // Into a second button: the first one lets go of it and, replacing its
    // own sprite later, does not destroy the second button's.
    ButtonEntity* other = new ButtonEntity(nullptr, nullptr, nullptr);
    // x moves from button's up slot to other's over slot and under other. button no longer holds
    // it.
    other->setSpriteOnStateOver(x);
    frame();
    EXPECT_EQ(button->getStateUpSprite(), nullptr);
    EXPECT_EQ(other->getStateOverSprite(), x);
    EXPECT_EQ(x->getParent(), other);
    // Replacing button's up slot later does not destroy x, which now belongs to other.
    button->setSpriteOnStateUp(quad(10, 10));
    frame();
    ASSERT_NE(xWatch.get(), nullptr);
    // From a button into a cursor state, the same.
    EXPECT_TRUE(cursor->setSpriteCursor("CursorMoved", x));
    frame();
    EXPECT_EQ(other->getStateOverSprite(), nullptr);
    EXPECT_EQ(x->getParent(), cursor);

    // The button's own parent, the button itself, and a sprite the script
    // destroyed: refused with a row, nothing stored, nothing locked.
    SpriteEntity* group = quad(200, 200);
    ButtonEntity* inside = new ButtonEntity(nullptr, nullptr, nullptr);
    inside->attachTo(group);
    SpriteEntity* gone = quad(4, 4);
    gone->destroy();
    // Collects the log rows written from here on. takeText() returns them for the checks below.
    LogBatch batch;
    inside->setSpriteOnStateUp(group);
    inside->setSpriteOnStateDown(gone);
    EXPECT_FALSE(cursor->setSpriteCursor("CursorGone", gone));
    const std::string rows = batch.takeText();
    EXPECT_NE(rows.find("holds"), std::string::npos) << rows;
    EXPECT_NE(rows.find("is being destroyed"), std::string::npos) << rows;
    // The refused slots and cursor state stay empty, and `group` is not locked.
    EXPECT_EQ(inside->getStateUpSprite(), nullptr);
    EXPECT_EQ(inside->getStateDownSprite(), nullptr);
    EXPECT_FALSE(group->isLocked());
    EXPECT_EQ(cursor->getState("CursorGone"), nullptr);
    frame();
    // After a frame `inside` is still under `group`, so the refused look did not move it.
    EXPECT_EQ(inside->getParent(), group);
    // The cursor states and entities made in this test are removed so later tests do not see them.
    cursor->removeCursor("CursorSwap");
    cursor->removeCursor("CursorMoved");
    group->destroy();
    other->destroy();
    frame();
}

TEST_F(Buttons, ASoundThatIsNoSoundEffectIsRefused) {
    Entity* fake = new Entity();
    fake->setName("notasound");
    // A plain entity is not a sound effect, so the button keeps its press track.
    button->setSFXTrackOnPress(fake);
    EXPECT_EQ(button->getSFXTrackOnPress()->getName(), "ButtonEntity SFXTrackOnPress");
    // The cast makes the call take the entity overload and not the one that takes a file name. The
    // null clears the press track.
    button->setSFXTrackOnPress(static_cast<Entity*>(nullptr)); // nil clears
    moveTo(210, 210);
    press();
    release();
    EXPECT_EQ(presses, 1);
    // Focus-in still plays, and the press fires with no sound.
    EXPECT_EQ(sounds.take(), (std::vector<std::string>{"FocusIn"}));
}

// bandRects cuts an image of height h into equal bands, one per frame, and gives three rects, each
// the full width. The first case gives a band of 90 / 3 = 30, tops at 0, 30 and 60, and a height
// of 30. With two frames the first two rects share band 0: for h = 91 the band is 45.5, the tops
// are 0, 0 and 45, and the height is 45 (tops and height rounded down). For h = 100 with three
// frames the band is 33.33, the tops are 0, 33 and 66, and the height is 33.
TEST(ButtonBands, GeometryOfTwoAndThreeBands) {
    struct Case {
        int w, h, frames;
        float band;
        float y[3];
        float height;
    };
    const Case cases[] = {
        {100, 90, 3, 30.0f, {0, 30, 60}, 30},
        {100, 91, 2, 45.5f, {0, 0, 45}, 45},
        {100, 100, 3, 100.0f / 3, {0, 33, 66}, 33},
        {64, 3, 2, 1.5f, {0, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        Rectanglef rects[3];
        float band = 0;
        ASSERT_TRUE(ButtonEntity::bandRects(c.w, c.h, c.frames, rects, band));
        EXPECT_FLOAT_EQ(band, c.band);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(rects[i].getLeftTop().x, 0);
            EXPECT_FLOAT_EQ(rects[i].getLeftTop().y, c.y[i]) << c.h << " band " << i;
            EXPECT_FLOAT_EQ(rects[i].getWidth(), static_cast<float>(c.w));
            EXPECT_FLOAT_EQ(rects[i].getHeight(), c.height);
        }
    }
    Rectanglef rects[3];
    float band = 0;
    // Only two or three frames are accepted. Four and one are refused.
    EXPECT_FALSE(ButtonEntity::bandRects(100, 90, 4, rects, band));
    EXPECT_FALSE(ButtonEntity::bandRects(100, 90, 1, rects, band));
}

TEST_F(Buttons, DefaultButtonIsThreeBevelledPanels) {
    TextEntity* label = new TextEntity();
    // The label becomes a child of the button and is no responder, so the button's hit test does
    // not stop at it.
    ButtonEntity* b = createDefaultButtonEntity(Vector2f(100, 24), label);
    EXPECT_EQ(b->getName(), "DefaultButtonEntity");
    EXPECT_EQ(b->getStateUpSprite()->getName(), "spriteOnStateUp");
    EXPECT_EQ(b->getStateDownSprite()->getName(), "spriteOnStateDown");
    EXPECT_EQ(b->getLabel(), label);
    EXPECT_EQ(label->getParent(), b);
    EXPECT_FALSE(label->isRespondable());
    EXPECT_EQ(b->getOverlayTextEntity()->getName(), "m_overlayText");
    // The button is centred in the rect: 10 + 100 / 2 = 60 and 20 + 30 / 2 = 35.
    ButtonEntity* inRect = createDefaultButtonEntityInRect(Rectanglef(10.0f, 20.0f, 100.0f, 30.0f));
    EXPECT_FLOAT_EQ(inRect->getPosition().x, 60);
    EXPECT_FLOAT_EQ(inRect->getPosition().y, 35);
}

// ---- Lua -----------------------------------------------------------------------------

TEST_F(Controls, ScriptsReachHotkeysCursorsAndButtons) {
    ScriptManager* scripts = ScriptManager::getInstance();
    // A button seen by the script as a plain control, with the keyboard focus through a fresh
    // window.
    ControlEntity* c = new ButtonEntity(quad(10, 10), nullptr, nullptr);
    focusInWindow(c);
    lua_State* L = scripts->getLuaState();
    // The script reaches the control through the global `control`.
    luabind::globals(L)["control"] = LuaCheckedPtr<ControlEntity>(c);
    // Trace of `seen`: notifying F1 directly adds "F1 ", and the new button adds "Go true ". After
    // the script, Ctrl+S from the keys below adds "ctrlS(true) ", and the touch that makes a
    // cursor adds "init ".
    ASSERT_TRUE(scripts->doString(R"(
        seen = ""
        local h = Hotkey_CtrlAlt(QELTK_S)
        assert(h.withCtrl and h.withAlt and not h.withShift)
        control:getHotkeySignal(QELTK_F1):add(function(k) seen = seen .. "F1 " end)
        control:getHotkeySignal(Hotkey_Raw(QELTK_F1)):notify(Hotkey_Raw(QELTK_F1))
        control:getHotkeySignal(Hotkey_Ctrl(QELTK_S)):add(function(k)
            seen = seen .. "ctrlS(" .. tostring(k.withCtrl) .. ") " end)
        cursorInit = getOnCursorInit():add(function(cursor) seen = seen .. "init " end)
        ok = pcall(function() return GetCursorEntity():setSpriteCursor("CursorX", nil) end)
        local b = CreateButtonEntity("", 2)
        b:setText("Go")
        seen = seen .. b:getText() .. " " .. tostring(b:getStateUpSprite() ~= nil) .. " "
    )", "controls test"));
    key(QELTK_CONTROL, true);
    key(QELTK_S, true);
    key(QELTK_S, false);
    key(QELTK_CONTROL, false);
    // Touch pointer 9 begins, which makes a touch cursor and fires the script's init handler.
    input->touchSignal.notify(TOUCH_BEGAN, Vector2f(5, 5), 1, 9); // a touch cursor is made
    lua_getglobal(L, "seen");
    std::string seen = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(seen, "F1 Go true ctrlS(true) init ");
    // The notification is the program's: later tests make cursors too.
    scripts->doString("cursorInit:remove(); cursorInit = nil; control = nil; collectgarbage()", "controls test");
}

// Pointer events and renames pass through the input layer as responders:
// script handlers still get the entity as its own class, scripts fire them
// with an entity (nothing else), and the engine's slots see the same object.
TEST_F(Buttons, ScriptsGetAndFireResponderEventsWithTheEntity) {
    ScriptManager* scripts = ScriptManager::getInstance();
    lua_State* L = scripts->getLuaState();
    button->setName("go");
    // The fixture's button is named "go" so the script's handlers can report its name.
    luabind::globals(L)["button"] = LuaCheckedPtr<ButtonEntity>(button);
    // Each handler checks that it got the button as a button: the up-look call works only on one.
    ASSERT_TRUE(scripts->doString(R"(
        seen = ""
        local function isButton(e) return tostring(e:getStateUpSprite() ~= nil) end
        button.onClickBegin:add(function(e, f) seen = seen .. "begin:" .. e:getName() .. " " end)
        button.onPress:add(function(e, f) seen = seen .. "press:" .. isButton(e) .. " " end)
        button.onRename:add(function(e, old, new)
            seen = seen .. "rename:" .. isButton(e) .. ":" .. old .. ">" .. new .. " " end)
    )", "buttons test"));
    moveTo(210, 210);
    press();
    release();
    // The rename from C++ fires onRename with the old and new names.
    button->setName("went");
    // The script fires onPress once with the button, which is counted by the fixture's slot too.
    // It then tries a number, which raises an error caught by pcall, so `ok` is false.
    ASSERT_TRUE(scripts->doString(R"(
        button.onPress:notify(button, getScreenFocus(0))
        local ok = pcall(function() button.onPress:notify(3, getScreenFocus(0)) end)
        seen = seen .. tostring(ok)
    )", "buttons test"));
    lua_getglobal(L, "seen");
    std::string seen = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(seen, "begin:go press:true rename:true:go>went press:true false");
    // Two presses: the click and the script's notify with the button. The number was refused
    // before any slot ran.
    EXPECT_EQ(presses, 2); // the fixture's slot checks it got the button
    // Drops the global so the handle can be collected.
    scripts->doString("button = nil; collectgarbage()", "buttons test");
}

// ---- check boxes ----------------------------------------------------------------------

class CheckBoxes : public Controls {
protected:
    // The box is centred at (100, 100) with a 10x10 active rect, so it spans 95..105. Its tick
    // track becomes a child of the box, and take() reports it as "CheckBoxEntity_SFXTrack".
    void SetUp() override {
        Controls::SetUp();
        up = quad(20, 20);
        down = quad(20, 20);
        box = new CheckBoxEntity(up, down);
        box->setPosition(Vector2f(100, 100));
        box->setActiveRectSize(10, 10);
        box->setSFXTrack(new SFXTrack("tick.wav"));
        // The check slot confirms it gets the box and records each new checked state.
        box->onCheck.connect([this](Entity* e, bool checked) {
            EXPECT_EQ(e, box);
            checks.push_back(checked);
        });
        frame();
    }
    std::string look() const { return std::string(up->isVisible() ? "U" : "") + (down->isVisible() ? "D" : ""); }

    SpriteEntity* up = nullptr;
    SpriteEntity* down = nullptr;
    CheckBoxEntity* box = nullptr;
    std::vector<bool> checks;
};

TEST_F(CheckBoxes, EachPressTogglesPlaysAndNotifiesEvenWhenReleasedElsewhere) {
    EXPECT_EQ(look(), "U");
    // The box toggles on the press, showing down at once. Releasing outside does not undo the
    // toggle.
    moveTo(102, 102);
    press();
    EXPECT_EQ(look(), "D");
    moveTo(400, 400);
    release();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(sounds.take(), (std::vector<std::string>{"CheckBoxEntity_SFXTrack"}));
    // (98, 98) is inside the box too. The second press unchecks it, and each press plays the tick
    // once.
    moveTo(98, 98);
    press();
    release();
    EXPECT_EQ(look(), "U");
    EXPECT_EQ(checks, (std::vector<bool>{true, false}));
    EXPECT_EQ(sounds.take(), (std::vector<std::string>{"CheckBoxEntity_SFXTrack"}));
    EXPECT_EQ(box->getSFXTrack()->getParent(), box);
}

TEST_F(CheckBoxes, ActiveRectDecidesTheHitEdgesIncluded) {
    struct Case {
        Vector2f local;
        bool hit;
    } cases[] = {{{5, 5}, true}, {{-5, -5}, true}, {{0, 0}, true}, {{5.1f, 0}, false}, {{0, -5.1f}, false}};
    for (const Case& c : cases) {
        ResponderQuery query;
        EXPECT_EQ(box->findResponder(c.local, query) == box, c.hit) << c.local.x << "," << c.local.y;
    }
}

TEST_F(CheckBoxes, SetCheckedIsSilentAndTheHiddenSpriteStaysReachable) {
    // setChecked changes the look without a notification or a sound, even when called twice with
    // the same value.
    box->setChecked(true);
    box->setChecked(true);
    EXPECT_EQ(look(), "D");
    box->setChecked(false);
    EXPECT_EQ(look(), "U");
    EXPECT_EQ(box->getStateDownSprite(), down);
    EXPECT_TRUE(checks.empty());
    EXPECT_TRUE(sounds.take().empty());
    // Null sprites are skipped; the box still toggles and notifies.
    CheckBoxEntity* bare = new CheckBoxEntity(nullptr, nullptr);
    bare->setPosition(Vector2f(300, 300));
    // The size is given as a Vector2f here, the other overload of the same call.
    bare->setActiveRectSize(Vector2f(10, 10));
    int seen = 0;
    bare->onCheck.connect([&](Entity*, bool) { ++seen; });
    moveTo(300, 300);
    press();
    release();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(bare->isChecked());
}

// ---- sliders ----------------------------------------------------------------------------

class Sliders : public Controls {
protected:
    // The slider is centred at (500, 300) with a 200x20 active rect, so local x runs from -100 to
    // 100 and maps to values 0 to 1.
    void SetUp() override {
        Controls::SetUp();
        bar = quad(200, 20);
        cursor = quad(20, 20);
        slider = new SliderEntity(bar, cursor);
        slider->setPosition(Vector2f(500, 300));
        slider->setActiveRectSize(200, 20);
        slider->onValueChange.connect([this](Entity* e, float v) {
            EXPECT_EQ(e, slider);
            changes.push_back(v);
        });
        frame();
    }
    // The window point over the slider's local x.
    void pointAt(float localX) { moveTo(500 + localX, 300); }

    SpriteEntity* bar = nullptr;
    SpriteEntity* cursor = nullptr;
    SliderEntity* slider = nullptr;
    std::vector<float> changes;
};

TEST_F(Sliders, GeometryOfTheActiveAndVisualRects) {
    // The cursor sprite is drawn above the bar.
    EXPECT_EQ(cursor->getOrder(), 1.0f);
    // With the 200 active width the visual rect is 220 wide, and after the 100 active width it is
    // 120. In both cases it is 20 wider than the active rect, the cursor sprite's width.
    EXPECT_EQ(slider->getVisualRect().getWidth(), 220);
    EXPECT_EQ(slider->getVisualRect().getHeight(), 20);
    struct Case {
        float x;
        bool hit;
        float value; // valueAtX before clamping
    } cases[] = {{-110, true, -0.05f}, {-105, true, -0.025f}, {-100, true, 0}, {50, true, 0.75f},
                 {100, true, 1}, {110, true, 1.05f}, {110.5f, false, 1.0525f}};
    for (const Case& c : cases) {
        ResponderQuery query;
        EXPECT_EQ(slider->findResponder(Vector2f(c.x, 0), query) == slider, c.hit) << c.x;
        EXPECT_NEAR(slider->valueAtX(c.x), c.value, 1e-6) << c.x;
        // Stored on a miss too.
        EXPECT_EQ(slider->getLocalHitPosition().x, c.x);
    }
    // The custom visual rect holds until the next active rect.
    slider->setVisualRectSize(300, 40);
    EXPECT_EQ(slider->getVisualRect().getWidth(), 300);
    // A new active rect replaces the custom visual rect with the one derived from it.
    slider->setActiveRectSize(100, 10);
    EXPECT_EQ(slider->getVisualRect().getWidth(), 120);
    // Without an active rect nothing hits.
    SliderEntity* bare = new SliderEntity(nullptr, quad(10, 10));
    ResponderQuery query;
    EXPECT_EQ(bare->findResponder(Vector2f(0, 0), query), nullptr);
    bare->destroy();
}

TEST_F(Sliders, PressJumpsAndTheHeldPointerDragsAlsoOutside) {
    // The press at x = -105 clamps to 0, which is already the value, so there is no notification.
    pointAt(-105);
    press();
    EXPECT_EQ(slider->getValue(), 0); // clamped, already the value: no change
    pointAt(50);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.75f);
    EXPECT_FLOAT_EQ(cursor->getX(), 50);
    // While held, the slider follows the pointer even far outside it, clamped to 1, with the
    // cursor at the right end, x = 100.
    moveTo(900, 500); // far outside, still held
    EXPECT_EQ(slider->getValue(), 1);
    EXPECT_FLOAT_EQ(cursor->getX(), 100);
    release();
    // After the release, moving over the slider changes nothing.
    pointAt(0);
    EXPECT_EQ(slider->getValue(), 1);
    EXPECT_EQ(changes, (std::vector<float>{0.75f, 1}));
    // A press that begins elsewhere does not drag the slider.
    moveTo(900, 500);
    press();
    pointAt(0);
    EXPECT_EQ(slider->getValue(), 1);
    release();
}

TEST_F(Sliders, DigitalStepsCutTowardZeroAndReportOnlyChanges) {
    struct Case {
        int min, max;
        float start;
        float pointerValue;
        float expected;
    } cases[] = {{0, 10, 3, 3.7f, 3}, {-5, 5, 0, -2.5f, -2}, {-5, 5, 0, 2.5f, 2}};
    for (const Case& c : cases) {
        slider->setDigitalRange(c.min, c.max);
        slider->setValue(c.start);
        changes.clear();
        pointAt(-100 + 200 * (c.pointerValue - c.min) / (c.max - c.min));
        press();
        // Two frames with the pointer held still test that no repeated notification follows.
        frame();
        frame();
        EXPECT_EQ(slider->getValue(), c.expected) << c.pointerValue;
        // Once, when the step changes; nothing while the held pointer stays.
        const std::vector<float> once{c.expected};
        EXPECT_EQ(changes, c.expected == c.start ? std::vector<float>{} : once) << c.pointerValue;
        release();
    }
    // In a continuous range a held pointer fires once.
    slider->setRange(0, 1);
    slider->setValue(0);
    changes.clear();
    pointAt(0);
    press();
    frame();
    frame();
    release();
    EXPECT_EQ(changes, (std::vector<float>{0.5f}));
}

TEST_F(Sliders, SetValueNotifiesBeforeStoringAndRangesDoNotMoveTheCursor) {
    float seenInside = -1;
    // The handler reads the slider's value while it is being notified. It still sees 0, the old
    // value.
    slider->onValueChange.connect([&](Entity*, float) { seenInside = slider->getValue(); });
    slider->setValue(0.5f);
    EXPECT_EQ(seenInside, 0);
    EXPECT_FLOAT_EQ(cursor->getX(), 0);
    changes.clear();
    // The cursor is moved by hand, and setting the same value puts it back at the value's place
    // without a notification.
    cursor->setX(7);
    slider->setValue(0.5f); // same value: no notification, the cursor is placed again
    EXPECT_TRUE(changes.empty());
    EXPECT_FLOAT_EQ(cursor->getX(), 0);
    // The new range keeps the stored 0.5 and leaves the cursor where it was. setValue(150) then
    // clamps to 100 and moves the cursor to the right end.
    slider->setRange(0, 100);
    EXPECT_EQ(slider->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(cursor->getX(), 0);
    slider->setValue(150);
    EXPECT_EQ(slider->getValue(), 100);
    EXPECT_FLOAT_EQ(cursor->getX(), 100);
}

TEST_F(Sliders, AnEmptyRangeOrRectNeverGivesNaN) {
    // In an empty range the value clamps to 3 and the cursor goes to the left end, x = -100, with
    // no division by the zero span.
    slider->setRange(3, 3);
    slider->setValue(5);
    EXPECT_EQ(slider->getValue(), 3);
    EXPECT_TRUE(std::isfinite(cursor->getX()));
    EXPECT_FLOAT_EQ(cursor->getX(), -100);
    slider->setRange(0, 1);
    // A zero-wide active rect: a press over it must leave the value and cursor finite.
    slider->setActiveRectSize(0, 20);
    pointAt(0);
    press();
    frame();
    release();
    EXPECT_TRUE(std::isfinite(slider->getValue()));
    EXPECT_TRUE(std::isfinite(cursor->getX()));
    // Setting NaN leaves a finite value.
    slider->setValue(std::nanf(""));
    EXPECT_TRUE(std::isfinite(slider->getValue()));
}

TEST_F(Sliders, TwoPointersChangeNothing) {
    pointAt(50);
    // Touch pointer 7 over local x = 40, then the mouse press at 50: with two pointers down the
    // slider does not move.
    input->touchSignal.notify(TOUCH_BEGAN, Vector2f(540, 300), 1, 7);
    frame();
    press();
    frame();
    release();
    EXPECT_TRUE(changes.empty());
}

// Listeners that set the value that fired them: each ends, without a row,
// with what the handlers set last; listeners still read the previous value.
TEST_F(Controls, SliderListenersThatSetTheValueEndWithWhatTheySet) {
    struct Case {
        const char* what;
        const char* script; // sets `out`
        const char* out;
    } cases[] = {
        {"a listener snaps to tenths",
         R"(a.onValueChange:add(function(e, v) heard(v); e:setValue(math.floor(v * 10 + 0.5) / 10) end)
            a:setValue(0.537)
            out = seen .. "= " .. fmt(a:getValue()))",
         "0.537 0.500 = 0.500"},
        {"two sliders kept in step",
         R"(a.onValueChange:add(function(e, v) heard(v); b:setValue(v) end)
            b.onValueChange:add(function(e, v) heard(v); a:setValue(v) end)
            a:setValue(0.3)
            out = seen .. "= " .. fmt(a:getValue()) .. " " .. fmt(b:getValue()))",
         "0.300 0.300 = 0.300 0.300"},
        {"two digital sliders kept in step",
         R"(a:setDigitalRange(0, 10); b:setDigitalRange(0, 10)
            a.onValueChange:add(function(e, v) heard(v); b:setValue(v + 0.5) end)
            b.onValueChange:add(function(e, v) heard(v); a:setValue(v + 0.5) end)
            a:setValue(7.9)
            out = seen .. "= " .. fmt(a:getValue()) .. " " .. fmt(b:getValue()))",
         "7.000 7.000 = 7.000 7.000"},
        {"a listener refuses high values",
         R"(a.onValueChange:add(function(e, v) heard(v); if v > 0.5 then e:setValue(0) end end)
            a:setValue(0.25)
            a:setValue(0.75)
            out = seen .. "= " .. fmt(a:getValue()))",
         "0.250 0.750 0.000 = 0.000"},
        {"a listener that flips the value: the value notified further out is not notified again",
         R"(a.onValueChange:add(function(e, v) heard(v); e:setValue(1 - v) end)
            a:setValue(0.25)
            out = seen .. "= " .. fmt(a:getValue()))",
         "0.250 0.750 = 0.750"},
        {"getValue inside gives the previous value, outside the new one",
         R"(a.onValueChange:add(function(e, v)
                heard(e:getValue())
                e:setValue(v)
                heard(e:getValue())
            end)
            a:setValue(0.6)
            out = seen .. "= " .. fmt(a:getValue()))",
         "0.000 0.000 = 0.600"},
        {"a snap inside is what the next listener reads, and it hears nothing stale",
         R"(a.onValueChange:add(function(e, v) e:setValue(0.5) end)
            a.onValueChange:add(function(e, v) heard(v); heard(e:getValue()) end)
            a:setValue(0.9)
            out = seen .. "= " .. fmt(a:getValue()))",
         "0.500 0.000 = 0.500"},
    };
    // For each case the shared Lua helpers and two fresh sliders a and b are made first. Then the
    // case's script runs while the log is captured.
    for (const Case& c : cases) {
        // `seen` collects what the listeners heard, formatted to three decimals by fmt. a and b
        // are globals so the case scripts can reach both.
        ASSERT_TRUE(test::runLua(R"(
            seen = ""
            function fmt(v) return string.format("%.3f", v) end
            function heard(v) seen = seen .. fmt(v) .. " " end
            local function slider()
                local s = createSliderEntity(CreateSpriteEntity(""), CreateSpriteEntity(""))
                s:setActiveRectSize(200, 20)
                return s
            end
            a = slider(); b = slider()
        )"));
        test::LogCapture log;
        EXPECT_TRUE(test::runLua(c.script)) << c.what;
        EXPECT_EQ(test::luaGlobalText("out"), c.out) << c.what;
        // No row may be logged. Only the first 200 characters of any row are shown on failure.
        EXPECT_EQ(log.text().substr(0, 200), "") << c.what;
        // The sliders are destroyed and a frame runs, so the next case starts with a new pair.
        test::runLua("a:destroy(); b:destroy(); a = nil; b = nil; out = nil");
        frame();
    }
}

TEST_F(Controls, ScriptsReachCheckBoxesAndSliders) {
    ScriptManager* scripts = ScriptManager::getInstance();
    lua_State* L = scripts->getLuaState();
    // Binds a function that takes a ControlEntity. Calling it with the check box and the slider
    // shows that both pass to Lua as controls. The + turns the lambda without captures into a
    // plain function pointer.
    luabind::module(L)[luabind::def("takeControl", +[](ControlEntity* c) { return c != nullptr; })];
    // Trace of `seen`: setChecked is silent, so `states` stays empty. "true true " comes from
    // isChecked and the up look. The digital slider cuts 7.9 to 7, and the listener adds "7 ",
    // getValue adds "7 " again, and both takeControl calls add "true".
    ASSERT_TRUE(scripts->doString(R"(
        local up = CreateSpriteEntity("")
        cb = createCheckBoxEntity(up, CreateSpriteEntity(""))
        cb:setActiveRectSize(10, 10)
        cb:setActiveRectSize(Vector2f(12, 12))
        states = ""
        cb.onCheck:add(function(e, checked) states = states .. tostring(checked) .. " " end)
        cb:setChecked(true)
        seen = tostring(cb:isChecked()) .. " " .. tostring(cb:getStateUpSprite() == up) .. " "
        s = createSliderEntity(CreateSpriteEntity(""), CreateSpriteEntity(""))
        s:setActiveRectSize(200, 20)
        s:setDigitalRange(0, 10)
        s.onValueChange:add(function(e, v) seen = seen .. v .. " " end)
        s:setValue(7.9)
        seen = seen .. s:getValue() .. " " .. tostring(takeControl(cb)) .. " " .. tostring(takeControl(s))
        bar = s:getBarSprite()
        s:setRange(0, 1); s:setVisualRectSize(10, 10)
    )", "checks test"));
    lua_getglobal(L, "seen");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "true true 7 7 true true");
    lua_pop(L, 1);
    // The slider is destroyed and two frames run before the kept bar handle is used.
    ASSERT_TRUE(scripts->doString("s:destroy()", "checks test"));
    frame();
    frame();
    // The kept bar sprite died with its slider: the handle is refused.
    ASSERT_TRUE(scripts->doString(R"(
        ok = pcall(function() return bar:getName() end)
    )", "checks test"));
    lua_getglobal(L, "ok");
    // The bar sprite went with its slider, and calling it from Lua raises an error that pcall
    // catches.
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    // The globals are dropped and collected so later tests start without these handles.
    scripts->doString("cb = nil; s = nil; bar = nil; collectgarbage()", "checks test");
}

} // namespace
} // namespace QeltEngine
