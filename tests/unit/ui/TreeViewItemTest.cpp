// Tree items on the real scene tree: layout, expansion, selection, removal,
// and drag and drop driven through the input dispatcher (world = window
// coordinates, no window).
#include "input/InputDispatcher.h"
#include "input/ScreenFocusInfo.h"
#include "foundation/Log.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/WatchedPtr.h"
#include "ui/ControlsInputScene.h"
#include "ui/TreeViewItem.h"

#include <gtest/gtest.h>

#include "support/TreeViewTest.h"

#include <cmath>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

class TreeItems : public test::TreeViewTest {
protected:
    void SetUp() override {
        test::TreeViewTest::SetUp();
        moveTo(5000, 5000);

        // root (hidden, at 100,100) > a, b, c ; a > a1
        root = new TreeViewItem("root");
        root->isRoot = true;
        root->setPosition(Vector2f(100, 100));
        root->setExpanded(true, false);
        a = add(root, "a");
        b = add(root, "b");
        c = add(root, "c");
        a1 = add(a, "a1");
        root->onItemSelected.connect([this](TreeViewItem* item) { selected.push_back(item ? item->getName() : "-"); });
        frame();
        h = root->getContentHeight();
    }
    TreeViewItem* add(TreeViewItem* parent, const char* name) {
        TreeViewItem* item = new TreeViewItem(name);
        parent->addChildItem(item);
        return item;
    }
    // A point on an item's row, `dy` below its centre line.
    Vector2f rowPoint(TreeViewItem* item, float dy = 0) {
        Vector2f p = item->getScrPosition();
        return Vector2f(p.x + 100, p.y + dy);
    }
    // Presses on `item`, slides far enough to start a drag, then moves to `to`.
    void dragTo(TreeViewItem* item, const Vector2f& to) {
        Vector2f start = rowPoint(item);
        moveTo(start.x, start.y);
        press();
        moveTo(start.x + 5, start.y);
        moveTo(to.x, to.y);
        frame();
    }
    std::vector<std::string> names(TreeViewItem* parent) {
        std::vector<std::string> out;
        for (TreeViewItem* i : parent->getChildItems()) out.push_back(i->getName());
        return out;
    }
    int ghostsUnderGame() {
        int n = 0;
        for (Entity* e : m->getGame()->getChilds())
            if (dynamic_cast<TreeViewItem*>(e) && e != root && !e->isDestroyRequested()) ++n;
        return n;
    }

    TreeViewItem* root = nullptr;
    TreeViewItem *a = nullptr, *b = nullptr, *c = nullptr, *a1 = nullptr;
    float h = 0;
    std::vector<std::string> selected;
};

TEST_F(TreeItems, ChildrenAreLaidOutIndentedOnlyWhileExpanded) {
    ASSERT_GT(h, 0);
    // First-level rows one content height apart, indented by 15.
    EXPECT_EQ(a->getScrPosition(), root->getScrPosition() + Vector2f(15, h));
    EXPECT_EQ(b->getScrPosition(), a->getScrPosition() + Vector2f(0, h));
    // a's child is placed but hidden and its triangle shows on a only.
    EXPECT_FALSE(a1->isGlobalVisible());
    EXPECT_TRUE(a->getTriangle()->isVisible());
    EXPECT_FALSE(b->getTriangle()->isVisible());
    EXPECT_FLOAT_EQ(a->getSubtreeHeight(), h);

    a->setExpanded(true, false);
    frame();
    EXPECT_TRUE(a1->isGlobalVisible());
    EXPECT_EQ(a1->getScrPosition(), a->getScrPosition() + Vector2f(15, h));
    EXPECT_FLOAT_EQ(a->getSubtreeHeight(), 2 * h);
    EXPECT_EQ(b->getScrPosition(), a->getScrPosition() + Vector2f(0, 2 * h));
    EXPECT_FLOAT_EQ(a->getTriangle()->getRotationDeg(), 90);
}

