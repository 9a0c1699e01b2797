// The hierarchy inspector on the real scene tree, driven through the input
// dispatcher (world = window coordinates, no window).
#include "input/InputDispatcher.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "ui/ButtonEntity.h"
#include "ui/ControlsInputScene.h"
#include "ui/Hierarch.h"
#include "ui/TreeViewEntity.h"
#include "ui/TreeViewItem.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "scene/WatchedPtr.h"

#include <gtest/gtest.h>

#include "support/TreeViewTest.h"

#include <boost/algorithm/string/predicate.hpp>

#include <functional>
#include <locale>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

class Inspector : public test::TreeViewTest {
protected:
    void SetUp() override {
        test::TreeViewTest::SetUp();
        // Right of the inspector's tree, under its description panel.
        target = new SpriteEntity();
        target->setName("Target");
        target->setSize(Vector2f(100, 50));
        target->setPosition(Vector2f(800, 700));
        moveTo(800, 700);
    }
    void TearDown() override {
        Hierarch::hide();
        frame();
        test::TreeViewTest::TearDown();
    }

    void key(int k) {
        input->onKey(static_cast<QeltKey>(k), true, 0);
        input->onKey(static_cast<QeltKey>(k), false, 0);
    }
    Hierarch* inspector() { return Hierarch::getInstance(); }
    std::string description() { return inspector()->getDescriptionText()->getText(); }
    // The item showing `entity`, anywhere in the tree.
    TreeViewItem* itemOf(Entity* entity) {
        TreeViewItem* found = nullptr;
        std::function<void(TreeViewItem*)> visit = [&](TreeViewItem* item) {
            for (TreeViewItem* c : item->getChildItems()) {
                if (c->userData == entity) found = c;
                visit(c);
            }
        };
        visit(inspector()->getTreeView()->getRootItem());
        return found;
    }
    // The row at the end of the chain whose top row, named `top`, hangs
    // under the "game" row: down the single row of each level, found
    // without a walk per level on the stack.
    TreeViewItem* itemOfFarEnd(TreeViewItem* root, const std::string& top, int depth) {
        TreeViewItem* item = nullptr;
        if (!root->getChildItems().empty())
            for (TreeViewItem* row : root->getChildItems().front()->getChildItems())
                if (row->getName() == top) item = row;
        for (int i = 0; item && i < depth; ++i)
            item = item->getChildItems().size() == 1 ? item->getChildItems().front() : nullptr;
        return item;
    }
    void select(TreeViewItem* item) {
        TreeViewItem* root = inspector()->getTreeView()->getRootItem();
        root->selectItem(item);
        root->notifySelected(item);
    }

    SpriteEntity* target = nullptr;
};

TEST_F(Inspector, OpensOnTheEntityUnderThePointerAndClosesOnEscape) {
    Hierarch::show({});
    frame();
    WindowLayerEntity* layer = inspector()->getLayer();
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->getParent(), m->getTop());
    EXPECT_EQ(inspector()->getSelectedEntity(), target);
    TreeViewItem* item = itemOf(target);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->getParentItem()->isExpanded());
    EXPECT_EQ(inspector()->getTreeView()->getRootItem()->getSelectedItem(), item);
    EXPECT_EQ(description().rfind("Name = 'Target'", 0), 0u) << description();
    EXPECT_TRUE(inspector()->getVisibleButton()->isRespondable());

    // A second show while open changes nothing.
    const size_t rows = inspector()->getTreeView()->getRootItem()->getChildItems().size();
    EXPECT_EQ(rows, 3u);
    Hierarch::show({});
    EXPECT_EQ(inspector()->getTreeView()->getRootItem()->getChildItems().size(), rows);

    key(QELTK_ESCAPE);
    frame();
    EXPECT_FALSE(layer->isVisible());
    EXPECT_TRUE(inspector()->getTreeView()->getRootItem()->getChildItems().empty());
}

TEST_F(Inspector, TheTreeTakesTheKeysAsSoonAsItOpens) {
    // The first opening builds the inspector, whose layer already holds the
    // focus from its window's creation; a close by the X button leaves the
    // window's focus on that button. Both times the arrows move the
    // selection at once.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        Hierarch::show({});
        frame();
        ASSERT_EQ(inspector()->getSelectedEntity(), target);
        EXPECT_EQ(inspector()->getWindow()->getFocusedControl(), inspector()->getTreeView());
        key(QELTK_UP);
        frame();
        EXPECT_NE(inspector()->getSelectedEntity(), target);
        // The X button: a click focuses it, its press hides the inspector.
        const std::vector<ControlEntity*> controls = inspector()->getWindow()->getControls();
        ASSERT_EQ(controls.size(), 2u);
        inspector()->getWindow()->switchControlFocus(controls[1], nullptr);
        Hierarch::hide();
        frame();
    }
}

