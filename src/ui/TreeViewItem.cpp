#include "ui/TreeViewItem.h"

#include "foundation/Log.h"
#include "foundation/PassErrors.h"
#include "input/InputDispatcher.h"
#include "input/ScreenFocusInfo.h"
#include "render/Surface.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace QeltEngine {

namespace {

// The row of every item: 800 wide, 15 high, centred on the item's y.
constexpr float kRowWidth = 800.0f;
// The indentation of one tree level.
constexpr float kIndent = 15.0f;

void attach(Entity* child, Entity* parent) { EntityManager::attach(child, parent); }

void setShown(Entity* e, bool shown) {
    e->setVisible(shown);
    e->setRespondable(shown);
    if (e->isActive() != shown) e->setActive(shown);
}

} // namespace

TreeViewItem::TreeViewItem(const std::string& text) {
    setName(text);

    TextEntity* content = new TextEntity();
    content->setName("m_content " + text);
    content->setText(text);
    content->setFontSize(15);
    content->setX(8);
    content->setHotSpotType(ETextHotSpotTypeLeft);
    content->setTextAlignment(ETextHorizontalAlignmentLeft);
    attach(content, this);
    content->setColor(0, 0, 0, 1);
    m_contentText = content;
    initContent(content);
}

void TreeViewItem::initContent(RenderedObject* content) {
    m_content = content;
    content->setOrder(2);
    attach(content, this);

    onClickBegin.connect([this](InputResponder*, ScreenFocusInfo* focus) { onPress(focus); });
    onClickEnd.connect([this](InputResponder*, ScreenFocusInfo*) { onRelease(); });
    onSlide.connect([this](InputResponder*, ScreenFocusInfo* focus) { beginDrag(focus); });
    onFocusOut.connect([this](InputResponder*, ScreenFocusInfo*) { cancelPress(); });

    m_rowRect = Rectanglef(Vector2f(7, -7.5f), Vector2f(kRowWidth, 15));
    setBoundingBox(m_rowRect);

    const float contentHeight = getContentHeight();

    // The triangle: an 8 x 8 quad whose right corners meet at the middle,
    // pointing right; turned by 90 degrees it points down (expanded).
    m_triangle = new SpriteEntity();
    m_triangle->setName("m_triangleCursor");
    m_triangle->setSize(8, 8);
    m_triangle->setOrder(3);
    attach(m_triangle, this);
    m_triangle->setColor(0.4f, 0.4f, 0.4f, 1);
    m_triangle->setHitIsAlphaTested(false);
    if (Surface* quad = m_triangle->getSurface(0)) {
        if (Vector2f* v = quad->getVertices()) {
            if (quad->getVertexCount() >= 4) {
                v[2].y = 0;
                v[3].y = 0;
            }
        }
    }
    m_triangle->setBoundingBox(Rectanglef(10.0f, 10.0f));
    m_triangle->onClickEnd.connect([this](InputResponder*, ScreenFocusInfo*) { onTriangleClick(); });

    m_childHolder = new SpriteEntity();
    m_childHolder->setName("TreeChildHolder ");
    m_childHolder->setOrder(1);
    attach(m_childHolder, this);
    m_childHolder->setPosition(Vector2f(kIndent, kIndent));

    m_insertCursor = new SpriteEntity();
    m_insertCursor->setName("m_insertCursor");
    m_insertCursor->setSize(static_cast<int>(kRowWidth + 8), 2);
    m_insertCursor->setX(kRowWidth * 0.5f + 8);
    m_insertCursor->setOrder(0);
    m_insertCursor->setColor(0, 0, 1, 0.8f);
    m_insertCursor->setRespondable(false);
    attach(m_insertCursor, this);
    m_insertCursor->setVisible(false);

    m_addCursor = new SpriteEntity();
    m_addCursor->setName("m_addCursor");
    m_addCursor->setSize(static_cast<int>(kRowWidth + 8), static_cast<int>(contentHeight));
    m_addCursor->setX(kRowWidth * 0.5f + 8);
    m_addCursor->setOrder(0);
    m_addCursor->setColor(0, 0, 1, 0.8f);
    m_addCursor->setRespondable(false);
    attach(m_addCursor, this);
    m_addCursor->setVisible(false);

    m_selectBack = new SpriteEntity();
    m_selectBack->setName("m_selectBack");
    m_selectBack->setSize(static_cast<int>(kRowWidth + 4), static_cast<int>(contentHeight + 2));
    attach(m_selectBack, this);
    m_selectBack->setColor(0.4f, 0.4f, 0.4f, 1);
    m_selectBack->setVisible(false);
    m_selectBack->setRespondable(false);
    // Left top corner at (4, -7.5), kept when the highlight is resized.
    m_selectBack->setHotSpot(Vector2f(-4, -m_rowRect.getLeftTop().y));

    // The item's own parts: no script unlocks or destroys them, so each goes
    // only with the item. The item itself is not one: the layout moves it.
    for (Entity* part : {static_cast<Entity*>(m_content), static_cast<Entity*>(m_triangle),
                         static_cast<Entity*>(m_childHolder), static_cast<Entity*>(m_insertCursor),
                         static_cast<Entity*>(m_addCursor), static_cast<Entity*>(m_selectBack)})
        part->setEnginePart();

    setExpanded(false, false);
}