// A handler the layout fires (a new first item's triangle going off) adds
// many items to the parent being laid out, which moves its list: the walk
// goes on over the items it started with, and the new ones are laid out in
// the next update.
TEST_F(TreeItems, ItemsAHandlerAddsDuringTheLayoutAreLaidOutNext) {
    TreeViewItem* d = new TreeViewItem("d");
    root->insertChildItem(d, 0);
    bool added = false;
    d->getTriangle()->onChangeActivity.connect([&](bool) {
        if (added) return;
        added = true;
        for (int i = 0; i < 20; ++i) add(root, ("new" + std::to_string(i)).c_str());
    });
    frame();
    ASSERT_TRUE(added);
    frame();
    EXPECT_FALSE(root->isLayoutDirty());
    const std::vector<TreeViewItem*>& items = root->getChildItems();
    ASSERT_EQ(items.size(), 24u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i]->getName());
        EXPECT_EQ(items[i]->getScrPosition(), root->getScrPosition() + Vector2f(15, h * static_cast<float>(i + 1)));
    }
}

TEST_F(TreeItems, ClickSelectsOncePerReleaseAndRemovalClearsSilently) {
    Vector2f p = rowPoint(b);
    moveTo(p.x, p.y);
    press();
    release();
    press();
    release();
    EXPECT_EQ(selected, (std::vector<std::string>{"b", "b"}));
    EXPECT_EQ(root->getSelectedItem(), b);
    EXPECT_TRUE(b->getSelectBack()->isVisible());

    EXPECT_TRUE(b->removeFromTree());
    EXPECT_EQ(root->getSelectedItem(), nullptr);
    EXPECT_EQ(selected.size(), 2u);
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(root->removeFromTree());
}

TEST_F(TreeItems, KeyboardHelpersWalkTheVisibleRows) {
    a->setExpanded(true, false);
    frame();
    struct Step {
        TreeViewItem* from;
        bool next;
        TreeViewItem* expected; // null: nothing happens
    };
    const Step steps[] = {
        {a, true, a1}, {a1, true, b}, {c, true, nullptr}, {b, false, a1}, {a1, false, a}, {a, false, nullptr},
    };
    for (const Step& s : steps) {
        root->selectItem(s.from);
        selected.clear();
        if (s.next) s.from->selectNext();
        else s.from->selectPrevious();
        TreeViewItem* want = s.expected ? s.expected : s.from;
        EXPECT_EQ(root->getSelectedItem(), want) << s.from->getName() << (s.next ? " next" : " previous");
        EXPECT_EQ(selected.size(), s.expected ? 1u : 0u);
    }
}

TEST_F(TreeItems, DropZonesAreAQuarterOfTheRowAroundItsCentre) {
    const float top = b->getScrY();
    const float q = h * 0.25f;
    struct Case {
        float y;
        int mode;
    };
    const Case cases[] = {
        {top - q - 1, -1}, {top - q, -1}, {top - q + 0.5f, 0}, {top, 0}, {top + q - 0.5f, 0}, {top + q, 1},
        {top + q + 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b->dropModeAt(c.y), c.mode) << c.y - top;
        b->showDropMarker(c.y);
        EXPECT_EQ(b->getAddCursor()->isVisible(), c.mode == 0);
        EXPECT_EQ(b->getInsertCursor()->isVisible(), c.mode != 0);
        if (c.mode != 0) {
            EXPECT_FLOAT_EQ(b->getInsertCursor()->getY(), c.mode * h / 2);
        }
    }
    // The root only ever offers "add".
    EXPECT_EQ(root->dropModeAt(root->getScrY() - 100), 0);
}

