#pragma once
#include "foundation/Notification.h"
#include "foundation/Rectangle.h"
#include "foundation/Vector2.h"
#include "ui/ControlEntity.h"

namespace QeltEngine {

class Rect3dEntity;
class ScrollBarEntity;
class SpriteEntity;
class TreeViewItem;

// A tree of items in a fixed rectangle: a bevelled background, a clipping
// sprite holding the hidden root item, a vertical and a horizontal scroll
// bar, arrow-key navigation and wheel scrolling. It turns the root item's
// tree-wide notifications into its own. Its origin is its centre. Built by
// engine tools only: no Lua binding.
class TreeViewEntity : public ControlEntity {
public:
    TreeViewEntity(float width, float height);
    ~TreeViewEntity() override;

    void onKey(QeltKey key, int pressCount, int character) override;
    void onScroll(float delta) override;

    // Brings the selected item close to the vertical centre.
    void scrollToSelected();

    TreeViewItem* getRootItem() const { return m_rootItem; }
    const Vector2f& getRootHome() const { return m_rootHome; }
    const Vector2f& getSize() const { return m_size; }
    ScrollBarEntity* getVerticalBar() const { return m_verticalBar; }
    ScrollBarEntity* getHorizontalBar() const { return m_horizontalBar; }
    Rect3dEntity* getBackground() const { return m_background; }

    // The user selected an item (click, arrow keys, reselection after a
    // removal).
    Notification<void(TreeViewItem*)> onSelect;
    // (item, parent item).
    Notification<void(TreeViewItem*, TreeViewItem*)> onItemAdded;
    // An item is about to leave the tree.
    Notification<void(TreeViewItem*)> onItemRemoved;
    // The root item laid out again.
    Notification<void()> onLayoutChanged;

private:
    void onRootItemRemoved(TreeViewItem* item);
    void onRootLayoutChanged();
    void updateHorizontalBar();
    void onVerticalScroll(float value);
    void onHorizontalScroll(float value);
    // The distance the root travels between the top (0) and the end (1) of
    // the vertical scroll: everything past the visible height.
    float verticalRange();
    // Whether the selected item lies more than half a view from the centre.
    void scrollIfFarFromCentre();

    Vector2f m_rootHome;
    Vector2f m_size;
    TreeViewItem* m_rootItem = nullptr;
    Rect3dEntity* m_background = nullptr;
    ScrollBarEntity* m_verticalBar = nullptr;
    ScrollBarEntity* m_horizontalBar = nullptr;
};

// A tree view of the rectangle's size, attached to `parent`, centred on the
// rectangle.
TreeViewEntity* createTreeViewEntity(const Rectanglef& rect, Entity* parent);

} // namespace QeltEngine
