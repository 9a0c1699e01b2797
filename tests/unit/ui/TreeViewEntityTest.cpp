// The tree view control: scrolling with its bars, the wheel and the keys,
// reselection after removals, forwarding of the root item's notifications.
#include "input/InputDispatcher.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "ui/ControlsInputScene.h"
#include "ui/ScrollBarEntity.h"
#include "ui/TreeViewEntity.h"
#include "ui/TreeViewItem.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include "support/TreeViewTest.h"

#include <cmath>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

class TreeView : public test::TreeViewTest {
protected:
    void SetUp() override {
        test::TreeViewTest::SetUp();
        // 500 x 200, centred at (300, 300).
        view = createTreeViewEntity(Rectanglef(Vector2f(50, 200), Vector2f(500, 200)), m->getGame());
        root = view->getRootItem();
        view->onSelect.connect([this](TreeViewItem* item) { selected.push_back(item->getName()); });
        // Keys and the wheel reach the view as the focused control of the
        // window of a fresh (and so focused) layer.
        WindowEntity* window = WindowManager::getInstance()->createWindowLayer()->createWindow();
        window->registerControl(view);
        window->switchControlFocus(view, nullptr);
        frame();
        h = root->getContentHeight();
    }
    void TearDown() override {
        test::TreeViewTest::TearDown();
    }

    void key(int k) {
        input->onKey(static_cast<QeltKey>(k), true, 0);
        input->onKey(static_cast<QeltKey>(k), false, 0);
    }
    TreeViewItem* add(TreeViewItem* parent, const std::string& name) {
        TreeViewItem* item = new TreeViewItem(name);
        parent->addChildItem(item);
        return item;
    }
    // First-level items "0" .. "n-1".
    std::vector<TreeViewItem*> fill(int n) {
        std::vector<TreeViewItem*> items;
        for (int i = 0; i < n; ++i) items.push_back(add(root, std::to_string(i)));
        frame();
        return items;
    }
    // The total height past the visible one: what a value of 1 scrolls by.
    float range() { return root->getSubtreeHeight() - 200 + 8; }

    TreeViewEntity* view = nullptr;
    TreeViewItem* root = nullptr;
    float h = 0;
    std::vector<std::string> selected;
};

TEST_F(TreeView, ShortTreeDoesNotScrollAndItsBarsFollowTheSize) {
    EXPECT_EQ(view->getRootHome(), Vector2f(-257, -105));
    fill(3);
    ASSERT_LE(root->getSubtreeHeight(), 192);
    view->getVerticalBar()->setValue(1);
    input->onMouseWheel(-3);
    frame();
    EXPECT_EQ(view->getVerticalBar()->getValue(), 0);
    EXPECT_EQ(root->getPosition(), view->getRootHome());
    EXPECT_FALSE(view->getHorizontalBar()->isVisible());

    // A row wider than the view minus the bar strip brings the horizontal bar.
    add(root, std::string(120, 'W'));
    frame();
    ASSERT_GT(root->getSubtreeWidth(), 465);
    EXPECT_TRUE(view->getHorizontalBar()->isVisible());
}

TEST_F(TreeView, WheelScrollsTenUnitsPerNotchAndLayoutsDoNotCreep) {
    std::vector<TreeViewItem*> items = fill(40);
    ASSERT_GT(range(), 100);
    const float home = view->getRootHome().y;
    input->onMouseWheel(-1);
    frame();
    EXPECT_NEAR(root->getY(), home - 10, 1e-3);

    view->getVerticalBar()->setValue(0.5f);
    const float scrolled = root->getY();
    EXPECT_NEAR(scrolled, home - range() * 0.5f, 1e-3);
    // Expanding, adding and collapsing lay the root out again each time;
    // the view stays where it was.
    add(items[30], "child");
    frame();
    items[30]->setExpanded(true, false);
    frame();
    items[30]->setExpanded(false, false);
    frame();
    EXPECT_NEAR(root->getY(), scrolled, 1e-3);

    // Removing rows until the offset is past the end scrolls to the end.
    for (int i = 39; i >= 20; --i) items[i]->removeFromTree();
    frame();
    EXPECT_NEAR(view->getVerticalBar()->getValue(), 1, 1e-6);
    EXPECT_NEAR(root->getY(), home - range(), 1e-3);
}

