#include "InputTestScene.h"

namespace QeltEngine {
namespace test {
namespace {

// panel (100..500) holds the siblings A and B; the pointer starts over
// nothing (the root answers).
class FocusTest : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        for (InputResponder* r : {(InputResponder*)&scene.root, (InputResponder*)&scene.game,
                                  (InputResponder*)&panel, (InputResponder*)&a, (InputResponder*)&b})
            rec.watch(*r);
        frame();
        rec.take();
    }

    Box panel{"panel", &scene.game, 100, 100, 500, 500};
    Box a{"A", &panel, 110, 110, 200, 200};
    Box b{"B", &panel, 300, 110, 400, 200};
};

TEST_F(FocusTest, MovingBetweenSiblingsLeavesTheirParentAlone) {
    moveTo(150, 150);
    EXPECT_EQ(rec.take(), (Events{"A.onFocusIn", "panel.onFocusIn", "game.onFocusIn"}));
    EXPECT_EQ(panel.getFocusCount(), 1u);

    InputDispatcher::setStandaloneLogLevel(2);
    LogBatch batch;
    moveTo(350, 150);
    EXPECT_EQ(rec.take(), (Events{"A.onFocusOut", "B.onFocusIn"}));
    EXPECT_NE(batch.takeText().find("+ onFocusIn - stopped on 'panel'("), std::string::npos);
    EXPECT_EQ(a.getFocusCount(), 0u);
    EXPECT_EQ(b.getFocusCount(), 1u);
    EXPECT_EQ(panel.getFocusCount(), 1u);
    EXPECT_EQ(scene.root.getFocusCount(), 1u);

    // Child to parent: the child goes out, the parent gets nothing.
    moveTo(450, 450);
    EXPECT_EQ(rec.take(), (Events{"B.onFocusOut"}));
}

TEST_F(FocusTest, FocusKeepAndSlideArriveEveryFrame) {
    moveTo(150, 150);
    rec.take();
    frame();
    EXPECT_EQ(rec.take(true), (Events{"A.onFocusKeep", "panel.onFocusKeep", "game.onFocusKeep",
                                      "root.onFocusKeep", "A.onSlide"}));
}

TEST_F(FocusTest, HeldFocusStaysUntilRelease) {
    a.setShouldHoldFocus(true);
    moveTo(150, 150);
    press();
    EXPECT_TRUE(a.holdsFocus());
    rec.take();
    moveTo(350, 150);
    moveTo(360, 150);
    Events events = rec.take(true);
    EXPECT_EQ(std::count(events.begin(), events.end(), "A.onFocusKeep"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "A.onSlide"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "A.onFocusOut"), 0);

    release();
    EXPECT_FALSE(a.holdsFocus());
    rec.take();
    frame();
    EXPECT_EQ(rec.take(), (Events{"A.onFocusOut", "B.onFocusIn"}));
}

TEST_F(FocusTest, DragStartedOnClickRunsItsWholeCourse) {
    a.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo* focus) { focus->startDrag(&a); });
    moveTo(150, 150);
    rec.take();

    press();
    EXPECT_EQ(rec.take(), (Events{"A.onClickBegin", "A.onFocusOut", "panel.onFocusOut",
                                  "game.onFocusOut", "root.onFocusOut", "A.onDragFocusIn"}));
    EXPECT_EQ(mouse()->m_dragPointedResponder, &panel);
    EXPECT_EQ(mouse()->m_pointedResponder, nullptr);
    EXPECT_EQ(scene.root.getFocusCount(), 0u);

    frame();
    EXPECT_EQ(rec.take(true), (Events{"A.onDragFocusKeep"}));

    moveTo(350, 150);
    EXPECT_EQ(rec.take(), (Events{"A.onDragFocusOut", "A.onDragFocusIn"}));
    EXPECT_EQ(mouse()->getPointedResponder(), &b);

    release();
    EXPECT_EQ(rec.take(), (Events{"A.onDragFinish", "A.onDragFocusOut", "root.onFocusIn",
                                  "game.onFocusIn"}));
    EXPECT_FALSE(mouse()->isDragging());
    EXPECT_FALSE(a.holdsFocus());

    frame();
    EXPECT_EQ(rec.take(), (Events{"B.onFocusIn", "panel.onFocusIn"}));
    EXPECT_EQ(b.getFocusCount(), 1u);
    EXPECT_EQ(scene.root.getFocusCount(), 1u);
}

TEST_F(FocusTest, DragWithFocusingPassedKeepsFocusEvents) {
    a.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo* focus) {
        focus->setDragFocusingPassed(true);
        focus->startDrag(&a);
    });
    moveTo(150, 150);
    press();
    rec.take();
    // The drag-pointed responder follows from the next update, together
    // with the pointed one.
    moveTo(350, 150);
    EXPECT_EQ(rec.take(), (Events{"A.onFocusOut", "B.onFocusIn", "A.onDragFocusIn"}));
    EXPECT_EQ(mouse()->m_pointedResponder, &b);
}

TEST_F(FocusTest, FinishingFromItsOwnHandlerDoesNothing) {
    int finished = 0;
    a.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo* focus) { focus->startDrag(&a); });
    a.onDragFinish.connect([&](InputResponder*, ScreenFocusInfo* focus) {
        ++finished;
        focus->finishDrag();
        focus->abortDrag();
    });
    moveTo(150, 150);
    press();
    rec.take();
    release();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(rec.take(), (Events{"A.onDragFinish", "A.onDragFocusOut", "root.onFocusIn",
                                  "game.onFocusIn"}));
}