TreeViewItem::~TreeViewItem() {
    // Parents go before their children (an entity deletes its children
    // after its own destructor ran), so down a deep tree each item finds
    // its parent link already cleared and climbs nowhere.
    for (TreeViewItem* child : m_children) child->setParentLink(nullptr);
    m_children.clear();
    m_extentKnown = false;
    if (m_parentItem) m_parentItem->removeChildItem(this);
    // A root that goes takes its drag's ghost with it.
    if (TreeViewItem* ghost = m_dragGhost.get())
        if (!ghost->isDestroyRequested()) ghost->destroy();
    onItemAdded.removeAll();
    onItemSelected.removeAll();
    onLayoutChanged.removeAll();
    onItemRemoved.removeAll();
}

// ---- hit test and frame -------------------------------------------------------------

// The children are asked as a plain entity asks them (no scissor box, no
// hit on the item's own surface); the row then wins over whatever of them
// lies under it.
bool TreeViewItem::enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) {
    return Entity::enterFindResponder(point, query, answer);
}

InputResponder* TreeViewItem::leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                                 InputResponder* childHit) {
    (void)query;
    setLocalHitPosition(point);
    if (m_rowRect.isInside(point)) return this;
    return childHit;
}

void TreeViewItem::update(float dt) {
    RenderedObject::update(dt);
    if (m_layoutDirty) updateLayout();
    if (m_layoutChanged) {
        m_layoutChanged = false;
        onLayoutChanged.notify();
    }
}

// ---- layout ---------------------------------------------------------------------------

float TreeViewItem::getContentHeight() { return m_content ? m_content->updateBoundingBox().getHeight() : 0.0f; }

float TreeViewItem::getContentWidth() { return m_content ? m_content->updateBoundingBox().getWidth() : 0.0f; }

float TreeViewItem::getSubtreeHeight() {
    computeExtent();
    return m_subtreeHeight;
}

float TreeViewItem::getSubtreeWidth() {
    computeExtent();
    return m_subtreeWidth;
}

void TreeViewItem::computeExtent() {
    if (m_extentKnown) return;
    // Post-order over the shown items below, stopping at every item whose
    // extent is still known. Nothing here runs a handler.
    struct Level {
        TreeViewItem* item;
        std::size_t next;
        float height;
        float width;
        bool keep;
    };
    std::vector<Level> levels;
    auto open = [&levels](TreeViewItem* item) {
        levels.push_back(Level{item, 0, item->getContentHeight(), item->getContentWidth(), !item->m_layoutDirty});
    };
    open(this);
    while (!levels.empty()) {
        Level& level = levels.back();
        TreeViewItem* item = level.item;
        if (item->m_expanded && level.next < item->m_children.size()) {
            TreeViewItem* child = item->m_children[level.next++];
            if (!child->m_extentKnown) {
                open(child);
                continue;
            }
            level.height += child->m_subtreeHeight;
            level.width = std::max(level.width, child->m_subtreeWidth + kIndent);
            continue;
        }
        item->m_subtreeHeight = level.height;
        item->m_subtreeWidth = level.width;
        item->m_extentKnown = level.keep;
        const bool keep = level.keep;
        levels.pop_back();
        if (levels.empty()) break;
        Level& parent = levels.back();
        parent.height += item->m_subtreeHeight;
        parent.width = std::max(parent.width, item->m_subtreeWidth + kIndent);
        parent.keep = parent.keep && keep;
    }
}

