/*
 * Tests the input dispatcher against a scene of two boxes, A and B, side by side under the game
 * entity. Each test feeds the dispatcher keys, pointer moves, buttons, touches and activation
 * changes, then compares the focus and click events the recorder collected, in order. The fixture
 * installs its CursorScene as the dispatcher's scene before taking the instance, activates the
 * window, watches game, A and B, runs one frame and drains the record. Every test therefore starts
 * with one mouse focus and an empty record. Many cases depend on calls that arrive between frames,
 * such as a move followed by a button before the next frame's hit test.
 */
#include "InputTestScene.h"

#include <algorithm>

namespace QeltEngine {
namespace test {
namespace {

// Touch cursors are opaque tokens here: the scene records what happens to them.
class CursorScene : public BoxScene {
public:
    InputCursor* createTouchCursor(const Vector2f&) override {
        // Each cursor is the address of one of eight bytes, handed out in turn; the ninth cursor
        // created reuses the first address, so tests stay below eight live touches.
        InputCursor* token = reinterpret_cast<InputCursor*>(&tokens[created++ % 8]);
        return token;
    }
    // Only records the cursor, so tests count destructions through destroyed.size().
    void destroyCursor(InputCursor* cursor) override { destroyed.push_back(cursor); }
    // Keeps only the last visibility requested, whichever cursor it was for.
    void setVisibleSystemCursor(InputCursor*, bool visible) override { systemCursor = visible; }

    char tokens[8] = {};
    int created = 0;
    std::vector<InputCursor*> destroyed;
    bool systemCursor = false;
};

class DispatcherTest : public InputFixture {
protected:
    void SetUp() override {
        // The scene must be set before the instance is taken, so the dispatcher is built against
        // this scene.
        InputDispatcher::setScene(&cursors);
        input = InputDispatcher::getInstance();
        // Activation creates the mouse focus that the tests move around.
        input->activationSignal.notify(true);
        for (InputResponder* r : {(InputResponder*)&cursors.game, (InputResponder*)&a,
                                  (InputResponder*)&b})
            rec.watch(*r);
        frame();
        // Drops the startup focus events, so each test's first take() holds only what that test
        // caused.
        rec.take();
    }