TEST_F(Inspector, FilterPaintsMatchesRedAndSelectsNothing) {
    Entity* other = new Entity();
    other->setName("plain");
    frame();
    Hierarch::show({""});
    Hierarch::hide();
    Entity* before = inspector()->getSelectedEntity();
    Hierarch::show({"tar"});
    frame();
    TreeViewItem* match = itemOf(target);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->getContent()->getColor(), Colorf(1, 0.3f, 0.3f, 1));
    EXPECT_TRUE(match->getParentItem()->isExpanded());
    ASSERT_NE(itemOf(other), nullptr);
    EXPECT_EQ(itemOf(other)->getContent()->getColor(), Colorf(0, 0, 0, 1));
    EXPECT_EQ(inspector()->getTreeView()->getRootItem()->getSelectedItem(), nullptr);
    EXPECT_EQ(inspector()->getSelectedEntity(), before);
}

TEST_F(Inspector, ButtonsToggleFlagsAndAreOffForTheTopEntity) {
    Hierarch::show({});
    frame();
    ButtonEntity* visible = inspector()->getVisibleButton();
    ButtonEntity* respond = inspector()->getRespondButton();
    visible->onPress.notify(visible, nullptr);
    frame();
    EXPECT_FALSE(target->isVisible());
    EXPECT_NE(description().find("Visible = NO\n"), std::string::npos);
    visible->onPress.notify(visible, nullptr);
    frame();
    EXPECT_TRUE(target->isVisible());
    EXPECT_NE(description().find("Visible = yes\n"), std::string::npos);
    respond->onPress.notify(respond, nullptr);
    EXPECT_FALSE(target->isRespondable());
    respond->onPress.notify(respond, nullptr);
    EXPECT_TRUE(target->isRespondable());

    select(itemOf(m->getTop()));
    EXPECT_FALSE(visible->isRespondable());
    EXPECT_FALSE(respond->isRespondable());
    select(itemOf(m->getGui()));
    EXPECT_TRUE(visible->isRespondable());
}

TEST_F(Inspector, ForgetsAnEntityTheMomentItIsDestroyed) {
    Hierarch::show({});
    frame();
    ASSERT_EQ(inspector()->getSelectedEntity(), target);
    TreeViewItem* item = itemOf(target);
    target->destroy();
    frame();
    frame();
    EXPECT_EQ(inspector()->getSelectedEntity(), nullptr);
    // The toggles and a new selection of its row touch nothing.
    inspector()->getVisibleButton()->onPress.notify(inspector()->getVisibleButton(), nullptr);
    select(item);
    frame();
    EXPECT_EQ(inspector()->getSelectedEntity(), nullptr);
    EXPECT_FALSE(inspector()->getVisibleButton()->isRespondable());
}

