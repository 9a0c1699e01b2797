/*
 * Tests InputResponder delivery directly, without the dispatcher's pointer tracking. A three-level
 * Box chain gp > parent > child, with every handler recorded by EventRecorder, receives events
 * through respond. click wraps a delivery in HandledFocusScope so a handled screen focus exists
 * during it, as it does under the dispatcher. The cases cover bubbling flags and discards, the
 * range of focus events, level-1 log text, multi-touch skipping, handler exceptions, renames, and
 * focus counts and flags along the chain.
 */
#include "InputTestScene.h"

#include <stdexcept>

namespace QeltEngine {
namespace test {
namespace {

// The id is printed as an unsigned number, matching how names chains and log lines show it.
std::string idOf(const InputResponder& r) {
    return std::to_string(static_cast<uint32_t>(r.getObjectId()));
}

// grandparent > parent > child, all handlers recorded; the grandparent
// handles child events.
class ResponderChain : public ::testing::Test {
protected:
    ResponderChain() : gp("gp", nullptr), parent("parent", &gp), child("child", &parent) {
        gp.setHandlingChildEvents(true);
        rec.watch(gp);
        rec.watch(parent);
        rec.watch(child);
    }
    // The log level is static, so it is reset here as well; an assertion that ends a test early
    // cannot leave a raised level to later tests.
    ~ResponderChain() override { InputDispatcher::setStandaloneLogLevel(0); }

    void click() {
        InputDispatcher::HandledFocusScope handled(&focus);
        // child is the start of the delivery, and it climbs from there according to the
        // responders' flags.
        child.respond(&InputResponder::onClickBegin, &focus, nullptr, nullptr);
    }

    Box gp, parent, child;
    ScreenFocusInfo focus;
    EventRecorder rec;
};

TEST_F(ResponderChain, NamesChainFormats) {
    const std::string c = idOf(child), p = idOf(parent), g = idOf(gp);
    // The top of the chain reached is written with a space before its id, whatever the direction:
    // gp alone, gp last when climbing, gp first when reversed, and parent when the chain stops
    // there.
    EXPECT_EQ(gp.getNamesChain(false), "'gp' (" + g + ")");
    EXPECT_EQ(child.getNamesChain(false), "'child'(" + c + ") > 'parent'(" + p + ") > 'gp' (" + g + ")");
    EXPECT_EQ(child.getNamesChain(true), "'gp' (" + g + ") < 'parent'(" + p + ") < 'child'(" + c + ")");
    EXPECT_EQ(child.getNamesChainUpTo(&parent, false), "'child'(" + c + ") > 'parent' (" + p + ")");
    EXPECT_EQ(InputResponder::namesChainOf(nullptr), "(NULL)");
}

TEST_F(ResponderChain, ClickBubblingFollowsFlagsAndDiscards) {
    struct Case {
        bool parentHandles, childSends, childDiscards;
        Events expected;
    };
    // Row 1: an ignoring parent still passes the click to gp. Row 3: a child that does not send
    // stops at itself. Row 4: a discard in the child's handler stops the climb even though sending
    // is on.
    const Case cases[] = {
        // A parent that ignores a child event still passes it on.
        {false, true, false, {"child.onClickBegin", "gp.onClickBegin"}},
        {true, true, false, {"child.onClickBegin", "parent.onClickBegin", "gp.onClickBegin"}},
        {true, false, false, {"child.onClickBegin"}},
        {true, true, true, {"child.onClickBegin"}},
    };
    bool discard = false;
    // One handler is connected once and reads discard, so the rows don't pile up extra handlers on
    // child.
    child.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo*) {
        if (discard) child.discardEvent();
    });
    for (const Case& c : cases) {
        parent.setHandlingChildEvents(c.parentHandles);
        child.setSendEventsToParent(c.childSends);
        discard = c.childDiscards;
        click();
        // The streamed flags name the failing row.
        EXPECT_EQ(rec.take(), c.expected) << c.parentHandles << c.childSends << c.childDiscards;
    }
}

TEST_F(ResponderChain, FocusEventsReachEveryAncestorUpToStop) {
    parent.setSendEventsToParent(false);
    child.setSendEventsToParent(false);
    // Focus-in reaches every ancestor even with sending turned off on both child and parent.
    child.respond(&InputResponder::onFocusIn, &focus, nullptr, nullptr);
    EXPECT_EQ(rec.take(), (Events{"child.onFocusIn", "parent.onFocusIn", "gp.onFocusIn"}));

    // The fourth argument is a stop responder: focus-out climbs up to gp but is not delivered to
    // it.
    child.respond(&InputResponder::onFocusOut, &focus, nullptr, &gp);
    EXPECT_EQ(rec.take(), (Events{"child.onFocusOut", "parent.onFocusOut"}));

    // Called on the stop responder itself: nothing.
    gp.respond(&InputResponder::onFocusOut, &focus, nullptr, &gp);
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(ResponderChain, LevelOneLogsClickDeliveries) {
    const std::string c = idOf(child), p = idOf(parent), g = idOf(gp);
    InputDispatcher::setStandaloneLogLevel(1);
    {
        LogBatch batch;
        click();
        // The header lists the focus's three responder fields, all null for a fresh focus. Each
        // level indents by two more spaces, and the ignoring parent is logged but not recorded.
        EXPECT_EQ(batch.takeText(),
                  "\nResponding for onClickBegin:\n\tm_dragResponder = (null)\n"
                  "\tm_pointedResponder = (null)\n\tm_dragPointedResponder = (null)\n"
                  "+ onClickBegin 'child'\n"
                  "  + onClickBegin - CHILD EVENT IGNORED BY 'parent'\n"
                  "    + onClickBegin 'gp'\n");
    }
    child.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo*) { child.discardEvent(); });
    {
        LogBatch batch;
        click();
        const std::string text = batch.takeText();
        // A discard logs the rest of the chain it cut off, from parent up to gp.
        EXPECT_NE(text.find("+ onClickBegin 'child'\n  + onClickBegin - EVENT DISCARDED BEFORE 'parent'(" +
                            p + ") > 'gp' (" + g + ")\n"),
                  std::string::npos)
            << text;
    }
    child.setSendEventsToParent(false);
    {
        LogBatch batch;
        click();
        // With sending off, the log names the parent the click never reached.
        EXPECT_NE(batch.takeText().find("  + onClickBegin - NOT SENT TO 'parent'("), std::string::npos);
    }
    // Focus deliveries are logged from level 2 only; keeps never.
    {
        LogBatch batch;
        child.respond(&InputResponder::onFocusIn, &focus, nullptr, nullptr);
        child.respond(&InputResponder::onFocusKeep, &focus, nullptr, nullptr);
        EXPECT_EQ(batch.takeText(), "");
    }
    InputDispatcher::setStandaloneLogLevel(0);
    {
        LogBatch batch;
        click();
        EXPECT_EQ(batch.takeText(), "");
    }
}