    CursorScene cursors;
    // A covers 100 to 200 in x and y and B covers 300 to 400 in x: (150,150) lies on A, (350,150)
    // on B and (250,150) on neither.
    Box a{"A", &cursors.game, 100, 100, 200, 200};
    Box b{"B", &cursors.game, 300, 100, 400, 200};
};

TEST_F(DispatcherTest, KeyCountsClimbWithRepeatAndClearOnRelease) {
    std::vector<int> counts;
    Connection c = input->keySignal.connect(
        [&](QeltKey key, int count, int ch) { if (key == QELTK_A && ch == 'a') counts.push_back(count); });
    // Three presses with no release count as repeats, so the signal reports 1, 2, 3, and the
    // release reports 0.
    for (int i = 0; i < 3; ++i) input->onKey(QELTK_A, true, 'a');
    EXPECT_EQ(input->getKeyPressCount(QELTK_A), 3);
    EXPECT_TRUE(input->isKeyPressed(QELTK_A));
    input->onKey(QELTK_A, false, 'a');
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_FALSE(input->isKeyPressed(QELTK_A));

    // Deactivation clears the states without key-up events.
    input->onKey(QELTK_CONTROL, true, 0);
    input->clearKeyStates();
    EXPECT_EQ(input->getKeyPressCount(QELTK_CONTROL), 0);
    // The count stays at 4 because clearing sends no signal; the CONTROL press would not be
    // recorded anyway, since the lambda keeps only A with 'a'.
    EXPECT_EQ(counts.size(), 4u);
    c.remove();
}

TEST_F(DispatcherTest, LeftClickMarksWhereThePressBegan) {
    unsigned int clicks = 0;
    InputResponder* beganOn = nullptr;
    a.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo* f) { clicks = f->getClicksCount(); });
    // clickBeginResponder is read during the end handler, because the dispatcher resets it to null
    // once the release is handled.
    a.onClickEnd.connect([&](InputResponder*, ScreenFocusInfo* f) { beganOn = f->clickBeginResponder; });
    moveTo(150, 150);
    rec.take();
    press();
    EXPECT_EQ(input->getKeyPressCount(QELT_MOUSE_LEFT), 1);
    release();
    EXPECT_EQ(rec.take(), (Events{"A.onClickBegin", "A.onClickEnd"}));
    EXPECT_EQ(clicks, 1u);
    EXPECT_EQ(beganOn, &a);
    EXPECT_EQ(mouse()->clickBeginResponder, nullptr);
    EXPECT_FALSE(input->isKeyPressed(QELT_MOUSE_LEFT));
}

// The pointer's moves and a button that come between two frames: the button
// goes to what is under the pointer when it comes, after the focus events
// the frame's pass would have sent.
TEST_F(DispatcherTest, AButtonAfterMovesOfTheSameFrameGoesToWhatIsUnderThePointer) {
    struct Case {
        const char* what;
        float fromX;
        int button;
        Events events;
    } cases[] = {
        {"from its neighbour", 150, QELT_MOUSE_LEFT, {"A.onFocusOut", "B.onFocusIn", "B.onClickBegin", "B.onClickEnd"}},
        {"from empty space", 250, QELT_MOUSE_LEFT,
         {"B.onFocusIn", "game.onFocusIn", "B.onClickBegin", "B.onClickEnd"}},
        {"right button", 150, QELT_MOUSE_RIGHT,
         {"A.onFocusOut", "B.onFocusIn", "B.onRightClickBegin", "B.onRightClickEnd"}},
    };
    // Each case first moves, via moveTo, to a known starting point (A at 150 or empty space at
    // 250), so cases don't depend on each other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        moveTo(c.fromX, 150);
        rec.take();
        // A bare move with no frame after it: the press must do the hit test itself and send the
        // focus events before the click.
        input->onMouseMove(Vector2f(350, 150));
        press(c.button);
        release(c.button);
        EXPECT_EQ(rec.take(), c.events);
        // The next frame finds the focus up to date.
        frame();
        EXPECT_TRUE(rec.take().empty());
        // The focus count ends at exactly 1 on B, with nothing left counted on A from the earlier
        // focus.
        EXPECT_EQ(b.getFocusCount(), 1u);
        EXPECT_EQ(a.getFocusCount(), 0u);
    }
}

// Without a move the button goes where the last hit test pointed, also when
// the scene changed under the still pointer since.
TEST_F(DispatcherTest, AButtonWithoutAMoveKeepsTheLastHitTest) {
    moveTo(150, 150);
    // The cover box, at A's rectangle, is added after the last hit test, so the click still goes
    // to A and only the next frame finds cover.
    Box cover("cover", &cursors.game, 100, 100, 200, 200);
    rec.watch(cover);
    rec.take();
    press();
    release();
    EXPECT_EQ(rec.take(), (Events{"A.onClickBegin", "A.onClickEnd"}));
    frame();
    EXPECT_EQ(rec.take(), (Events{"A.onFocusOut", "cover.onFocusIn"}));
}

// A drag's release after a move of the same frame drops on what is under
// the pointer; the drag responder hears of the move first.
TEST_F(DispatcherTest, ADragReleasedWithAMoveDropsWhereThePointerIs) {
    InputResponder* dropTarget = nullptr;
    a.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo* f) { f->startDrag(&a); });
    a.onDragFinish.connect([&](InputResponder*, ScreenFocusInfo* f) { dropTarget = f->getPointedResponder(); });
    moveTo(150, 150);
    press();
    frame();
    rec.take();
    // A move with no frame before the release; the drag focus events for it come first, before the
    // drop.
    input->onMouseMove(Vector2f(350, 150));
    release();
    EXPECT_EQ(dropTarget, &b);
    Events events = rec.take();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "A.onDragFocusOut");
    EXPECT_EQ(events[1], "A.onDragFocusIn");
    EXPECT_EQ(std::count(events.begin(), events.end(), "A.onDragFinish"), 1);
}

