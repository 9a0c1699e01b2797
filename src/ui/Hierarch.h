#pragma once
#include "foundation/Singleton.h"
#include "scene/WatchedPtr.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace QeltEngine {

class ButtonEntity;
class Entity;
class SpriteEntity;
class TextEntity;
class TreeViewEntity;
class TreeViewItem;
class WindowEntity;
class WindowLayerEntity;

// The engine's debug inspector of the scene tree: a window with the entity
// tree as a snapshot taken when it opens, beside a description of the
// selected entity refreshed every frame, and two buttons that flip its
// visibility and respondability. Opened by the console command "hierarch";
// no Lua interface.
class Hierarch : public Singleton<Hierarch> {
public:
    // The console command's action: opens the inspector, an optional first
    // parameter filters by name.
    static void show(const std::vector<std::string>& params);
    static void hide();

    // The entity being described; null before any selection and once it has
    // been destroyed.
    Entity* getSelectedEntity() const { return m_selectedEntity.get(); }
    WindowLayerEntity* getLayer() const { return m_layer.get(); }
    WindowEntity* getWindow() const { return m_window.get(); }
    TreeViewEntity* getTreeView() const { return m_treeView.get(); }
    TextEntity* getDescriptionText() const { return m_descriptionText.get(); }
    ButtonEntity* getVisibleButton() const { return m_visibleButton.get(); }
    ButtonEntity* getRespondButton() const { return m_respondButton.get(); }
    // The entity an item of the tree shows, while it lives.
    Entity* getItemEntity(const TreeViewItem* item) const;

protected:
    Hierarch() = default;
    ~Hierarch() override = default;
    void init() override;

private:
    // The layer and everything in it, made when they are missing (the first
    // use; the scene they were built in is gone).
    bool ensureBuilt();
    void build();
    // Adds the item of `entity` under `parentItem`, and the items of its
    // whole subtree under it (all but the inspector's own tree view's).
    void addEntityItem(Entity* entity, TreeViewItem* parentItem, const std::string& filter, Entity* toSelect);
    void onItemSelected(TreeViewItem* item);
    void toggleVisible();
    void toggleRespondable();
    void describeSelected();

    // The inspector's own parts, under "top": no script can destroy them or
    // their parents (Entity::setEnginePart), so they go only with the scene.
    WatchedPtr<WindowLayerEntity> m_layer;
    WatchedPtr<WindowEntity> m_window;
    WatchedPtr<TreeViewEntity> m_treeView;
    WatchedPtr<TextEntity> m_descriptionText;
    WatchedPtr<SpriteEntity> m_descriptionBackground;
    WatchedPtr<ButtonEntity> m_visibleButton;
    WatchedPtr<ButtonEntity> m_respondButton;
    // Set while show builds the tree: a handler it fires that opens the
    // inspector again does nothing.
    bool m_showing = false;
    // Watched, like each item's entity below: the scene may destroy any of
    // them while the inspector is open, and a dead one is never touched.
    WatchedPtr<Entity> m_selectedEntity;
    std::unordered_map<const TreeViewItem*, WatchedPtr<Entity>> m_itemEntities;
};

} // namespace QeltEngine