// The tree mirrors the scene: one row per entity with its name, the rows
// below it in the entity's child order (none below the inspector's own tree
// view), a row expanded exactly when a match or the selection lies below
// it, matches red and the rest black. Checked over the whole tree against
// the scene itself, for a filter matching at several depths and for the
// selection of the entity under the pointer.
TEST_F(Inspector, TheTreeMirrorsTheSceneAndExpandsTowardsMatchesAndTheSelection) {
    // pane > (quill > (zzRim, spur > zzTrim), urn), vane
    auto make = [](const char* name, Entity* parent) {
        Entity* e = new Entity();
        e->setName(name);
        if (parent) e->attachTo(parent);
        return e;
    };
    Entity* pane = make("pane", nullptr);
    Entity* quill = make("quill", pane);
    make("zzRim", quill);
    Entity* spur = make("spur", quill);
    make("zzTrim", spur);
    make("urn", pane);
    make("vane", nullptr);
    frame();

    struct Case {
        const char* filter;
        Entity* selected;
    };
    for (const Case& c : {Case{"ZZ", nullptr}, Case{"", target}}) {
        SCOPED_TRACE(c.filter);
        Hierarch::show(c.filter[0] ? std::vector<std::string>{c.filter} : std::vector<std::string>{});
        frame();
        const std::string filter = c.filter;
        auto matches = [&filter](Entity* e) {
            return !filter.empty() && boost::algorithm::icontains(e->getName(), filter, std::locale());
        };
        // Whether `item` and the rows below it are right; true when a match
        // or the selection lies at or below it.
        std::function<bool(TreeViewItem*, Entity*)> check = [&](TreeViewItem* item, Entity* entity) {
            EXPECT_EQ(inspector()->getItemEntity(item), entity);
            EXPECT_EQ(item->getName(), entity->getName());
            EXPECT_EQ(item->getContent()->getColor(), matches(entity) ? Colorf(1, 0.3f, 0.3f, 1)
                                                      : item == item->getSelectedItem() ? Colorf(0.9f, 0.9f, 0.9f, 1)
                                                                                         : Colorf(0, 0, 0, 1));
            const std::vector<TreeViewItem*>& rows = item->getChildItems();
            const std::vector<Entity*> childs =
                entity == inspector()->getTreeView() ? std::vector<Entity*>() : entity->getChilds();
            EXPECT_EQ(rows.size(), childs.size()) << entity->getName();
            bool below = false;
            for (std::size_t i = 0; i < rows.size() && i < childs.size(); ++i)
                below = check(rows[i], childs[i]) || below;
            EXPECT_EQ(item->isExpanded(), below) << entity->getName();
            return below || matches(entity) || entity == c.selected;
        };
        TreeViewItem* root = inspector()->getTreeView()->getRootItem();
        const std::vector<Entity*> tops{m->getGame(), m->getGui(), m->getTop()};
        ASSERT_EQ(root->getChildItems().size(), tops.size());
        for (std::size_t i = 0; i < tops.size(); ++i) check(root->getChildItems()[i], tops[i]);
        TreeViewItem* selected = root->getSelectedItem();
        EXPECT_EQ(selected ? inspector()->getItemEntity(selected) : nullptr, c.selected);
        Hierarch::hide();
        frame();
    }
}

// A scene far deeper than the stack could hold one frame per level: the
// inspector opens over it down to the entity under the pointer at its far
// end, which it describes, and with a filter that every level above the far
// end matches; each time it closes, taking every row with it.
TEST_F(Inspector, OpensOverAHundredThousandLevelsWithoutRecursion) {
    const int depth = 100000;
    SpriteEntity* top = new SpriteEntity();
    top->setName("level");
    top->setPosition(Vector2f(200, 300));
    SpriteEntity* far = top;
    for (int i = 0; i < depth; ++i) {
        SpriteEntity* e = new SpriteEntity();
        e->setName("level");
        m->attachEntity(e, far);
        far = e;
    }
    far->setName("far end");
    far->setSize(Vector2f(40, 40));
    moveTo(200, 300);

    for (const char* filter : {"", "LEVEL"}) {
        SCOPED_TRACE(filter);
        Hierarch::show(filter[0] ? std::vector<std::string>{filter} : std::vector<std::string>{});
        frame();
        frame();
        TreeViewItem* root = inspector()->getTreeView()->getRootItem();
        TreeViewItem* farItem = itemOfFarEnd(root, "level", depth);
        ASSERT_NE(farItem, nullptr);
        EXPECT_EQ(inspector()->getItemEntity(farItem), far);
        int levels = 0, collapsed = 0, red = 0;
        for (TreeViewItem* i = farItem->getParentItem(); i && i != root; i = i->getParentItem()) {
            ++levels;
            collapsed += i->isExpanded() ? 0 : 1;
            red += i->getContent()->getColor() == Colorf(1, 0.3f, 0.3f, 1) ? 1 : 0;
        }
        // The chain's levels and the "game" row above them, all open but,
        // with the filter, the far end's parent: the far end matches not.
        EXPECT_EQ(levels, depth + 1);
        EXPECT_EQ(collapsed, filter[0] ? 1 : 0);
        EXPECT_EQ(farItem->getParentItem()->isExpanded(), !filter[0]);
        EXPECT_EQ(red, filter[0] ? depth : 0);
        EXPECT_TRUE(farItem->getParentItem()->isGlobalVisible());
        EXPECT_EQ(farItem->isGlobalVisible(), !filter[0]);
        if (!filter[0]) {
            EXPECT_EQ(root->getSelectedItem(), farItem);
            EXPECT_EQ(inspector()->getSelectedEntity(), far);
            EXPECT_EQ(description().rfind("Name = 'far end'", 0), 0u) << description();
        }
        EXPECT_GT(root->getSubtreeHeight(), static_cast<float>(depth));

        const WatchedPtr<TreeViewItem> watched(farItem);
        Hierarch::hide();
        frame();
        frame();
        EXPECT_EQ(watched.get(), nullptr);
        EXPECT_TRUE(root->getChildItems().empty());
    }
}

} // namespace
} // namespace QeltEngine
