#pragma once
#include "foundation/Notification.h"
#include "foundation/Rectangle.h"
#include "foundation/Vector2.h"
#include "scene/RenderedObject.h"
#include "scene/WatchedPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QeltEngine {

class ScreenFocusInfo;
class SpriteEntity;
class TextEntity;

// One node of an expandable tree: a row (an expand triangle and a text),
// and a holder under which its child items are laid out one under the
// other, indented by one level. Items keep their own parent/children links
// beside the entity tree; the hidden root item of a tree holds the tree-wide
// state (selection, the ghost of a running drag) and fires the tree-wide
// notifications. Rows can be selected, expanded and dragged to a new place.
// Engine-only: no Lua binding.
//
// A tree may be as deep as the scene it mirrors: every walk over the item
// links loops with a stack of its own on the heap, and what a walk up or
// down would find again and again (the root, the subtree's extent) is
// remembered until a link or an expansion below changes.
class TreeViewItem : public RenderedObject {
public:
    explicit TreeViewItem(const std::string& text);
    ~TreeViewItem() override;

    bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) override;
    InputResponder* leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                       InputResponder* childHit) override;
    void update(float dt) override;

    // ---- structure ------------------------------------------------------------
    void addChildItem(TreeViewItem* child);
    // Before position `index`; the count (or more) appends.
    void insertChildItem(TreeViewItem* child, int index);
    void removeChildItem(TreeViewItem* child);
    // Leaves the tree and is destroyed with its subtree; false for the root.
    bool removeFromTree();

    void setExpanded(bool expanded, bool withAncestors);
    bool isExpanded() const { return m_expanded; }

    // The topmost item: this one's own when nothing is above it.
    TreeViewItem* getRootItem();
    TreeViewItem* getParentItem() const { return m_parentItem; }
    const std::vector<TreeViewItem*>& getChildItems() const { return m_children; }
    // True when `ancestor` is a strict ancestor.
    bool isDescendantOf(const TreeViewItem* ancestor) const;
    int getIndexInParent() const;
    // The rows shown from this item down: its own, and those below it while
    // it is expanded. Kept from the last count until the structure or an
    // expansion below changes (a content resized in place is not seen).
    float getSubtreeHeight();
    float getSubtreeWidth();
    float getContentHeight();
    float getContentWidth();

    // ---- selection ----------------------------------------------------------------
    // Makes `item` (null: none) the tree's selection, without notification.
    void selectItem(TreeViewItem* item);
    void notifySelected(TreeViewItem* item);
    // Null when nothing is selected (or the selected item is gone).
    TreeViewItem* getSelectedItem();
    void selectNext();
    void selectPrevious();

    // ---- drag and drop ------------------------------------------------------------
    void showDropMarker(float screenY);
    // The ghost of the running drag (root item only); null when none.
    TreeViewItem* getDragGhost() const { return m_dragGhost.get(); }
    // On a ghost: the item being dragged, while it lives.
    TreeViewItem* getDragSource() const { return m_dragSource.get(); }

    RenderedObject* getContent() const { return m_content; }
    TextEntity* getContentText() const { return m_contentText; }
    SpriteEntity* getTriangle() const { return m_triangle; }
    SpriteEntity* getChildHolder() const { return m_childHolder; }
    SpriteEntity* getInsertCursor() const { return m_insertCursor; }
    SpriteEntity* getAddCursor() const { return m_addCursor; }
    SpriteEntity* getSelectBack() const { return m_selectBack; }
    const Rectanglef& getRowRect() const { return m_rowRect; }
    void setRowRect(const Rectanglef& rect) { m_rowRect = rect; }
    bool isLayoutDirty() const { return m_layoutDirty; }

    // Where a drop at screen height `screenY` puts the dragged item relative
    // to this one: -1 before it, +1 after it, 0 as its last child.
    int dropModeAt(float screenY);

    bool showsTriangle = true;
    bool pressable = true;
    bool isRoot = false;

    // Fired on the root item: (item, new parent item).
    Notification<void(TreeViewItem*, TreeViewItem*)> onItemAdded;
    // Fired on the root item: the item the user selected.
    Notification<void(TreeViewItem*)> onItemSelected;
    // Fired by an item after its own layout ran.
    Notification<void()> onLayoutChanged;
    // Fired on the root item before a removed item leaves its parent item.
    Notification<void(TreeViewItem*)> onItemRemoved;

private:
    void initContent(RenderedObject* content);
    void markLayoutDirty();
    // Lays out this item and every dirty item below it, parents' rows after
    // their children's subtrees are known.
    void updateLayout();
    // The one place a parent link changes: keeps the root memos honest.
    void setParentLink(TreeViewItem* parent);
    // Counts m_subtreeHeight and m_subtreeWidth, from the remembered
    // extents of the items below wherever they are still known.
    void computeExtent();

    void onPress(ScreenFocusInfo* focus);
    void onRelease();
    void onTriangleClick();
    void cancelPress();
    void beginDrag(ScreenFocusInfo* focus);

    // Ghost side of a drag.
    TreeViewItem* validTarget(ScreenFocusInfo* focus);
    void onGhostDragIn(ScreenFocusInfo* focus);
    void onGhostDragKeep(ScreenFocusInfo* focus);
    void onGhostDragOut(ScreenFocusInfo* focus);
    void onGhostDrop(ScreenFocusInfo* focus);
    void onGhostDragAbort();
    void discardGhost();

    WatchedPtr<TreeViewItem> m_dragSource;
    SpriteEntity* m_triangle = nullptr;
    RenderedObject* m_content = nullptr;
    TextEntity* m_contentText = nullptr;
    SpriteEntity* m_childHolder = nullptr;
    TreeViewItem* m_parentItem = nullptr;
    SpriteEntity* m_insertCursor = nullptr;
    SpriteEntity* m_addCursor = nullptr;
    SpriteEntity* m_selectBack = nullptr;
    // Watched: a selected item or a ghost can be destroyed by anyone.
    WatchedPtr<TreeViewItem> m_selectedItem;
    WatchedPtr<TreeViewItem> m_dragGhost;
    bool m_layoutDirty = false;
    bool m_layoutChanged = false;
    bool m_expanded = false;
    Rectanglef m_rowRect;
    Vector2f m_pressPoint;
    std::vector<TreeViewItem*> m_children;

    // The root found last, good while m_rootStamp equals s_linkEpoch. A new
    // link of an item without children moves only that item's root (its
    // own stamp is cleared); any other link change bumps the epoch. So
    // building a tree level by level never climbs more than one level.
    static inline uint64_t s_linkEpoch = 1;
    TreeViewItem* m_rootMemo = nullptr;
    uint64_t m_rootStamp = 0;
    // The extent last counted. Only a clean item whose shown items below
    // are all clean keeps it: a change below marks the layout dirty from
    // there up to the first dirty item, which keeps none, and forgets it on
    // the way.
    float m_subtreeHeight = 0;
    float m_subtreeWidth = 0;
    bool m_extentKnown = false;
};

} // namespace QeltEngine