// A handler of the focus events may do anything before the button is
// delivered: the button goes to what is pointed at after it, and an error
// leaves once the button's handling is whole.
TEST_F(DispatcherTest, FocusHandlersBeforeAButtonMayDoAnything) {
    enum class Act { Fail, Release, EndPointer };
    struct Case {
        const char* what;
        Act act;
        Events events;
    } cases[] = {
        {"fails", Act::Fail, {"A.onFocusOut", "B.onFocusIn", "B.onClickBegin", "B.onClickEnd"}},
        {"destroys the entity", Act::Release,
         {"A.onFocusOut", "B.onFocusIn", "B.onFocusOut", "game.onClickBegin", "game.onClickEnd"}},
        {"ends the pointer", Act::EndPointer, {"A.onFocusOut", "B.onFocusIn", "B.onFocusOut", "game.onFocusOut"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        moveTo(150, 150);
        rec.take();
        // The handler fires only once per case, so the focus events sent later by releasing or
        // deactivating don't fire it again.
        bool armed = true;
        Connection handler = b.onFocusIn.connect([&](InputResponder*, ScreenFocusInfo*) {
            if (!armed) return;
            armed = false;
            if (c.act == Act::Fail) throw std::runtime_error("focus-in failed");
            // Releasing B during its own focus-in leaves the game entity as the click target, as
            // the expected events show.
            if (c.act == Act::Release) input->releaseResponder(&b);
            if (c.act == Act::EndPointer) input->activationSignal.notify(false);
        });
        input->onMouseMove(Vector2f(350, 150));
        if (c.act == Act::Fail) {
            EXPECT_THROW(press(), std::runtime_error);
        } else {
            press();
        }
        // Even when the handler throws, the button stays marked as pressed and no focus is left
        // marked as handled.
        EXPECT_TRUE(input->isKeyPressed(QELT_MOUSE_LEFT));
        EXPECT_EQ(InputDispatcher::getHandledScreenFocus(), nullptr);
        release();
        EXPECT_EQ(rec.take(), c.events);
        EXPECT_EQ(b.getFocusCount() + cursors.game.getFocusCount() > 0, c.act != Act::EndPointer);
        handler.remove();
        // Re-activates the window so the next case starts with a mouse focus.
        if (c.act == Act::EndPointer) input->activationSignal.notify(true);
    }
}

TEST_F(DispatcherTest, RightAndMiddleButtons) {
    moveTo(150, 150);
    rec.take();
    press(QELT_MOUSE_RIGHT);
    release(QELT_MOUSE_RIGHT);
    EXPECT_EQ(rec.take(), (Events{"A.onRightClickBegin", "A.onRightClickEnd"}));
    press(QELT_MOUSE_MIDDLE);
    EXPECT_EQ(input->getKeyPressCount(QELT_MOUSE_MIDDLE), 1);
    release(QELT_MOUSE_MIDDLE);
    EXPECT_EQ(input->getKeyPressCount(QELT_MOUSE_MIDDLE), 0);
    // The middle button is counted as a key but sends no click events to A.
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(DispatcherTest, ButtonsAreDroppedWhileAFocusIsHandled) {
    // A press from inside a click handler is dropped: the right button never counts as pressed.
    a.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo*) { press(QELT_MOUSE_RIGHT); });
    moveTo(150, 150);
    rec.take();
    press();
    EXPECT_EQ(rec.take(), (Events{"A.onClickBegin"}));
    EXPECT_FALSE(input->isKeyPressed(QELT_MOUSE_RIGHT));
    EXPECT_EQ(InputDispatcher::getHandledScreenFocus(), nullptr);
}

TEST_F(DispatcherTest, StickyDragTurnsClicksIntoDragClicks) {
    bool discard = false;
    a.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo* f) { f->startStickyDrag(&a); });
    a.onDragClickBegin.connect([&](InputResponder*, ScreenFocusInfo*) { if (discard) a.discardEvent(); });
    moveTo(150, 150);
    press();
    // A sticky drag outlives the release that started it.
    release(); // a sticky drag survives the release
    moveTo(350, 150);
    rec.take();
    ASSERT_TRUE(mouse()->isDragSticky());

    press();
    release();
    press(QELT_MOUSE_RIGHT);
    release(QELT_MOUSE_RIGHT);
    press(QELT_MOUSE_MIDDLE);
    release(QELT_MOUSE_MIDDLE);
    // While the sticky drag lasts, clicks go to the drag responder A as drag clicks, and the
    // middle button produces no event.
    EXPECT_EQ(rec.take(), (Events{"A.onDragClickBegin", "A.onDragClickEnd",
                                  "A.onDragRightClickBegin", "A.onDragRightClickEnd"}));

    mouse()->setDragClickingPassed(true);
    press();
    release();
    // With drag clicking passed, the click also reaches B under the pointer, with the two
    // interleaved: both begins, then both ends.
    EXPECT_EQ(rec.take(), (Events{"A.onDragClickBegin", "B.onClickBegin", "A.onDragClickEnd",
                                  "B.onClickEnd"}));

    discard = true;
    press();
    // Discarding the drag click begin keeps the click from being passed on to B.
    EXPECT_EQ(rec.take(), (Events{"A.onDragClickBegin"}));
    release();

    mouse()->finishDrag();
    EXPECT_FALSE(mouse()->isDragging());
}

