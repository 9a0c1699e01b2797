/*
 * Builds a scrollable tree view from a bevelled background, a clipping sprite that holds a hidden
 * root item above all real items, and vertical and horizontal scroll bars. Items never move one by
 * one: bar values from 0 to 1 shift the root item away from its home position. After each layout
 * change of the root, the content sizes and the vertical value are worked out again from where the
 * root sits. The root's notifications come out as the view's own, and a removal also picks a
 * neighbour to select. Keys move or change the selection, and the wheel nudges the vertical bar.
 */
#include "ui/TreeViewEntity.h"

#include "foundation/PassErrors.h"
#include "scene/Border3dEntity.h"
#include "scene/EntityManager.h"
#include "scene/Rect3dEntity.h"
#include "scene/SpriteEntity.h"
#include "ui/EngineParts.h"
#include "ui/Hotkey.h"
#include "ui/ScrollBarEntity.h"
#include "ui/TreeViewItem.h"

#include <cmath>
#include <vector>

namespace QeltEngine {

namespace {

// The strip on the right that the vertical bar covers, cut from the view.
constexpr float kBarStrip = 35.0f;

// Attaching goes through the entity manager rather than the entity itself.
void attach(Entity* child, Entity* parent) { EntityManager::attach(child, parent); }

} // namespace

TreeViewEntity::TreeViewEntity(float width, float height) : m_size(width, height) {
    setName("TreeViewEntity");
    const float w = width;
    const float h = height;

    m_background = new Rect3dEntity();
    m_background->setName("background rect3d");
    attach(m_background, this);
    m_background->setOrder(0);
    m_background->setSize(Vector2f(w, h));
    if (SpriteEntity* face = m_background->getBackground()) face->setColor(0.85f, 0.85f, 0.85f, 1);
    if (Border3dEntity* border = m_background->getBorder()) {
        border->raised = true;
        border->doubled = false;
    }
    m_background->setRespondable(true);

    SpriteEntity* clip = new SpriteEntity();
    clip->setName("scissorsSprite");
    clip->setOrder(1);
    attach(clip, this);
    // The view is centred on its origin: w 300 and h 200 give a box from (-150, -100) to (115,
    // 100), which leaves out the bar strip on the right.
    clip->setScissorBox(static_cast<int>(-w / 2), static_cast<int>(-h / 2), static_cast<int>(w / 2 - kBarStrip),
                        static_cast<int>(h / 2));

    // The root's position at scroll value 0, just past the top-left corner: w 300 and h 200 give
    // (-157, -105).
    m_rootHome = Vector2f(-w / 2 - 7, -h / 2 - 5);

    m_rootItem = new TreeViewItem("RootItem");
    m_rootItem->setOrder(10);
    attach(m_rootItem, clip);
    m_rootItem->setPosition(m_rootHome);
    m_rootItem->setExpanded(true, false);
    m_rootItem->showsTriangle = false;
    m_rootItem->getContent()->hide();
    m_rootItem->isRoot = true;
    // The root is expanded, has no triangle, hides its content and has an empty row, so only its
    // children take up rows.
    m_rootItem->setRowRect(Rectanglef(Vector2f(0, 0), Vector2f(0, 0)));

    m_rootItem->onItemSelected.connect([this](TreeViewItem* item) { onSelect.notify(item); });
    m_rootItem->onLayoutChanged.connect([this] { onRootLayoutChanged(); });
    m_rootItem->onItemAdded.connect(
        [this](TreeViewItem* item, TreeViewItem* parent) { onItemAdded.notify(item, parent); });
    m_rootItem->onItemRemoved.connect([this](TreeViewItem* item) { onRootItemRemoved(item); });

    m_verticalBar = new ScrollBarEntity(static_cast<int>(h));
    m_verticalBar->setName("m_scrollBar");
    // Centred half a bar width inside the right edge, so the bar's right side meets the view's
    // edge.
    m_verticalBar->setX(w / 2 - m_verticalBar->updateBoundingBox().getWidth() / 2);
    attach(m_verticalBar, this);
    m_verticalBar->setOrder(6);
    m_verticalBar->onValueChange.connect([this](Entity*, float value) { onVerticalScroll(value); });

    m_horizontalBar = new ScrollBarEntity(static_cast<int>(w - 16));
    m_horizontalBar->setName("m_scrollBar");
    m_horizontalBar->setHorizontal();
    m_horizontalBar->setX(-8);
    m_horizontalBar->setY(h / 2 - m_verticalBar->updateBoundingBox().getWidth() / 2);
    attach(m_horizontalBar, this);
    m_horizontalBar->setOrder(5);
    m_horizontalBar->onValueChange.connect([this](Entity*, float value) { onHorizontalScroll(value); });

    // The view's own parts: no script unlocks or destroys them, so each goes
    // only with the view (and the handlers above, kept by them, with it).
    markEngineParts(m_background);
    clip->setEnginePart();
    m_rootItem->setEnginePart();
    markEngineParts(m_verticalBar);
    markEngineParts(m_horizontalBar);
}

TreeViewEntity::~TreeViewEntity() {
    onSelect.removeAll();
    onItemAdded.removeAll();
    onItemRemoved.removeAll();
    onLayoutChanged.removeAll();
}

TreeViewEntity* createTreeViewEntity(const Rectanglef& rect, Entity* parent) {
    // The parent is optional, and the view is placed at the centre of rect: left 10, right 310,
    // top 20 and bottom 220 give (160, 120).
    TreeViewEntity* view = new TreeViewEntity(rect.getWidth(), rect.getHeight());
    if (parent) attach(view, parent);
    view->setPosition(Vector2f((rect.getLeftTop().x + rect.getRightTop().x) / 2,
                               (rect.getLeftTop().y + rect.getLeftBottom().y) / 2));
    return view;
}

// ---- notifications of the root item -------------------------------------------------

void TreeViewEntity::onRootItemRemoved(TreeViewItem* item) {
    // The neighbour is selected also past a handler that fails.
    PassErrors errors;
    // Handlers run before a neighbour is chosen, so any change they make to the tree is taken into
    // account.
    errors.run([this, item] { onItemRemoved.notify(item); });

    // The neighbour is chosen from the tree as the handlers left it (the
    // item still among its parent's children): one they took out too is
    // never selected.
    TreeViewItem* parent = item->getParentItem();
    TreeViewItem* next = nullptr;
    if (parent) {
        const std::vector<TreeViewItem*>& siblings = parent->getChildItems();
        const int n = static_cast<int>(siblings.size());
        const int i = item->getIndexInParent();
        // The item counts only while it is still at its recorded index; it then yields the next
        // sibling, else the previous one, else the parent unless that parent is the hidden root.
        if (i < n && siblings[i] == item) {
            if (i < n - 1) next = siblings[i + 1];
            else if (i > 0) next = siblings[i - 1];
            else if (parent != m_rootItem) next = parent;
        }
    }
    if (next) {
        // Selection happens directly, and the notification is sent separately so that a failing
        // handler is collected rather than lost.
        m_rootItem->selectItem(next);
        errors.run([this, next] { m_rootItem->notifySelected(next); });
    }
    errors.rethrow();
}

// Example: a subtree 500 high in a view 200 high gives 308; the result is zero or negative while
// the whole tree fits.
float TreeViewEntity::verticalRange() { return m_rootItem->getSubtreeHeight() - m_size.y + 8; }

void TreeViewEntity::onRootLayoutChanged() {
    const float total = m_rootItem->getSubtreeHeight();
    m_verticalBar->setContentSize(total, m_size.y - 8);
    updateHorizontalBar();
    // Derived over the same range onVerticalScroll applies it with, so a
    // layout leaves the view where it was.
    const float range = verticalRange();
    // The bar value is how far the root sits above its home, divided by the range: home -105, root
    // -259 and range 308 give 0.5; a near-zero range gives 0.
    const float value = range > 0.001f ? (m_rootHome.y - m_rootItem->getY()) / range : 0.0f;
    m_verticalBar->setValue(value);
    onLayoutChanged.notify();
    // A value above 1 means the tree shrank below the current scroll, so the root is pulled back
    // to the bottom of the range.
    if (value > 1) onVerticalScroll(1);
}

void TreeViewEntity::updateHorizontalBar() {
    const float width = m_rootItem->getSubtreeWidth();
    // The visible width leaves out the 35-wide strip, and the bar shows only when the content is
    // wider than that.
    m_horizontalBar->setContentSize(width, m_size.x - kBarStrip);
    if (width > m_size.x - kBarStrip) m_horizontalBar->show();
    else m_horizontalBar->hide();
}

// Value 0 puts the root at home, and 1 raises it by the full range.
void TreeViewEntity::onVerticalScroll(float value) { m_rootItem->setY(m_rootHome.y - verticalRange() * value); }

void TreeViewEntity::onHorizontalScroll(float value) {
    m_rootItem->setX(m_rootHome.x - (m_rootItem->getSubtreeWidth() - m_size.x + kBarStrip) * value);
}

void TreeViewEntity::scrollToSelected() {
    TreeViewItem* selected = m_rootItem->getSelectedItem();
    if (!selected) return;
    if (TreeViewItem* parent = selected->getParentItem()) parent->setExpanded(true, true);
    const float range = verticalRange();
    if (range <= 0.001f) return;
    // Only reached with a range above 0.001, so the division stays bounded.
    const float value = (selected->getScrY() - getScrY() - m_size.y / 2 - m_rootItem->getY()) / range;
    m_verticalBar->setValue(value);
}

// ---- keys and wheel --------------------------------------------------------------------

void TreeViewEntity::scrollIfFarFromCentre() {
    TreeViewItem* selected = m_rootItem->getSelectedItem();
    // Scrolls only when the selected item's screen y lies more than half the view's height from
    // the view's own.
    if (selected && std::fabs(selected->getScrY() - getScrY()) > m_size.y / 2) scrollToSelected();
}

void TreeViewEntity::onKey(QeltKey key, int pressCount, int character) {
    const Hotkey plain(false, false, false, key);
    TreeViewItem* selected = m_rootItem->getSelectedItem();
    // A matched key is consumed here, even with nothing selected, and goes no further; a key whose
    // press test fails breaks out to ControlEntity.
    switch (key) {
    case QELTK_DELETE:
        if (!plain.isPressed(false)) break;
        if (selected) selected->removeFromTree();
        return;
    case QELTK_RIGHT:
    case QELTK_LEFT:
        if (!plain.isPressed(true)) break;
        // Right expands the selected item, and Left collapses it.
        if (selected) selected->setExpanded(key == QELTK_RIGHT, false);
        return;
    case QELTK_DOWN:
    case QELTK_UP:
        if (!plain.isPressed(true)) break;
        if (!selected) return;
        if (key == QELTK_DOWN) selected->selectNext();
        else selected->selectPrevious();
        scrollIfFarFromCentre();
        return;
    case QELTK_ESCAPE:
        if (!plain.isPressed(false)) break;
        if (selected) m_rootItem->selectItem(nullptr);
        return;
    default:
        break;
    }
    ControlEntity::onKey(key, pressCount, character);
}

void TreeViewEntity::onScroll(float delta) {
    const float range = verticalRange();
    // Nothing to scroll while the whole tree fits.
    if (range > 0) m_verticalBar->setValue(m_verticalBar->getValue() - delta * 10 / range);
    // Sent for every wheel event, also when the tree fits and nothing moves.
    onScrolling.notify(delta);
}

} // namespace QeltEngine