void TreeViewItem::markLayoutDirty() {
    if (m_layoutDirty) return;
    m_layoutDirty = true;
    m_extentKnown = false;
    for (TreeViewItem* p = m_parentItem; p && !p->m_layoutDirty; p = p->m_parentItem) {
        p->m_layoutDirty = true;
        p->m_extentKnown = false;
    }
}

void TreeViewItem::updateLayout() {
    if (!m_layoutDirty) return;
    // Laying out fires handlers (a moved item's pointer focus, a triangle's
    // onChangeActivity), which may change the items: an item's flag is
    // cleared as its layout begins, so a change they make marks it again
    // for the next update, and the children are walked as they were, each
    // while it lives and is still a child there. The levels under way sit
    // on the walk's own stack: a dirty child is laid out whole before its
    // parent places it and goes on to the next.
    struct Level {
        WatchedPtr<TreeViewItem> item;
        std::vector<WatchedPtr<TreeViewItem>> children;
        std::size_t next = 0;
        float y = 0;
        // The current child's own layout ran (or is under way).
        bool childLaidOut = false;
    };
    std::vector<Level> levels;
    auto begin = [&levels](TreeViewItem* item) {
        item->m_layoutDirty = false;
        item->m_childHolder->setPosition(Vector2f(item->m_childHolder->getX(), item->getContentHeight()));
        Level& level = levels.emplace_back();
        level.item.reset(item);
        level.children.reserve(item->m_children.size());
        for (TreeViewItem* child : item->m_children) level.children.emplace_back(child);
    };
    begin(this);
    while (!levels.empty()) {
        Level& level = levels.back();
        TreeViewItem* item = level.item.get();
        if (!item) {
            levels.pop_back();
            continue;
        }
        if (level.next == level.children.size()) {
            setShown(item->m_triangle, !item->m_children.empty() && item->showsTriangle);
            if ((item = level.item.get())) item->m_layoutChanged = true;
            levels.pop_back();
            continue;
        }
        const WatchedPtr<TreeViewItem>& watched = level.children[level.next];
        TreeViewItem* child = watched.get();
        if (child && child->m_parentItem == item && !level.childLaidOut) {
            level.childLaidOut = true;
            if (child->m_layoutDirty) {
                begin(child);
                continue;
            }
        }
        level.childLaidOut = false;
        ++level.next;
        if (!(child = watched.get()) || child->m_parentItem != item) continue;
        if (child->getParent() != item->m_childHolder) attach(child, item->m_childHolder);
        if (!(child = watched.get()) || !(item = level.item.get()) || child->m_parentItem != item) continue;
        child->setPosition(Vector2f(0, level.y));
        level.y += child->getSubtreeHeight();
    }
}

void TreeViewItem::setExpanded(bool expanded, bool withAncestors) {
    // Each step tells the child holder's onChangeActivity handlers: the next
    // ancestor is read afresh after them, from an item that still lives.
    for (WatchedPtr<TreeViewItem> watched(this); TreeViewItem* item = watched.get();) {
        item->m_expanded = expanded;
        setShown(item->m_childHolder, expanded);
        if (!(item = watched.get())) break;
        item->m_triangle->setRotationDeg(expanded ? 90.0f : 0.0f);
        item->markLayoutDirty();
        if (!withAncestors) break;
        watched.reset(item->m_parentItem);
    }
}

// ---- structure ------------------------------------------------------------------------

TreeViewItem* TreeViewItem::getRootItem() {
    // Up to the first item that still knows its root (or has no parent),
    // then once more to leave the answer with every item passed.
    TreeViewItem* top = this;
    while (top->m_rootStamp != s_linkEpoch && top->m_parentItem) top = top->m_parentItem;
    TreeViewItem* root = top->m_rootStamp == s_linkEpoch ? top->m_rootMemo : top;
    for (TreeViewItem* item = this;; item = item->m_parentItem) {
        item->m_rootMemo = root;
        item->m_rootStamp = s_linkEpoch;
        if (item == top) break;
    }
    return root;
}