TEST_F(TreeItems, DragStartsPastTwoPixelsAndDropsIntoTheZone) {
    Vector2f start = rowPoint(c);
    moveTo(start.x, start.y);
    press();
    moveTo(start.x + 2, start.y);
    EXPECT_EQ(root->getDragGhost(), nullptr);
    moveTo(start.x + 3, start.y);
    ASSERT_NE(root->getDragGhost(), nullptr);
    EXPECT_EQ(root->getDragGhost()->getDragSource(), c);

    // Drop above a's centre line: c goes before a.
    Vector2f to = rowPoint(a, -h * 0.4f);
    moveTo(to.x, to.y);
    frame();
    EXPECT_TRUE(a->getInsertCursor()->isVisible());
    std::vector<Entity*> dropped;
    a->onDrop.connect([&](Entity* e) { dropped.push_back(e); });
    release();
    EXPECT_EQ(names(root), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(dropped, std::vector<Entity*>{c});
    EXPECT_EQ(root->getDragGhost(), nullptr);
    EXPECT_FALSE(a->getInsertCursor()->isVisible());
    EXPECT_FLOAT_EQ(a->getOpacity(), 1);
    frame();
    EXPECT_EQ(ghostsUnderGame(), 0);

    // Over b's centre: c becomes b's last child; below a: after a.
    dragTo(c, rowPoint(b));
    release();
    frame();
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(names(b), std::vector<std::string>{"c"});
    dragTo(b, rowPoint(a, h * 0.4f));
    release();
    frame();
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "b"}));
    // Dropping an item into its own subtree moves nothing.
    b->setExpanded(true, false);
    frame();
    dragTo(b, rowPoint(c));
    release();
    frame();
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(names(b), std::vector<std::string>{"c"});
    EXPECT_EQ(ghostsUnderGame(), 0);
}

TEST_F(TreeItems, AbortedDragLeavesNoGhost) {
    dragTo(c, rowPoint(a));
    TreeViewItem* ghost = root->getDragGhost();
    ASSERT_NE(ghost, nullptr);
    input->abortDrags();
    frame();
    frame();
    EXPECT_EQ(root->getDragGhost(), nullptr);
    EXPECT_EQ(ghostsUnderGame(), 0);
    EXPECT_FLOAT_EQ(a->getOpacity(), 1);
    release();
    // The next drag works as usual and leaves nothing behind either.
    dragTo(c, rowPoint(a));
    ASSERT_NE(root->getDragGhost(), nullptr);
    release();
    frame();
    EXPECT_EQ(ghostsUnderGame(), 0);
    EXPECT_EQ(names(a), (std::vector<std::string>{"a1", "c"}));
}

TEST_F(TreeItems, DraggedItemDestroyedMidDragIsDroppedSafely) {
    dragTo(c, rowPoint(a));
    ASSERT_NE(root->getDragGhost(), nullptr);
    // Destroyed the plain way, not through removeFromTree.
    c->destroy();
    frame();
    int drops = 0;
    a->onDrop.connect([&](Entity*) { ++drops; });
    release();
    frame();
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(names(a), std::vector<std::string>{"a1"});
    EXPECT_EQ(drops, 0);
    EXPECT_EQ(ghostsUnderGame(), 0);
}

TEST_F(TreeItems, RemovingTheDraggedItemDestroysTheGhost) {
    dragTo(c, rowPoint(a));
    TreeViewItem* ghost = root->getDragGhost();
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(c->removeFromTree());
    EXPECT_EQ(root->getDragGhost(), nullptr);
    EXPECT_TRUE(ghost->isDestroyRequested());
    release();
    frame();
    EXPECT_EQ(ghostsUnderGame(), 0);
}

// Neither a drop nor engine code can make the item links a ring: an item
// put under itself or under one of its own descendants stays where it was,
// with an Error row naming both.
TEST_F(TreeItems, AnItemIsNeverPutUnderItselfOrItsOwnSubtree) {
    TreeViewItem* a2 = add(a1, "a2");
    frame();
    struct Case {
        TreeViewItem* parent;
        TreeViewItem* child;
        const char* row;
    };
    const Case cases[] = {
        {a, a, "Tree item 'a' is not put under 'a'"},
        {a1, a, "Tree item 'a' is not put under 'a1'"},
        {a2, a, "Tree item 'a' is not put under 'a2'"},
        {a2, a1, "Tree item 'a1' is not put under 'a2'"},
    };
    for (const Case& c : cases) {
        for (bool insert : {false, true}) {
            SCOPED_TRACE(std::string(c.row) + (insert ? ", inserted" : ", added"));
            LogBatch log;
            if (insert) c.parent->insertChildItem(c.child, 0);
            else c.parent->addChildItem(c.child);
            EXPECT_NE(log.takeText().find(c.row), std::string::npos);
            EXPECT_EQ(names(root), (std::vector<std::string>{"a", "b", "c"}));
            EXPECT_EQ(names(a), std::vector<std::string>{"a1"});
            EXPECT_EQ(names(a1), std::vector<std::string>{"a2"});
            EXPECT_TRUE(names(a2).empty());
            EXPECT_EQ(a2->getRootItem(), root);
        }
    }
    // A move elsewhere in the tree is no ring: the moved subtree takes its
    // new root with it.
    b->addChildItem(a1);
    EXPECT_EQ(names(b), std::vector<std::string>{"a1"});
    EXPECT_EQ(a2->getParentItem(), a1);
    EXPECT_EQ(a2->getRootItem(), root);
    a1->removeChildItem(a2);
    EXPECT_EQ(a2->getRootItem(), a2);
}