TEST_F(DispatcherTest, AnyReleaseFinishesAPlainDrag) {
    a.onRightClickBegin.connect([&](InputResponder*, ScreenFocusInfo* f) { f->startDrag(&a); });
    moveTo(150, 150);
    press(QELT_MOUSE_RIGHT);
    ASSERT_TRUE(mouse()->isDragging());
    rec.take();
    release(QELT_MOUSE_RIGHT);
    Events events = rec.take();
    ASSERT_FALSE(events.empty());
    // Releasing the right button also finishes the plain drag, and onDragFinish is the first event
    // sent.
    EXPECT_EQ(events.front(), "A.onDragFinish");
    EXPECT_FALSE(mouse()->isDragging());
}

TEST_F(DispatcherTest, AbortRequestsWaitForTheEndOfTheNextGameUpdate) {
    a.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo* f) {
        f->startDrag(&a);
        // The abort requested from inside the click handler does not run at once: the drag is
        // still live after press() returns.
        input->abortDrags();
    });
    a.onDragAbort.connect([&](InputResponder*, ScreenFocusInfo*) { cursors.calls.push_back("abort"); });
    moveTo(150, 150);
    press();
    EXPECT_TRUE(mouse()->isDragging());
    cursors.calls.clear();
    frame();
    // The abort runs only after both scene steps of the next game update.
    EXPECT_EQ(cursors.calls, (std::vector<std::string>{"entities.update", "entities.pending", "abort"}));
    EXPECT_FALSE(mouse()->isDragging());
    EXPECT_FALSE(a.holdsFocus());
}

TEST_F(DispatcherTest, GameUpdateRunsItsStepsBeforeLaterListeners) {
    cursors.calls.clear();
    Connection c = input->gameUpdateSignal.connect([&](float) { cursors.calls.push_back("listener"); });
    EXPECT_TRUE(input->update(0.25f));
    // The scene's steps run before a listener connected later, and update() returns true.
    EXPECT_EQ(cursors.calls,
              (std::vector<std::string>{"entities.update", "entities.pending", "listener"}));
    c.remove();
}

TEST_F(DispatcherTest, WheelGoesToTheKeyboardFocusWhileTheMouseHasAFocus) {
    input->onMouseWheel(-2.0f);
    input->activationSignal.notify(false);
    EXPECT_EQ(input->getScreenFocusesCount(), 0);
    input->onMouseWheel(1.0f);
    // Only the wheel turned while the mouse focus exists reaches the scene; after deactivation,
    // with no focus left, it is not delivered.
    EXPECT_EQ(cursors.scrolled, (std::vector<float>{-2.0f}));
}