// The count of 2 climbs to parent and gp. child, not multi-touchable, skips the click, while its
// multi-touchable ancestors still take it.
TEST_F(ResponderChain, TwoFocusesSkipClicksButNotBubblingOrFocusEvents) {
    // The counts climb the chain: the ancestors take clicks only as
    // multi-touchables.
    parent.setHandlingChildEvents(true);
    parent.setMultiTouchable(true);
    gp.setMultiTouchable(true);
    child.increaseFocusCount(2);
    click();
    EXPECT_EQ(rec.take(), (Events{"parent.onClickBegin", "gp.onClickBegin"}));
    InputDispatcher::setStandaloneLogLevel(1);
    {
        LogBatch batch;
        click();
        EXPECT_NE(batch.takeText().find("+ onClickBegin - MULTI TOUCH IGNORED BY 'child'"),
                  std::string::npos);
    }
    // Drops the events of the logged click so the next check sees only focus and drag deliveries.
    rec.take();
    child.respond(&InputResponder::onFocusIn, &focus, nullptr, nullptr);
    child.respond(&InputResponder::onDragClickBegin, &focus, nullptr, nullptr);
    // Focus and drag-click events are not held back by the count of 2; they run through the whole
    // chain.
    EXPECT_EQ(rec.take(), (Events{"child.onFocusIn", "parent.onFocusIn", "gp.onFocusIn",
                                  "child.onDragClickBegin", "parent.onDragClickBegin",
                                  "gp.onDragClickBegin"}));
    child.setMultiTouchable(true);
    click();
    EXPECT_EQ(rec.take().front(), "child.onClickBegin");
}

TEST_F(ResponderChain, ScriptErrorLeavesDeliveryStateSound) {
    bool fail = true;
    child.onClickBegin.connect([&](InputResponder*, ScreenFocusInfo*) {
        if (fail) throw std::runtime_error("handler failed");
    });
    // The exception leaves click, and the scope still clears the handled focus.
    EXPECT_THROW(click(), std::runtime_error);
    EXPECT_EQ(InputDispatcher::getHandledScreenFocus(), nullptr);
    // A later top-level delivery is at depth 0 again: it clears the discard.
    fail = false;
    // A leftover discarding responder is set by hand; a fresh top-level delivery clears it before
    // delivering.
    focus.discardingResponder = &child;
    click();
    EXPECT_EQ(focus.discardingResponder, nullptr);
}

TEST_F(ResponderChain, RenameNotifiesBeforeStoring) {
    std::string seenOld, seenNew, nameInside;
    child.onRename.connect([&](InputResponder*, const std::string& o, const std::string& n) {
        seenOld = o;
        seenNew = n;
        nameInside = child.getName();
    });
    child.setName("renamed");
    EXPECT_EQ(seenOld, "child");
    EXPECT_EQ(seenNew, "renamed");
    // The handler runs before the name is stored, so getName inside it still returns the old name.
    EXPECT_EQ(nameInside, "child");
    EXPECT_EQ(child.getName(), "renamed");
}

TEST_F(ResponderChain, FocusCountsAndFlagsFollowTheChain) {
    child.increaseFocusCount(1);
    EXPECT_EQ(gp.getFocusCount(), 1u);
    EXPECT_EQ(parent.getFocusCount(), 1u);
    parent.setHoldsFocus(true);
    child.setHoldsFocus(true);
    // Decreasing also clears the holds-focus flag on each responder in the chain.
    child.decreaseFocusCount(1);
    EXPECT_EQ(gp.getFocusCount(), 0u);
    EXPECT_FALSE(parent.holdsFocus());
    EXPECT_FALSE(child.holdsFocus());
    child.decreaseFocusCount(1); // never wraps below zero
    EXPECT_EQ(child.getFocusCount(), 0u);

    EXPECT_TRUE(child.isWithin(&gp));
    EXPECT_TRUE(child.isWithin(&child));
    EXPECT_FALSE(gp.isWithin(&child));

    gp.setShouldHoldFocus(true);
    // shouldHoldFocus is inherited from gp, until parent stops sending to its parent and cuts the
    // inheritance.
    EXPECT_TRUE(child.shouldHoldFocus());
    parent.setSendEventsToParent(false);
    EXPECT_FALSE(child.shouldHoldFocus());

    EXPECT_TRUE(child.isGlobalRespondable());
    parent.setRespondable(false);
    // One responder that is not respondable above child makes child not globally respondable.
    EXPECT_FALSE(child.isGlobalRespondable());
}

} // namespace
} // namespace test
} // namespace QeltEngine