void TreeViewItem::setParentLink(TreeViewItem* parent) {
    m_parentItem = parent;
    if (m_children.empty()) m_rootStamp = 0;
    else ++s_linkEpoch;
}

bool TreeViewItem::isDescendantOf(const TreeViewItem* ancestor) const {
    if (!ancestor) return false;
    for (const TreeViewItem* p = m_parentItem; p; p = p->m_parentItem)
        if (p == ancestor) return true;
    return false;
}

int TreeViewItem::getIndexInParent() const {
    if (!m_parentItem) return 0;
    const std::vector<TreeViewItem*>& siblings = m_parentItem->m_children;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() ? 0 : static_cast<int>(it - siblings.begin());
}

void TreeViewItem::addChildItem(TreeViewItem* child) {
    insertChildItem(child, static_cast<int>(m_children.size()));
}

void TreeViewItem::insertChildItem(TreeViewItem* child, int index) {
    if (!child) return;
    // An item under itself or under one of its own descendants would close
    // a ring of item links, round which every walk over them would go
    // forever. Only an item with children can be an ancestor, so a new
    // item (the usual case) needs no climb.
    if (child == this || (!child->m_children.empty() && isDescendantOf(child))) {
        Log::writeError("Tree item '%s' is not put under '%s', which is the item itself or lies below it.",
                        child->getName().c_str(), getName().c_str());
        return;
    }
    if (child->m_parentItem) child->m_parentItem->removeChildItem(child);
    index = std::max(0, std::min(index, static_cast<int>(m_children.size())));
    m_children.insert(m_children.begin() + index, child);
    child->setParentLink(this);
    markLayoutDirty();
    getRootItem()->onItemAdded.notify(child, this);
}

void TreeViewItem::removeChildItem(TreeViewItem* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return;
    TreeViewItem* root = getRootItem();
    if (root->m_selectedItem.get() == child) selectItem(nullptr);
    child->setParentLink(nullptr);
    m_children.erase(it);
    markLayoutDirty();
}

bool TreeViewItem::removeFromTree() {
    if (isRoot) return false;
    TreeViewItem* root = getRootItem();

    if (TreeViewItem* ghost = root->m_dragGhost.get()) {
        TreeViewItem* source = ghost->m_dragSource.get();
        if (source && (source == this || source->isDescendantOf(this)) && !ghost->isDestroyRequested()) {
            ghost->destroy();
            root->m_dragGhost.reset();
        }
    }

    // Whether the selection lies below this item, asked while the item
    // links still say so.
    TreeViewItem* selectedBefore = root->m_selectedItem.get();
    const bool selectionInside = selectedBefore && selectedBefore->isDescendantOf(this);

    // Every item below goes too. One hanging under its parent item's child
    // holder (where the layout puts it) dies with that item; any other (not
    // laid out yet, or moved by a script) is destroyed by itself, which is
    // right wherever it hangs and needs no climb up a scene of any depth.
    // The walk keeps its own stack, and destroy only queues: nothing runs
    // under it.
    std::vector<std::pair<TreeViewItem*, TreeViewItem*>> below; // (item, its parent item)
    for (TreeViewItem* child : m_children) below.emplace_back(child, this);
    while (!below.empty()) {
        const auto [item, parent] = below.back();
        below.pop_back();
        if (item->getParent() != parent->m_childHolder && !item->isDestroyRequested()) item->destroy();
        for (TreeViewItem* child : item->m_children) below.emplace_back(child, item);
    }
    for (TreeViewItem* child : m_children) child->setParentLink(nullptr);
    m_children.clear();
    m_extentKnown = false;

    // The item leaves its parent and is destroyed also past a handler of
    // its removal that fails.
    PassErrors errors;
    errors.run([root, this] { root->onItemRemoved.notify(this); });
    if (m_parentItem) m_parentItem->removeChildItem(this);

    TreeViewItem* selected = root->m_selectedItem.get();
    if (selected && ((selectionInside && selected == selectedBefore) || Entity::hasDescendant(selected)))
        root->selectItem(nullptr);

    if (!isDestroyRequested()) destroy();
    errors.rethrow();
    return true;
}

