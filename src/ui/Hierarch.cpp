#include "ui/Hierarch.h"

#include "foundation/FlagScope.h"
#include "foundation/HostSettings.h"
#include "foundation/Rectangle.h"
#include "input/InputDispatcher.h"
#include "input/InputResponder.h"
#include "input/ScreenFocusInfo.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "ui/ButtonEntity.h"
#include "ui/EngineParts.h"
#include "ui/EntityDescription.h"
#include "ui/Hotkey.h"
#include "ui/TreeViewEntity.h"
#include "ui/TreeViewItem.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "ui/WindowManager.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <locale>
#include <vector>

namespace QeltEngine {

namespace {

void attach(Entity* child, Entity* parent) { EntityManager::attach(child, parent); }

void setShown(Entity* e, bool shown) {
    e->setActive(shown);
    if (shown) e->show();
    else e->hide();
}

} // namespace

void Hierarch::init() {
    m_selectedEntity.reset();
    // First asked for once the scene is gone (at exit), the inspector has
    // nothing to show and builds nothing.
    ensureBuilt();
}

bool Hierarch::ensureBuilt() {
    const bool whole = m_layer.get() && m_window.get() && m_treeView.get() && m_descriptionText.get() &&
                       m_descriptionBackground.get() && m_visibleButton.get() && m_respondButton.get();
    if (whole) return true;
    if (EntityManager::isDestroyed() || WindowManager::isDestroyed()) return false;
    m_itemEntities.clear();
    build();
    return true;
}

void Hierarch::build() {
    EntityManager* entities = EntityManager::getInstance();

    WindowLayerEntity* layer = WindowManager::getInstance()->createWindowLayer();
    m_layer.reset(layer);
    layer->setName("Hierarch.WL");
    attach(layer, entities->getTop());
    layer->setOrder(-1);
    setShown(layer, false);

    WindowEntity* window = layer->createWindow();
    m_window.reset(window);
    window->setName("Hierarch.W");

    Vector2f base(1024, 768);
    if (HostSettings* settings = HostSettings::get()) base = settings->getBaseWorldSize();
    const Rectanglef windowRect(Vector2f(0, 0), Vector2f(base.x / 2, base.y));

    Rectanglef treeRect = windowRect;
    treeRect.inset(5, 5, 5, 5);
    treeRect = treeRect.clipWidthLeft(500);
    TreeViewEntity* treeView = createTreeViewEntity(treeRect, window);
    m_treeView.reset(treeView);
    window->registerControl(treeView);

    // A 30 x 30 square at the tree's top right, left of its vertical bar.
    Rectanglef closeRect = treeRect;
    closeRect.inset(0, 16, 4, 0);
    closeRect = closeRect.clipWidthLeft(30).clipHeightBottom(30);
    ButtonEntity* close = createDefaultButtonEntityInRect(closeRect);
    attach(close, window);
    window->registerControl(close);
    close->setText("X");
    if (TextEntity* text = close->getOverlayTextEntity()) text->setColor(1, 0.1f, 0.1f, 1);
    close->onPress.connect([](InputResponder*, ScreenFocusInfo*) { Hierarch::hide(); });

    const Rectanglef descriptionRect = treeRect.translated(Vector2f(treeRect.getWidth() + 10, 0));
    SpriteEntity* descriptionBackground = new SpriteEntity();
    m_descriptionBackground.reset(descriptionBackground);
    descriptionBackground->setOpacity(0.7f);
    descriptionBackground->setSize(descriptionRect.getSize());
    attach(descriptionBackground, window);
    descriptionBackground->setHotSpot(Vector2f(0, 0));
    descriptionBackground->setPosition(descriptionRect.getLeftTop());

    TextEntity* descriptionText = new TextEntity();
    m_descriptionText.reset(descriptionText);
    attach(descriptionText, window);
    descriptionText->setPosition(descriptionRect.getLeftTop() + Vector2f(10, 40));
    descriptionText->setHotSpotType(ETextHotSpotTypeLeftTop);
    descriptionText->setTextAlignment(ETextHorizontalAlignmentLeft);
    descriptionText->setColor(0, 0, 0, 1);
    descriptionText->setBounds(descriptionRect.getWidth() - 20, 0);
    descriptionText->setFontSize(22);

    // The handlers below reach the inspector through the singleton: the
    // scene may outlive it at the process's end.
    const Rectanglef visibleRect(Vector2f(5, 5), Vector2f(100, 24));
    ButtonEntity* visibleButton = createDefaultButtonEntityInRect(visibleRect);
    m_visibleButton.reset(visibleButton);
    attach(visibleButton, descriptionBackground);
    visibleButton->setText("Visible");
    visibleButton->onPress.connect([](InputResponder*, ScreenFocusInfo*) {
        if (Hierarch* self = peekInstance()) self->toggleVisible();
    });
    visibleButton->setRespondable(false);

    ButtonEntity* respondButton =
        createDefaultButtonEntityInRect(visibleRect.translated(Vector2f(visibleRect.getWidth() + 10, 0)));
    m_respondButton.reset(respondButton);
    attach(respondButton, descriptionBackground);
    respondButton->setText("Respond");
    respondButton->onPress.connect([](InputResponder*, ScreenFocusInfo*) {
        if (Hierarch* self = peekInstance()) self->toggleRespondable();
    });
    respondButton->setRespondable(false);

    treeView->onSelect.connect([](TreeViewItem* item) {
        if (Hierarch* self = peekInstance()) self->onItemSelected(item);
    });
    layer->getHotkeySignal(Hotkey(false, false, false, QELTK_ESCAPE)).connect([](Hotkey) { Hierarch::hide(); });
    layer->onUpdate.connect([](Entity*, float) {
        if (Hierarch* self = peekInstance()) self->describeSelected();
    });

    // The inspector is the engine's own, under "top", which no script
    // destroys: its layer and everything now in it go only with the scene.
    // The tree's items, made and dropped as it opens and closes, are not.
    markEngineParts(layer);
}

void Hierarch::show(const std::vector<std::string>& params) {
    Hierarch* self = getInstance();
    if (!self || self->m_showing || !self->ensureBuilt()) return;
    WindowLayerEntity* layer = self->m_layer.get();
    if (layer->isVisible()) return;
    const FlagScope showing(self->m_showing);
    const std::string filter = params.empty() ? std::string() : params.front();

    Entity* toSelect = nullptr;
    InputDispatcher* input = InputDispatcher::getInstance();
    if (input && filter.empty() && input->getScreenFocusesCount() > 0) {
        if (ScreenFocusInfo* focus = input->getScreenFocusAt(0))
            if (InputResponder* pointed = focus->getPointedResponder()) toSelect = Entity::fromResponder(pointed);
    }

    // Building the tree fires handlers (an item's parent expanding tells its
    // child holder's onChangeActivity): the parts are read afresh after it.
    EntityManager* entities = EntityManager::getInstance();
    if (!entities) return;
    const WatchedPtr<Entity> selected(toSelect);
    for (Entity* top : {entities->getGame(), entities->getGui(), entities->getTop()}) {
        TreeViewEntity* treeView = self->m_treeView.get();
        if (top && treeView) self->addEntityItem(top, treeView->getRootItem(), filter, selected.get());
    }

    if (!(layer = self->m_layer.get())) return;
    setShown(layer, true);
    WindowEntity* window = self->m_window.get();
    if (!window) return;
    if (WindowLayerEntity* windowLayer = window->getLayer()) windowLayer->setWindowToTop(window, nullptr);
    // The tree takes the keys at once: the layer may have held the focus
    // already (from its own window's creation, so no gain came), and a close
    // by the X button left the focus on that button.
    if ((window = self->m_window.get()))
        if (TreeViewEntity* treeView = self->m_treeView.get()) window->switchControlFocus(treeView, nullptr);
}

void Hierarch::hide() {
    Hierarch* self = peekInstance();
    WindowLayerEntity* layer = self ? self->m_layer.get() : nullptr;
    if (!layer || !layer->isVisible()) return;
    if (WindowManager* windows = WindowManager::getInstance()) windows->focusPreviousLayer();
    // Last to first, the list read afresh after each removal (which fires the
    // tree's selection handlers): each removal selects a neighbour, so the
    // first item's entity ends as the selection.
    while (TreeViewEntity* treeView = self->m_treeView.get()) {
        TreeViewItem* root = treeView->getRootItem();
        if (root->getChildItems().empty() || !root->getChildItems().back()->removeFromTree()) break;
    }
    self->m_itemEntities.clear();
    if ((layer = self->m_layer.get())) setShown(layer, false);
}

Entity* Hierarch::getItemEntity(const TreeViewItem* item) const {
    auto it = m_itemEntities.find(item);
    return it == m_itemEntities.end() ? nullptr : it->second.get();
}

void Hierarch::addEntityItem(Entity* entity, TreeViewItem* parentItem, const std::string& filter, Entity* toSelect) {
    // The whole subtree of `entity`, depth first, each entity's item made
    // before its children's, in the entity's child order. A scene may be
    // as deep as memory allows: the levels under way sit on this walk's
    // own stack, each with its entity's children as they were when its
    // item was made.
    struct Level {
        WatchedPtr<TreeViewItem> item;
        std::vector<WatchedPtr<Entity>> children;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    // How much of the current path is expanded already: parentItem with
    // every item above it, then the items of the first `expandedLevels`
    // levels. A match expands only what lies below that, so a deep path
    // full of matches is expanded once, not once per match.
    const WatchedPtr<TreeViewItem> base(parentItem);
    const WatchedPtr<Entity> target(toSelect);
    bool baseExpanded = false;
    std::size_t expandedLevels = 0;
    auto expandPath = [&]() {
        // A handler may have collapsed the nearest item since it was
        // expanded: then the whole path is expanded again.
        const bool believed = levels.empty() ? baseExpanded : expandedLevels == levels.size();
        TreeViewItem* nearest = levels.empty() ? base.get() : levels.back().item.get();
        if (believed && nearest && !nearest->isExpanded()) {
            baseExpanded = false;
            expandedLevels = 0;
        }
        for (std::size_t i = levels.size(); i > expandedLevels; --i)
            if (TreeViewItem* item = levels[i - 1].item.get()) item->setExpanded(true, false);
        expandedLevels = levels.size();
        if (!baseExpanded)
            if (TreeViewItem* item = base.get()) item->setExpanded(true, true);
        baseExpanded = true;
    };

    while (entity) {
        TreeViewItem* under = levels.empty() ? base.get() : levels.back().item.get();
        if (!under) break;
        TreeViewItem* item = new TreeViewItem(entity->getName());
        if (TextEntity* text = item->getContentText()) text->setFontSize(28);
        item->pressable = false;
        item->userData = entity;
        m_itemEntities[item].reset(entity);
        under->addChildItem(item);
        // Handlers may run from here on: what is still needed is watched.
        const WatchedPtr<TreeViewItem> watchedItem(item);
        const WatchedPtr<Entity> watchedEntity(entity);

        if (!filter.empty() && boost::algorithm::icontains(entity->getName(), filter, std::locale())) {
            expandPath();
            if (TreeViewItem* shown = watchedItem.get()) shown->getContent()->setColor(1, 0.3f, 0.3f, 1);
        }
        if (target.get() && watchedEntity.get() == target.get() && watchedItem.get()) {
            expandPath();
            TreeViewItem* parent = levels.empty() ? base.get() : levels.back().item.get();
            TreeViewItem* shown = watchedItem.get();
            if (parent && shown) {
                parent->selectItem(shown);
                parent->notifySelected(shown);
            }
        }

        // The inspector's own tree gets a row but is not mirrored.
        entity = watchedEntity.get();
        if (entity && entity != m_treeView.get() && watchedItem.get()) {
            levels.emplace_back();
            levels.back().item = watchedItem;
            for (Entity* child : entity->getChilds()) levels.back().children.emplace_back(child);
        }

        // The next entity: the next living child of the deepest level that
        // has one left, while that level's item lives.
        entity = nullptr;
        while (!levels.empty() && !entity) {
            Level& level = levels.back();
            while (level.item.get() && level.next < level.children.size() && !entity)
                entity = level.children[level.next++].get();
            if (!entity) {
                levels.pop_back();
                expandedLevels = std::min(expandedLevels, levels.size());
            }
        }
    }
}

void Hierarch::onItemSelected(TreeViewItem* item) {
    Entity* entity = getItemEntity(item);
    m_selectedEntity.reset(entity);
    // The buttons would hide or freeze the inspector itself.
    WindowLayerEntity* layer = m_layer.get();
    Entity* layerParent = layer ? layer->getParent() : nullptr;
    const bool enabled = entity && entity != layerParent && !(layerParent && layerParent->hasParent(entity));
    if (ButtonEntity* button = m_visibleButton.get()) button->setRespondable(enabled);
    if (ButtonEntity* button = m_respondButton.get()) button->setRespondable(enabled);
}

void Hierarch::toggleVisible() {
    if (Entity* e = m_selectedEntity.get()) e->setVisible(!e->isVisible());
}

void Hierarch::toggleRespondable() {
    if (Entity* e = m_selectedEntity.get()) e->setRespondable(!e->isRespondable());
}

void Hierarch::describeSelected() {
    Entity* e = m_selectedEntity.get();
    TextEntity* text = m_descriptionText.get();
    if (e && text) text->setText(EntityDescription::describe(e));
}

} // namespace QeltEngine