TEST_F(DispatcherTest, DeactivationEndsTheMouseFocus) {
    moveTo(150, 150);
    rec.take();
    input->activationSignal.notify(false);
    EXPECT_EQ(rec.take(), (Events{"A.onFocusOut", "game.onFocusOut"}));
    EXPECT_EQ(a.getFocusCount(), 0u);
    // Deactivation also clears the count held by the root, an ancestor of game.
    EXPECT_EQ(cursors.root.getFocusCount(), 0u);
    input->activationSignal.notify(true);
    EXPECT_EQ(input->getScreenFocusesCount(), 1);
}

TEST_F(DispatcherTest, SimulatedTouchPressesAndReleasesThroughTouchFocuses) {
    input->setSimulateTouch(true);
    EXPECT_TRUE(cursors.systemCursor);
    // Turning on touch simulation shows the system cursor and removes the mouse focus on the next
    // frame.
    frame(); // the pending clear removes the mouse focus
    EXPECT_EQ(input->getScreenFocusesCount(), 0);

    input->onMouseMove(Vector2f(350, 150));
    // With simulation on, mouse moves only update the simulated touch position.
    EXPECT_EQ(input->getSimulatedTouchPosition(), Vector2f(350, 150));
    rec.take();
    input->touchSignal.notify(TOUCH_BEGAN, input->getSimulatedTouchPosition(), 1,
                              InputDispatcher::kSimulatedTouchId);
    ScreenFocusInfo* touch = input->getScreenFocus(InputDispatcher::kSimulatedTouchId);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->clickBeginResponder, &b);
    EXPECT_EQ(rec.take(), (Events{"B.onFocusIn", "game.onFocusIn", "B.onClickBegin"}));

    input->onMouseMove(Vector2f(150, 150));
    // The move updates the touch focus's position at once; the following frame sends the focus
    // change from B to A.
    EXPECT_EQ(touch->rawPosition, Vector2f(150, 150));
    frame();
    input->touchSignal.notify(TOUCH_ENDED, input->getSimulatedTouchPosition(), 1,
                              InputDispatcher::kSimulatedTouchId);
    // Lifting ends the click on A, ends the touch focus and destroys its cursor exactly once.
    EXPECT_EQ(rec.take(), (Events{"B.onFocusOut", "A.onFocusIn", "A.onClickEnd", "A.onFocusOut",
                                  "game.onFocusOut"}));
    EXPECT_EQ(input->getScreenFocusesCount(), 0);
    ASSERT_EQ(cursors.destroyed.size(), 1u);

    // Re-activating the window while touches are simulated adds no mouse
    // focus (it would begin pressed and never end).
    input->activationSignal.notify(true);
    EXPECT_EQ(input->getScreenFocusesCount(), 0);
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(DispatcherTest, ASimulatedTouchLiftsFromWhatIsUnderItAfterMovesOfTheSameFrame) {
    input->setSimulateTouch(true);
    frame();
    input->onMouseMove(Vector2f(350, 150));
    input->touchSignal.notify(TOUCH_BEGAN, input->getSimulatedTouchPosition(), 1,
                              InputDispatcher::kSimulatedTouchId);
    frame();
    rec.take();
    input->onMouseMove(Vector2f(150, 150));
    input->touchSignal.notify(TOUCH_ENDED, input->getSimulatedTouchPosition(), 1,
                              InputDispatcher::kSimulatedTouchId);
    EXPECT_EQ(rec.take(), (Events{"B.onFocusOut", "A.onFocusIn", "A.onClickEnd", "A.onFocusOut",
                                  "game.onFocusOut"}));
    EXPECT_EQ(input->getScreenFocusesCount(), 0);
    // The move and the lift arrive together, with no frame between them; the lift still ends the
    // click on A and leaves no focus counted on either box.
    EXPECT_EQ(a.getFocusCount() + b.getFocusCount(), 0u);
}