// ---- selection ------------------------------------------------------------------------

TreeViewItem* TreeViewItem::getSelectedItem() { return getRootItem()->m_selectedItem.get(); }

void TreeViewItem::selectItem(TreeViewItem* item) {
    TreeViewItem* root = getRootItem();
    if (TreeViewItem* old = root->m_selectedItem.get()) {
        old->m_selectBack->setVisible(false);
        old->m_content->setColor(0, 0, 0, 1);
    }
    root->m_selectedItem.reset(item);
    if (item) {
        item->m_content->setColor(0.9f, 0.9f, 0.9f, 1);
        item->m_selectBack->setSize(Vector2f(item->getContentWidth() + 8, item->getContentHeight()));
        item->m_selectBack->setVisible(true);
    }
}

void TreeViewItem::notifySelected(TreeViewItem* item) { getRootItem()->onItemSelected.notify(item); }

void TreeViewItem::selectNext() {
    if (!m_parentItem) return;
    TreeViewItem* next = nullptr;
    const int index = getIndexInParent();
    if (m_expanded && !m_children.empty()) {
        next = m_children.front();
    } else if (index + 1 < static_cast<int>(m_parentItem->m_children.size())) {
        next = m_parentItem->m_children[index + 1];
    } else {
        // Climb to the nearest ancestor that has a next sibling.
        for (TreeViewItem* a = m_parentItem; a->m_parentItem; a = a->m_parentItem) {
            const std::vector<TreeViewItem*>& siblings = a->m_parentItem->m_children;
            const int i = a->getIndexInParent();
            if (i + 1 < static_cast<int>(siblings.size())) {
                next = siblings[i + 1];
                break;
            }
        }
    }
    if (!next) return;
    selectItem(next);
    notifySelected(next);
}

void TreeViewItem::selectPrevious() {
    if (!m_parentItem) return;
    TreeViewItem* previous = nullptr;
    const int index = getIndexInParent();
    if (index > 0) {
        previous = m_parentItem->m_children[index - 1];
        while (previous->m_expanded && !previous->m_children.empty()) previous = previous->m_children.back();
    } else if (m_parentItem != getRootItem()) {
        previous = m_parentItem;
    }
    if (!previous) return;
    selectItem(previous);
    notifySelected(previous);
}

// ---- pointer --------------------------------------------------------------------------

void TreeViewItem::onPress(ScreenFocusInfo* focus) {
    if (!pressable) return;
    m_pressPoint = getLocalHitPosition();
    ScreenFocusInfo* handled = InputDispatcher::getHandledScreenFocus();
    if (!handled) handled = focus;
    if (handled && handled->getClicksCount() == 2) setExpanded(!m_expanded, false);
}

void TreeViewItem::onRelease() {
    m_pressPoint = Vector2f(0, 0);
    selectItem(this);
    notifySelected(this);
}

void TreeViewItem::onTriangleClick() { setExpanded(!m_expanded, false); }

void TreeViewItem::cancelPress() { m_pressPoint = Vector2f(0, 0); }

// ---- drag and drop --------------------------------------------------------------------

void TreeViewItem::beginDrag(ScreenFocusInfo* focus) {
    if (!focus || (m_pressPoint.x == 0 && m_pressPoint.y == 0)) return;
    const Vector2f d = getLocalHitPosition() - m_pressPoint;
    if (d.x * d.x + d.y * d.y <= 4.0f) return;
    TreeViewItem* root = getRootItem();
    if (root == this || isRoot) return;

    // A ghost left over from an earlier drag goes before the next one comes.
    if (TreeViewItem* old = root->m_dragGhost.get())
        if (!old->isDestroyRequested()) old->destroy();

    TreeViewItem* ghost = new TreeViewItem(getName());
    root->m_dragGhost.reset(ghost);
    ghost->setOrder(100);
    ghost->setOpacity(0.5f);
    ghost->setRespondable(false);
    ghost->m_dragSource.reset(this);
    focus->startDrag(ghost);
    ghost->onDragFocusIn.connect([ghost](InputResponder*, ScreenFocusInfo* f) { ghost->onGhostDragIn(f); });
    ghost->onDragFocusKeep.connect([ghost](InputResponder*, ScreenFocusInfo* f) { ghost->onGhostDragKeep(f); });
    ghost->onDragFocusOut.connect([ghost](InputResponder*, ScreenFocusInfo* f) { ghost->onGhostDragOut(f); });
    ghost->onDragFinish.connect([ghost](InputResponder*, ScreenFocusInfo* f) { ghost->onGhostDrop(f); });
    // An aborted drag takes its ghost away too (nothing else would).
    ghost->onDragAbort.connect([ghost](InputResponder*, ScreenFocusInfo*) { ghost->onGhostDragAbort(); });
    ghost->setScrPosition(getScrPosition());
    m_pressPoint = Vector2f(0, 0);
}

