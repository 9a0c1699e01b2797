#include "ui/Hierarch.h"

#include "foundation/HostSettings.h"
#include "foundation/Rectangle.h"
#include "input/InputDispatcher.h"
#include "input/InputResponder.h"
#include "input/ScreenFocusInfo.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "ui/ButtonEntity.h"
#include "ui/EntityDescription.h"
#include "ui/Hotkey.h"
#include "ui/TreeViewEntity.h"
#include "ui/TreeViewItem.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"
#include "ui/WindowManager.h"

#include <boost/algorithm/string/predicate.hpp>

#include <locale>

namespace QeltEngine {

namespace {

void attach(Entity* child, Entity* parent) { EntityManager::getInstance()->attachEntity(child, parent); }

void setShown(Entity* e, bool shown) {
    e->setActive(shown);
    if (shown) e->show();
    else e->hide();
}

} // namespace

void Hierarch::init() {
    m_selectedEntity.reset();
    EntityManager* entities = EntityManager::getInstance();

    m_layer = WindowManager::getInstance()->createWindowLayer();
    m_layer->setName("Hierarch.WL");
    attach(m_layer, entities->getTop());
    m_layer->setOrder(-1);
    setShown(m_layer, false);

    m_window = m_layer->createWindow();
    m_window->setName("Hierarch.W");

    Vector2f base(1024, 768);
    if (HostSettings* settings = HostSettings::get()) base = settings->getBaseWorldSize();
    const Rectanglef window(Vector2f(0, 0), Vector2f(base.x / 2, base.y));

    Rectanglef treeRect = window;
    treeRect.inset(5, 5, 5, 5);
    treeRect = treeRect.clipWidthLeft(500);
    m_treeView = createTreeViewEntity(treeRect, m_window);
    m_window->registerControl(m_treeView);

    // A 30 x 30 square at the tree's top right, left of its vertical bar.
    Rectanglef closeRect = treeRect;
    closeRect.inset(0, 16, 4, 0);
    closeRect = closeRect.clipWidthLeft(30).clipHeightBottom(30);
    ButtonEntity* close = createDefaultButtonEntityInRect(closeRect);
    attach(close, m_window);
    m_window->registerControl(close);
    close->setText("X");
    if (TextEntity* text = close->getOverlayTextEntity()) text->setColor(1, 0.1f, 0.1f, 1);
    close->onPress.connect([](InputResponder*, ScreenFocusInfo*) { Hierarch::hide(); });

    const Rectanglef descriptionRect = treeRect.translated(Vector2f(treeRect.getWidth() + 10, 0));
    m_descriptionBackground = new SpriteEntity();
    m_descriptionBackground->setOpacity(0.7f);
    m_descriptionBackground->setSize(descriptionRect.getSize());
    attach(m_descriptionBackground, m_window);
    m_descriptionBackground->setHotSpot(Vector2f(0, 0));
    m_descriptionBackground->setPosition(descriptionRect.getLeftTop());

    m_descriptionText = new TextEntity();
    attach(m_descriptionText, m_window);
    m_descriptionText->setPosition(descriptionRect.getLeftTop() + Vector2f(10, 40));
    m_descriptionText->setHotSpotType(ETextHotSpotTypeLeftTop);
    m_descriptionText->setTextAlignment(ETextHorizontalAlignmentLeft);
    m_descriptionText->setColor(0, 0, 0, 1);
    m_descriptionText->setBounds(descriptionRect.getWidth() - 20, 0);
    m_descriptionText->setFontSize(22);

    const Rectanglef visibleRect(Vector2f(5, 5), Vector2f(100, 24));
    m_visibleButton = createDefaultButtonEntityInRect(visibleRect);
    attach(m_visibleButton, m_descriptionBackground);
    m_visibleButton->setText("Visible");
    m_visibleButton->onPress.connect([this](InputResponder*, ScreenFocusInfo*) { toggleVisible(); });
    m_visibleButton->setRespondable(false);

    m_respondButton = createDefaultButtonEntityInRect(visibleRect.translated(Vector2f(visibleRect.getWidth() + 10, 0)));
    attach(m_respondButton, m_descriptionBackground);
    m_respondButton->setText("Respond");
    m_respondButton->onPress.connect([this](InputResponder*, ScreenFocusInfo*) { toggleRespondable(); });
    m_respondButton->setRespondable(false);

    m_treeView->onSelect.connect([this](TreeViewItem* item) { onItemSelected(item); });
    m_layer->getHotkeySignal(Hotkey(false, false, false, QELTK_ESCAPE)).connect([](Hotkey) { Hierarch::hide(); });
    m_layer->onUpdate.connect([this](Entity*, float) { describeSelected(); });
}

void Hierarch::show(const std::vector<std::string>& params) {
    Hierarch* self = getInstance();
    if (self->m_layer->isVisible()) return;
    const std::string filter = params.empty() ? std::string() : params.front();

    Entity* toSelect = nullptr;
    InputDispatcher* input = InputDispatcher::getInstance();
    if (filter.empty() && input->getScreenFocusesCount() > 0) {
        if (ScreenFocusInfo* focus = input->getScreenFocusAt(0))
            if (InputResponder* pointed = focus->getPointedResponder()) toSelect = Entity::fromResponder(pointed);
    }

    EntityManager* entities = EntityManager::getInstance();
    TreeViewItem* root = self->m_treeView->getRootItem();
    for (Entity* top : {entities->getGame(), entities->getGui(), entities->getTop()})
        if (top) self->addEntityItem(top, root, filter, toSelect);

    setShown(self->m_layer, true);
    if (WindowLayerEntity* layer = self->m_window->getLayer()) layer->setWindowToTop(self->m_window, nullptr);
    // The tree takes the keys at once: the layer may have held the focus
    // already (from its own window's creation, so no gain came), and a close
    // by the X button left the focus on that button.
    self->m_window->switchControlFocus(self->m_treeView, nullptr);
}

void Hierarch::hide() {
    Hierarch* self = peekInstance();
    if (!self || !self->m_layer->isVisible()) return;
    WindowManager::getInstance()->focusPreviousLayer();
    TreeViewItem* root = self->m_treeView->getRootItem();
    // Last to first: each removal selects a neighbour, so the first item's
    // entity ends as the selection.
    while (!root->getChildItems().empty()) {
        if (!root->getChildItems().back()->removeFromTree()) break;
    }
    self->m_itemEntities.clear();
    setShown(self->m_layer, false);
}

Entity* Hierarch::getItemEntity(const TreeViewItem* item) const {
    auto it = m_itemEntities.find(item);
    return it == m_itemEntities.end() ? nullptr : it->second.get();
}

void Hierarch::addEntityItem(Entity* entity, TreeViewItem* parentItem, const std::string& filter, Entity* toSelect) {
    TreeViewItem* item = new TreeViewItem(entity->getName());
    if (TextEntity* text = item->getContentText()) text->setFontSize(28);
    item->pressable = false;
    item->userData = entity;
    m_itemEntities[item].reset(entity);
    parentItem->addChildItem(item);

    if (!filter.empty() && boost::algorithm::icontains(entity->getName(), filter, std::locale())) {
        parentItem->setExpanded(true, true);
        item->getContent()->setColor(1, 0.3f, 0.3f, 1);
    }
    if (entity == toSelect) {
        parentItem->setExpanded(true, true);
        parentItem->selectItem(item);
        parentItem->notifySelected(item);
    }
    // The inspector's own tree gets a row but is not mirrored.
    if (entity == m_treeView) return;
    const std::vector<Entity*> children = entity->getChilds();
    for (Entity* child : children) addEntityItem(child, item, filter, toSelect);
}

void Hierarch::onItemSelected(TreeViewItem* item) {
    Entity* entity = getItemEntity(item);
    m_selectedEntity.reset(entity);
    // The buttons would hide or freeze the inspector itself.
    Entity* layerParent = m_layer->getParent();
    const bool enabled = entity && entity != layerParent && !(layerParent && layerParent->hasParent(entity));
    m_visibleButton->setRespondable(enabled);
    m_respondButton->setRespondable(enabled);
}

void Hierarch::toggleVisible() {
    if (Entity* e = m_selectedEntity.get()) e->setVisible(!e->isVisible());
}

void Hierarch::toggleRespondable() {
    if (Entity* e = m_selectedEntity.get()) e->setRespondable(!e->isRespondable());
}

void Hierarch::describeSelected() {
    if (Entity* e = m_selectedEntity.get()) m_descriptionText->setText(EntityDescription::describe(e));
}

} // namespace QeltEngine