TEST_F(DispatcherTest, MultiTouchOffRefusesASecondPointer) {
    input->setMultiTouchEnabled(false);
    input->touchSignal.notify(TOUCH_BEGAN, Vector2f(350, 150), 1, 7);
    // With multi-touch off, touch 7 is refused while the mouse focus exists, and only the mouse
    // focus remains.
    EXPECT_EQ(input->getScreenFocusesCount(), 1);
    EXPECT_EQ(input->getScreenFocus(7), nullptr);
    // The refused touch's cursor does not stay behind.
    EXPECT_EQ(cursors.destroyed.size(), 1u);

    input->setMultiTouchEnabled(true);
    input->touchSignal.notify(TOUCH_BEGAN, Vector2f(350, 150), 1, 7);
    // Focuses are listed in the order they began: the mouse (id 1) at index 0, then touch 7;
    // out-of-range indexes return null.
    EXPECT_EQ(input->getScreenFocusesCount(), 2);
    EXPECT_EQ(b.getFocusCount(), 1u);
    EXPECT_EQ(input->getScreenFocusAt(0)->id, 1);
    EXPECT_EQ(input->getScreenFocusAt(1)->id, 7);
    EXPECT_EQ(input->getScreenFocusAt(2), nullptr);
    EXPECT_EQ(input->getScreenFocusAt(-1), nullptr);

    // A pointer id still in use: the old pointer ends before the new begins.
    input->touchSignal.notify(TOUCH_BEGAN, Vector2f(350, 150), 1, 7);
    // Reusing id 7 destroys the old cursor and begins again, so B's count stays at 1 rather than
    // 2.
    EXPECT_EQ(input->getScreenFocusesCount(), 2);
    EXPECT_EQ(b.getFocusCount(), 1u);
    EXPECT_EQ(cursors.destroyed.size(), 2u);

    input->touchSignal.notify(TOUCH_CANCELLED, Vector2f(350, 150), 1, 7);
    EXPECT_EQ(input->getScreenFocusesCount(), 1);
    EXPECT_EQ(b.getFocusCount(), 0u);
    EXPECT_EQ(cursors.destroyed.size(), 3u);
}

TEST_F(DispatcherTest, ReleasingAResponderParksFocusesOnGame) {
    Box inner("inner", &a, 120, 120, 180, 180);
    rec.watch(inner);
    moveTo(150, 150);
    press();
    rec.take();
    input->releaseResponder(&a);
    // The game entity was already entered as an ancestor: it is the stop.
    EXPECT_EQ(rec.take(), (Events{"inner.onFocusOut", "A.onFocusOut"}));
    EXPECT_EQ(mouse()->m_pointedResponder, &cursors.game);
    EXPECT_EQ(mouse()->clickBeginResponder, &cursors.game);
    EXPECT_EQ(a.getFocusCount(), 0u);
    EXPECT_EQ(cursors.game.getFocusCount(), 1u);
    release();

    // Releasing the dragged responder aborts the drag.
    a.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo* f) { f->startDrag(&a); });
    moveTo(110, 110);
    press();
    // The press at (110,110) lands on A but outside inner, so A starts the drag.
    ASSERT_EQ(mouse()->m_dragResponder, &a);
    rec.take();
    input->releaseResponder(&a);
    Events events = rec.take();
    EXPECT_NE(std::find(events.begin(), events.end(), "A.onDragAbort"), events.end());
    EXPECT_FALSE(mouse()->isDragging());
    EXPECT_EQ(mouse()->m_pointedResponder, &cursors.game);
    EXPECT_FALSE(a.holdsFocus());
}

// Right before something the release missed is freed, its focus counts go
// to the game entity with the pointer: the shared ancestors count it once.
TEST_F(DispatcherTest, DroppingAPointedResponderMovesItsCounts) {
    Box inner("inner", &a, 120, 120, 180, 180);
    moveTo(150, 150);
    ASSERT_EQ(mouse()->m_pointedResponder, &inner);
    // Dropping sends no events; the pointer's counts move to game, and game and root are each
    // counted once.
    input->dropResponder(&a);
    EXPECT_EQ(mouse()->m_pointedResponder, &cursors.game);
    EXPECT_EQ(a.getFocusCount(), 0u);
    EXPECT_EQ(cursors.game.getFocusCount(), 1u);
    EXPECT_EQ(cursors.root.getFocusCount(), 1u);
}