TreeViewItem* TreeViewItem::validTarget(ScreenFocusInfo* focus) {
    TreeViewItem* target = dynamic_cast<TreeViewItem*>(focus ? focus->getPointedResponder() : nullptr);
    TreeViewItem* source = m_dragSource.get();
    if (!target || !source || target == source || target->isDescendantOf(source)) return nullptr;
    return target;
}

void TreeViewItem::onGhostDragIn(ScreenFocusInfo* focus) {
    if (TreeViewItem* target = dynamic_cast<TreeViewItem*>(focus->getPointedResponder())) target->setOpacity(0.5f);
}

void TreeViewItem::onGhostDragKeep(ScreenFocusInfo* focus) {
    const Vector2f move = focus->getLastMove();
    const Vector2f scale = getScrScale();
    if (scale.x != 0 && scale.y != 0)
        setPosition(getPosition() + Vector2f(move.x / scale.x, move.y / scale.y));
    if (TreeViewItem* target = validTarget(focus)) target->showDropMarker(focus->getScrPosition().y);
}

void TreeViewItem::onGhostDragOut(ScreenFocusInfo* focus) {
    if (TreeViewItem* target = dynamic_cast<TreeViewItem*>(focus->getPointedResponder())) {
        target->setOpacity(1);
        target->m_insertCursor->setVisible(false);
        target->m_addCursor->setVisible(false);
    }
}

int TreeViewItem::dropModeAt(float screenY) {
    const float top = getScrY();
    const float q = getContentHeight() * 0.25f;
    if (screenY <= top - q && !isRoot) return -1;
    if (screenY >= top + q && !isRoot) return 1;
    return 0;
}

void TreeViewItem::showDropMarker(float screenY) {
    const int mode = dropModeAt(screenY);
    if (mode == 0) {
        m_addCursor->setVisible(true);
        m_insertCursor->setVisible(false);
        return;
    }
    m_insertCursor->setY(getContentHeight() * 0.5f * static_cast<float>(mode));
    m_insertCursor->setVisible(true);
    m_addCursor->setVisible(false);
}

void TreeViewItem::onGhostDrop(ScreenFocusInfo* focus) {
    TreeViewItem* source = m_dragSource.get();
    const WatchedPtr<TreeViewItem> root(source ? source->getRootItem() : nullptr);
    // A dragged item that is gone has nothing left to drop.
    if (source) {
        if (Entity* pointed = Entity::fromResponder(focus->getPointedResponder()))
            pointed->onDrop.notify(source);
    }
    source = m_dragSource.get();
    if (TreeViewItem* target = validTarget(focus)) {
        const int mode = target->dropModeAt(focus->getScrPosition().y);
        if (TreeViewItem* parent = source->m_parentItem) parent->removeChildItem(source);
        TreeViewItem* targetParent = target->m_parentItem;
        if (mode == 0 || !targetParent) target->addChildItem(source);
        else targetParent->insertChildItem(source, target->getIndexInParent() + (mode > 0 ? 1 : 0));
        m_dragSource.reset();
    }
    if (TreeViewItem* r = root.get())
        if (r->m_dragGhost.raw() == this) r->m_dragGhost.reset();
    discardGhost();
}

void TreeViewItem::onGhostDragAbort() {
    if (TreeViewItem* source = m_dragSource.get()) {
        TreeViewItem* root = source->getRootItem();
        if (root->m_dragGhost.raw() == this) root->m_dragGhost.reset();
    }
    discardGhost();
}

void TreeViewItem::discardGhost() {
    if (!isDestroyRequested()) destroy();
}

} // namespace QeltEngine