TEST_F(TreeView, RemovalReselectsANeighbourOrTheParent) {
    TreeViewItem* a = add(root, "a");
    TreeViewItem* b = add(root, "b");
    TreeViewItem* c = add(root, "c");
    TreeViewItem* c1 = add(c, "c1");
    frame();
    struct Step {
        TreeViewItem* removed;
        const char* reselected; // null: none
    };
    const Step steps[] = {{b, "c"}, {c1, "c"}, {c, "a"}, {a, nullptr}};
    for (const Step& s : steps) {
        selected.clear();
        root->selectItem(s.removed);
        EXPECT_TRUE(s.removed->removeFromTree());
        frame();
        if (s.reselected) {
            EXPECT_EQ(selected, std::vector<std::string>{s.reselected});
            ASSERT_NE(root->getSelectedItem(), nullptr);
            EXPECT_EQ(root->getSelectedItem()->getName(), s.reselected);
        } else {
            EXPECT_TRUE(selected.empty());
            EXPECT_EQ(root->getSelectedItem(), nullptr);
        }
    }
}

// A listener of the removal takes the neighbour out of the tree as well:
// the neighbour it took is not selected (a gone item never is).
TEST_F(TreeView, ANeighbourAHandlerRemovesIsNotReselected) {
    TreeViewItem* a = add(root, "a");
    TreeViewItem* b = add(root, "b");
    TreeViewItem* c = add(root, "c");
    frame();
    view->onItemRemoved.connect([c](TreeViewItem* item) {
        if (item->getName() == "b") c->removeFromTree();
    });
    selected.clear();
    root->selectItem(b);
    EXPECT_TRUE(b->removeFromTree());
    frame();
    // (c's own removal, nested, reselected b, then still in the tree.)
    EXPECT_EQ(selected, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(root->getSelectedItem(), a);
}

TEST_F(TreeView, KeysNavigateExpandDeleteAndDeselect) {
    TreeViewItem* a = add(root, "a");
    add(a, "a1");
    TreeViewItem* b = add(root, "b");
    frame();
    // With nothing selected the keys do nothing.
    key(QELTK_DOWN);
    key(QELTK_DELETE);
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(root->getChildItems().size(), 2u);

    root->selectItem(a);
    key(QELTK_RIGHT);
    frame();
    EXPECT_TRUE(a->isExpanded());
    key(QELTK_DOWN);
    key(QELTK_DOWN);
    EXPECT_EQ(selected, (std::vector<std::string>{"a1", "b"}));
    key(QELTK_UP);
    key(QELTK_LEFT); // a1 has no children: nothing to see
    EXPECT_EQ(root->getSelectedItem()->getName(), "a1");

    selected.clear();
    key(QELTK_ESCAPE);
    EXPECT_EQ(root->getSelectedItem(), nullptr);
    EXPECT_TRUE(selected.empty());

    root->selectItem(b);
    key(QELTK_DELETE);
    frame();
    EXPECT_EQ(root->getChildItems().size(), 1u);
    EXPECT_EQ(selected, std::vector<std::string>{"a"});
}

TEST_F(TreeView, ArrowKeysScrollAFarSelectionIntoView) {
    std::vector<TreeViewItem*> items = fill(40);
    root->selectItem(items[5]);
    for (int i = 0; i < 20; ++i) key(QELTK_DOWN);
    frame();
    TreeViewItem* now = root->getSelectedItem();
    ASSERT_EQ(now, items[25]);
    EXPECT_LE(std::fabs(now->getScrY() - view->getScrY()), 100 + h);
    EXPECT_GT(view->getVerticalBar()->getValue(), 0);
}

} // namespace
} // namespace QeltEngine
