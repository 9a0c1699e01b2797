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

#include <gtest/gtest.h>

#include "SceneInputTest.h"

#include <functional>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

class Inspector : public test::SceneInputTest {
protected:
    void SetUp() override {
        test::SceneInputTest::SetUp();
        // Row heights come from the default font.
        ResourceManager* resources = ResourceManager::getInstance();
        if (!resources->getSystemFont()) resources->createBuiltinResources();
        activate();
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
        test::SceneInputTest::TearDown();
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

} // namespace
} // namespace QeltEngine