TEST_F(FocusTest, DragCallsWithoutADragOrResponderAreRefused) {
    moveTo(150, 150);
    rec.take();
    LogBatch batch;
    mouse()->startDrag(nullptr);
    mouse()->startStickyDrag(nullptr);
    mouse()->finishDrag();
    mouse()->abortDrag();
    EXPECT_FALSE(mouse()->isDragging());
    EXPECT_EQ(mouse()->m_pointedResponder, &a);
    EXPECT_TRUE(rec.take().empty());
    EXPECT_NE(batch.takeText().find("startDrag: no responder"), std::string::npos);
}

TEST_F(FocusTest, ReattachingThePointedEntityMovesTheFocusCounts) {
    Box p("P", &scene.game, 600, 0, 700, 100);
    Box q("Q", &scene.game, 800, 0, 900, 100);
    Box e("E", &p, 600, 0, 650, 50);
    for (Box* r : {&p, &q, &e}) rec.watch(*r);
    moveTo(610, 10);
    rec.take();
    EXPECT_EQ(p.getFocusCount(), 1u);

    p.detach(&e);
    q.attach(&e);
    mouse()->switchAscendantFocus(&e, &p, &q);
    EXPECT_EQ(rec.take(), (Events{"P.onFocusOut", "Q.onFocusIn"}));
    EXPECT_EQ(mouse()->m_pointedResponder, &e);
    EXPECT_EQ(p.getFocusCount(), 0u);
    EXPECT_EQ(q.getFocusCount(), 1u);
    EXPECT_EQ(e.getFocusCount(), 1u);
    EXPECT_EQ(scene.game.getFocusCount(), 1u);
}

// Every move in the scene asks each focus whether it carries what the focus
// points at. With the pointer at the end of a chain 100,000 levels deep, a
// hundred thousand moves beside the chain each answer without climbing it
// (the run ends), a move of an entity on the chain still moves the focus,
// and afterwards the chain as it now stands is the one asked about.
TEST_F(FocusTest, MovesBesideADeepPointedChainDoNotClimbItAndMovesOnItStillSwitch) {
    const int depth = 100000;
    // Out of the scene's tree: the fixture's hit test recurses per level.
    std::vector<std::unique_ptr<Box>> chain;
    chain.push_back(std::make_unique<Box>("P", nullptr));
    for (int i = 0; i < depth; ++i) chain.push_back(std::make_unique<Box>("link", chain.back().get()));
    Box q("Q", nullptr), r("R", nullptr);
    std::vector<std::unique_ptr<Box>> leaves;
    for (int i = 0; i < depth; ++i) leaves.push_back(std::make_unique<Box>("leaf", nullptr));
    {
        auto beside = std::make_unique<Box>("beside", nullptr);
        for (Box* watched : {chain.front().get(), &q, &r}) rec.watch(*watched);
        mouse()->setPointedResponder(chain.back().get());
        EXPECT_EQ(chain.front()->getFocusCount(), 1u);
        rec.take();

        for (const std::unique_ptr<Box>& leaf : leaves) {
            leaf->moveUnder(beside.get());
            mouse()->switchAscendantFocus(leaf.get(), nullptr, beside.get());
        }
        EXPECT_TRUE(rec.take().empty());

        // Half way down, the chain moves under Q: the top loses the focus.
        Box* middle = chain[depth / 2].get();
        Box* above = chain[depth / 2 - 1].get();
        middle->moveUnder(&q);
        mouse()->switchAscendantFocus(middle, above, &q);
        EXPECT_EQ(rec.take(), (Events{"P.onFocusOut", "Q.onFocusIn"}));
        EXPECT_EQ(chain.front()->getFocusCount(), 0u);
        EXPECT_EQ(q.getFocusCount(), 1u);
        // Q now carries the pointed end: moving it under R moves the focus.
        q.moveUnder(&r);
        mouse()->switchAscendantFocus(&q, nullptr, &r);
        EXPECT_EQ(rec.take(), (Events{"R.onFocusIn"}));
        EXPECT_EQ(mouse()->m_pointedResponder, chain.back().get());
        // And the old top is off the chain: moving it concerns nobody.
        chain.front()->moveUnder(&r);
        mouse()->switchAscendantFocus(chain.front().get(), nullptr, &r);
        EXPECT_TRUE(rec.take().empty());

        mouse()->setPointedResponder(nullptr);
        rec.take();
        // Gone before its leaves, so none of them searches its list.
    }
    // The far end first, each link then leaving a parent of one child.
    while (!chain.empty()) chain.pop_back();
}

TEST_F(FocusTest, HotSpotShiftsTheHitPointFromTheNextUpdate) {
    moveTo(150, 150);
    mouse()->setHotSpot(Vector2f(200, 0));
    EXPECT_EQ(mouse()->scrPosition, Vector2f(350, 150));
    EXPECT_EQ(mouse()->rawPosition, Vector2f(150, 150));
    EXPECT_EQ(mouse()->m_pointedResponder, &a);
    frame();
    EXPECT_EQ(mouse()->m_pointedResponder, &b);
}

TEST(ScreenFocusStatics, NearestCommonAncestor) {
    Box root("root", nullptr), x("x", &root), y("y", &root), xx("xx", &x), other("other", nullptr);
    EXPECT_EQ(ScreenFocusInfo::nearestCommonAncestor(&xx, &y), &root);
    EXPECT_EQ(ScreenFocusInfo::nearestCommonAncestor(&xx, &x), &x);
    EXPECT_EQ(ScreenFocusInfo::nearestCommonAncestor(&xx, &other), nullptr);
    EXPECT_EQ(ScreenFocusInfo::nearestCommonAncestor(&xx, nullptr), nullptr);
}

} // namespace
} // namespace test
} // namespace QeltEngine