// A responder or a cursor freed without a release (whatever the path) is
// forgotten by every focus as it goes; nothing is told.
TEST_F(DispatcherTest, WhatIsFreedWithoutAReleaseIsForgotten) {
    struct Bare : InputResponder {
        InputResponder* findResponder(const Vector2f&, ResponderQuery&) override { return nullptr; }
    };
    moveTo(150, 150);
    {
        Bare dragged;
        mouse()->startStickyDrag(&dragged);
        ASSERT_TRUE(mouse()->isDragging());
        rec.take();
    }
    // Destroying the responder at the end of the block ends the sticky drag with no call to the
    // dispatcher.
    EXPECT_FALSE(mouse()->isDragging());
    EXPECT_EQ(mouse()->m_dragPointedResponder, nullptr);
    frame();
    EXPECT_EQ(mouse()->getPointedResponder(), &a);

    input->touchSignal.notify(TOUCH_BEGAN, Vector2f(350, 150), 1, 7);
    ScreenFocusInfo* touch = input->getScreenFocus(7);
    ASSERT_NE(touch, nullptr);
    // A forgotten cursor is not destroyed later: the cancel then leaves destroyed empty.
    input->forgetCursor(touch->getCursor());
    EXPECT_EQ(touch->getCursor(), nullptr);
    input->touchSignal.notify(TOUCH_CANCELLED, Vector2f(350, 150), 1, 7);
    EXPECT_TRUE(cursors.destroyed.empty());
}

// A handler that ends the very pointer it is handled for (here by the window
// going inactive): the pointer goes, and the delivery under way ends on it
// before it is freed.
TEST_F(DispatcherTest, APointerEndedByItsOwnHandlerLivesUntilTheDeliveryEnds) {
    a.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo*) { input->activationSignal.notify(false); });
    moveTo(150, 150);
    rec.take();
    press();
    // The mouse focus ends inside its own click handler, and the focus-outs follow the click begin
    // in the same delivery.
    EXPECT_EQ(input->getScreenFocusesCount(), 0);
    EXPECT_EQ(rec.take(), (Events{"A.onClickBegin", "A.onFocusOut", "game.onFocusOut"}));
    EXPECT_EQ(a.getFocusCount(), 0u);
    EXPECT_EQ(InputDispatcher::getHandledScreenFocus(), nullptr);
    release();
    // Restores activation so the fixture's teardown finds a mouse focus as usual.
    input->activationSignal.notify(true);
}

// A pointer that begins while the focuses are cleared (from a focus-out
// handler) is refused: the clear ends with none, and nothing stays counted.
TEST_F(DispatcherTest, AClearRefusesPointersItsHandlersBegin) {
    a.onFocusOut.connect([&](InputResponder*, ScreenFocusInfo*) {
        // Touch 7 begins from the focus-out handler during the clear; it is refused, and its
        // cursor is destroyed.
        input->touchSignal.notify(TOUCH_BEGAN, Vector2f(350, 150), 1, 7);
    });
    moveTo(150, 150);
    input->clearFocuses();
    EXPECT_EQ(input->getScreenFocusesCount(), 0);
    EXPECT_EQ(b.getFocusCount(), 0u);
    EXPECT_EQ(cursors.destroyed.size(), 1u);
    input->activationSignal.notify(true);
}

TEST_F(DispatcherTest, LevelTwoLogsFocusClears) {
    // At log level 2, each focus clear and touch cancel writes a line to the log batch.
    InputDispatcher::setStandaloneLogLevel(2);
    LogBatch batch;
    input->clearFocuses();
    input->cancelTouch(42, true, 3);
    const std::string text = batch.takeText();
    EXPECT_NE(text.find("clearFocuses()\n"), std::string::npos);
    EXPECT_NE(text.find("cancelTouch(id = 42, tap = 3)\n"), std::string::npos);
}

} // namespace
} // namespace test
} // namespace QeltEngine