// A chain of items far deeper than the stack could hold one frame per
// level: built without climbing the chain per level, laid out, measured,
// navigated and taken down. Each way the chain goes (out of the tree with
// removeFromTree, laid out or not yet; destroyed the plain way) leaves no
// item of it behind.
TEST_F(TreeItems, AHundredThousandLevelsLayOutMeasureAndGoWithoutRecursion) {
    const int depth = 100000;
    enum class End { RemovedLaidOut, RemovedBeforeLayout, Destroyed };
    for (End end : {End::RemovedLaidOut, End::RemovedBeforeLayout, End::Destroyed}) {
        SCOPED_TRACE(static_cast<int>(end));
        // b > d ... d, each level expanded but the last.
        int added = 0;
        int destroyed = 0;
        Connection counting = root->onItemAdded.connect([&added](TreeViewItem*, TreeViewItem*) { ++added; });
        TreeViewItem* last = b;
        for (int i = 0; i < depth; ++i) {
            TreeViewItem* item = new TreeViewItem("d");
            item->onDestroy.connect([&destroyed](Entity*) { ++destroyed; });
            last->addChildItem(item);
            last->setExpanded(true, false);
            last = item;
        }
        counting.remove();
        EXPECT_EQ(added, depth);
        EXPECT_EQ(last->getRootItem(), root);
        const WatchedPtr<TreeViewItem> farEnd(last);

        if (end != End::RemovedBeforeLayout) {
            frame();
            frame();
            EXPECT_FALSE(root->isLayoutDirty());
            EXPECT_FALSE(last->isLayoutDirty());
            // Each level one indentation right and one row down.
            const Vector2f far = last->getScrPosition() - b->getScrPosition();
            EXPECT_NEAR(far.x, 15.0f * depth, 1.0f);
            EXPECT_NEAR(far.y, h * depth, depth * h * 1e-5f);
            EXPECT_TRUE(last->isGlobalVisible());
            // root, a, b, the chain, c; the widest row is the deepest.
            EXPECT_NEAR(root->getSubtreeHeight(), h * (depth + 4), depth * h * 1e-5f);
            EXPECT_NEAR(root->getSubtreeWidth(), last->getContentWidth() + 15.0f * (depth + 1), 1.0f);
            EXPECT_NEAR(c->getScrPosition().y - b->getScrPosition().y, b->getSubtreeHeight(), 1.0f);
            // A collapse anywhere on the chain is seen at once, and so is
            // the expansion that brings it back.
            b->getChildItems().front()->setExpanded(false, false);
            EXPECT_FLOAT_EQ(root->getSubtreeHeight(), 5 * h);
            b->getChildItems().front()->setExpanded(true, false);
            EXPECT_NEAR(root->getSubtreeHeight(), h * (depth + 4), depth * h * 1e-5f);
            frame();
            // The keys' walks climb and descend the whole chain.
            root->selectItem(last);
            last->selectNext();
            EXPECT_EQ(root->getSelectedItem(), c);
            c->selectPrevious();
            EXPECT_EQ(root->getSelectedItem(), last);
        }

        if (end == End::Destroyed) b->destroy();
        else EXPECT_TRUE(b->removeFromTree());
        frame();
        frame();
        EXPECT_EQ(farEnd.get(), nullptr);
        EXPECT_EQ(destroyed, depth);
        EXPECT_EQ(names(root), (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(ghostsUnderGame(), 0);
        EXPECT_EQ(root->getSelectedItem(), nullptr);
        b = add(root, "b");
        root->insertChildItem(b, 1);
        frame();
    }
}

} // namespace
} // namespace QeltEngine
