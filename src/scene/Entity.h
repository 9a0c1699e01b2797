#pragma once
#include "foundation/Notification.h"
#include "foundation/NotifiedChange.h"
#include "foundation/Vector2.h"
#include "scene/OrderForest.h"
#include "scene/QeltKind.h"
#include "input/InputResponder.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class Effector;
class EntityManager;
struct LogRowContext;
class Matrix44;
class ScriptFunctionRef;

// What an entity's children are given by the screen-transform walk.
struct ChildTransform {
    const Matrix44* world = nullptr;
    float opacity = 1.0f;
    bool changed = false;
};

// Which of its order list an entity's draw goes on to.
enum class DrawChilds { None, All, Foreign };

// What an entity keeps between entering and leaving the draw walk (its
// scissor box, mask and colour to restore); the walk's own stack holds it.
struct DrawState {
    bool entered = false;
    bool scissor = false;
    bool masked = false;
    bool opaque = false;
    bool ownPart = false;
    float savedAlpha = 1.0f;
    Vector2f clipA, clipB;
};

// The node of the scene tree. A parent owns its children and its effectors.
// While the tree is live, every structural change is a request that the
// entity manager applies in its pending pass, so the lists walked by the
// frame update, drawing and hit testing never change under those walks.
// Those walks keep their own stack on the heap (a class takes part through
// the enter/leave hooks), so a chain of any depth is updated, drawn, hit
// tested and logged without one machine-stack frame per level.
class Entity : public InputResponder {
public:
    Entity();
    ~Entity() override;

    Entity* asEntity() override { return this; }
    // Its deletion has begun (see beginDeletion): its handlers run, and it
    // goes at the end of this pending pass, whatever they do.
    bool isDying() const override { return m_dying; }
    bool isDestroyAsked() const override { return m_destroyRequested || m_dying; }
    // The entity a responder is: null for null and for a responder that is no
    // entity (only entities answer asEntity).
    static Entity* fromResponder(InputResponder* responder) {
        return responder ? static_cast<Entity*>(responder->asEntity()) : nullptr;
    }

    // ---- virtual operations -------------------------------------------
    // The hit test of this subtree (classes take part through the
    // enter/leave hooks below).
    InputResponder* findResponder(const Vector2f& point, ResponderQuery& query) final;
    void logContent(int depth);
    virtual void onParentChanged() {}
    // The entity's deletion has begun (its own onDestroy handlers have run,
    // its children's come next; nothing of it is freed yet): what a class
    // tells scripts of its going belongs here, not in its destructor.
    virtual void onDeletionBegun() {}
    // Draws this subtree: enterDraw, the order list it asks for, leaveDraw.
    void draw();
    // The order list only (what a mask or a 3D mesh draws under itself).
    void drawChilds();
    void drawForeignChilds();
    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return m_visible; }
    virtual void show();
    virtual void hide();
    // Composes world matrices and screen opacities down this subtree.
    void updateScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged);
    // Queued for the pending pass; this entity and its subtree are notified
    // at once, whatever the flag was. From inside a handler, the activity
    // being notified is not notified again.
    virtual void setActive(bool active);
    virtual bool isOfKind(int kind) const { return kind == QELT_KIND_ENTITY; }
    virtual void update(float dt) { (void)dt; }
    virtual void setChanged(bool changed) { (void)changed; }
    virtual bool isChanged() const { return false; }
    virtual Vector2f parentToLocal(const Vector2f& point) const { return point; }

    // ---- tree ------------------------------------------------------------
    void attachTo(Entity* newParent);
    // The pending parent when a move is queued, else the parent.
    Entity* getParent() const { return m_pendingParent ? m_pendingParent : m_parent; }
    // The applied parent only.
    Entity* getAttachedParent() const { return m_parent; }
    Entity* getPendingParent() const { return m_pendingParent; }
    bool hasParent(const Entity* e) const;
    bool hasDescendant(const Entity* e) const;
    const std::vector<Entity*>& getChilds() const;
    const std::vector<Entity*>& getOrderList() const;
    Entity* getEntityNamed(const std::string& name);
    void addChild(Entity* child);
    void removeChild(Entity* child);

    // ---- order -----------------------------------------------------------
    void setOrder(float order);
    float getOrder() const { return m_order; }
    void setMaxOrder();
    void setMinOrder();
    void setOrderParent(Entity* e);
    Entity* getOrderParent() const { return m_orderParent; }
    // The entries with an order parent in the order lists of this entity and
    // of every entity below it (child links), counted by a walk of the
    // subtree (for tools and checks).
    int getOrderedDescendantCount() const;
    // Whether that count is above 0: drawing and hit testing skip a subtree
    // where it is not. Kept exact by every change of a list or of a parent
    // link, at a cost that does not grow with the depth of the tree.
    bool hasOrderedDescendants() const { return m_orderWeight + m_orderedChilds > 0; }
    // Sorting, run by the pending pass for flagged lists.
    void sortLists();

    // ---- activity and visibility ---------------------------------------
    bool isActive() const;
    // The stored flag, without the pending value.
    bool isActiveFlag() const { return m_active; }
    void setActiveFlag(bool active) { m_active = active; }
    bool isGlobalActive() const;
    bool isGlobalVisible() const;
    // Tells the subtree of `active`; stops once `superseded` turns true (a
    // handler set the other value, and told the whole subtree of it). Both
    // walks go on past a failing handler and throw its error at their end.
    void notifySubtreeActivity(bool active, const bool& superseded);
    void notifySubtreeVisibility(bool visible);

    // ---- destruction and effectors --------------------------------------
    void destroy();
    void destroyChilds();
    // The same, as a script calls them: on an entity being destroyed they do
    // nothing and write an Error row naming it (the engine's own calls, an
    // owner letting go of its parts, stay silent).
    void destroyFromScript();
    void destroyChildsFromScript();
    void destroyEffectors();
    bool isDestroyRequested() const { return m_destroyRequested; }
    void addEffector(Effector* e);
    void removeEffector(Effector* e);
    const std::vector<Effector*>& getEffectors() const { return m_effectors; }
    // Unlocking one of the engine's own parts is refused with an Error row.
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }
    // A part the engine keeps for itself (a fixed layer, the grave, the mouse
    // cursor, what a control or an engine tool builds for its own use): it
    // is locked, and neither a script nor a control that takes entities over
    // can unlock it, so it is destroyed only with its parent; a destroy
    // request is refused with an Error row. Its owner releases it before it
    // takes it down itself.
    void setEnginePart() {
        m_enginePart = true;
        m_locked = true;
    }
    void releaseEnginePart() {
        m_enginePart = false;
        m_locked = false;
    }
    bool isEnginePart() const { return m_enginePart; }

    // ---- frame -----------------------------------------------------------
    void updateTree(float dt);
    Vector2f screenToLocal(const Vector2f& point) const;

    // The Lua value of `properties` (null: nil).
    ScriptFunctionRef* getProperties() const { return m_properties.get(); }
    void setProperties(std::shared_ptr<ScriptFunctionRef> value);

    static void registerLua(lua_State* L);

    // An untyped tag for engine tools (the hierarchy inspector's tree items
    // record the entity they show); never owned, never read by the entity.
    void* userData = nullptr;

    Notification<void(Entity*, float)> onUpdate{"onUpdate"};
    Notification<void(Entity*)> onDestroy{"onDestroy"};
    Notification<void(Entity*)> onDrop{"onDrop"};
    Notification<void(bool)> onChangeActivity{"onChangeActivity"};
    Notification<void(bool)> onChangeVisibility{"onChangeVisibility"};

protected:
    // ---- the tree walks' per-entity hooks --------------------------------
    // Screen transform: true to go on to the children with `child`; leave
    // runs after them (also when enter declined them).
    virtual bool enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                                      ChildTransform& child);
    virtual void leaveScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged) {
        (void)parentWorld;
        (void)parentScrOpacity;
        (void)parentChanged;
    }
    // Draw: what to draw of the order list; leave runs after it.
    virtual DrawChilds enterDraw(DrawState& state);
    virtual void leaveDraw(DrawState& state) { (void)state; }
    // Whether a walk of the order list draws anything now.
    virtual bool drawsChilds() const { return true; }
    // Hit test: true to ask the order list (last first); otherwise `answer`
    // is the result. Leave turns the children's hit into this entity's.
    virtual bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer);
    virtual InputResponder* leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                               InputResponder* childHit) {
        (void)point;
        (void)query;
        return childHit;
    }

    // The class-specific parts of a logContent row, after the order and the
    // activity and responder markers. `context` holds what the rows above
    // left; what the rows below need of this entity is added to it.
    virtual void appendLogDetails(std::string& row, LogRowContext& context) const {
        (void)row;
        (void)context;
    }

    // Every write of m_visible goes through here, so the answers kept by
    // climbs up the chain (isGlobalVisible) hear of it.
    void storeVisible(bool visible) {
        if (visible != m_visible) noteChainChange();
        m_visible = visible;
    }
    bool m_visible = true;

private:
    friend class EntityManager;
    friend class RenderedObject;
    friend struct TreeMembership;

    void joinOrderList(Entity* owner);
    // Whether e is drawn by this entity's order walk (e itself included).
    bool orderWalkReaches(const Entity* e) const;
    void leaveOrderList();
    // Adds `delta` to the entries standing in `owner`'s list by their order
    // parent, and carries a change of its hasOrderedDescendants up.
    static void addOrderWeight(Entity* owner, int delta);
    // Carries a change of x's hasOrderedDescendants (it was `before`) up the
    // child links, as far as an entity whose own answer does not change (a
    // subtree taken out of its parent keeps its own).
    static void carryOrderedChange(Entity* x, bool before);
    void markChildsUnsorted();
    void markOrderListUnsorted();
    void compactChilds() const;
    void compactOrderList() const;
    void recordDeletionCause();
    // Begins the deletion of this entity's subtree: every entity in it that
    // has not begun already is marked dying, then, parents first, each of
    // those hears onDestroy (this entity's own only when `withOwn`) and its
    // onDeletionBegun runs. Every entity keeps its children in place while
    // the handlers run, so they read the subtree as it stood, and none can
    // move anything into or out of it; in the pending pass (`withOwn`), what
    // earlier handlers queued for the subtree is settled first
    // (EntityManager::settleDying). Every handler runs; the first error one
    // of them raised is returned.
    std::exception_ptr beginDeletion(bool withOwn);
    // Once every handler of the deletion has run: the children of every
    // entity of the subtree leave their lists for m_dyingChilds, to be
    // deleted with their parents.
    void detachDying();
    // This entity's row of logContent, given what the rows above left.
    std::string logRow(int depth, LogRowContext& context);
    static void drawWalk(Entity* start, DrawChilds startChilds, bool enterStart);

    bool m_active = true;
    NotifiedChange<bool> m_activityChange;
    Entity* m_parent = nullptr;
    // Whether the entity hangs under the scene root, remembered for the tree
    // shape of s_treeEpoch (bumped at every change of a parent link), so
    // attaching along a deep chain does not walk the chain every time.
    static inline uint64_t s_treeEpoch = 1;
    mutable uint64_t m_treeStamp = 0;
    mutable bool m_inTreeMemo = false;
    Entity* m_pendingParent = nullptr;
    void setPendingParent(Entity* parent) {
        if (parent != m_pendingParent) noteChainChange();
        m_pendingParent = parent;
    }
    // isGlobalVisible's answer and screenToLocal's last point and result,
    // as of the chain epoch stamped.
    mutable uint64_t m_visibleStamp = 0;
    mutable bool m_globalVisibleMemo = false;
    mutable uint64_t m_localStamp = 0;
    mutable Vector2f m_localFrom, m_localAt;
    // What the screen-scale climb of rendered objects keeps at every entity
    // it passes, plain ones too: the screen scale of the nearest rendered
    // object at or above it (`rendered` false: there is none), as of the
    // chain epoch stamped.
    struct ScrScaleMemo {
        uint64_t stamp = 0;
        Vector2f scale;
        bool rendered = false;
    };
    mutable ScrScaleMemo m_scrScaleMemo;
    Entity* m_orderParent = nullptr;
    float m_order = 0.0f;
    // Removal leaves a null slot (so destroying many children of one parent
    // stays linear); every reader compacts first.
    mutable std::vector<Entity*> m_childs;
    mutable std::vector<Entity*> m_orderList;
    mutable int m_childHoles = 0;
    mutable int m_orderHoles = 0;
    // The entries of this entity's order list that stand there by their
    // order parent, and the children whose hasOrderedDescendants is true.
    int m_orderWeight = 0;
    int m_orderedChilds = 0;
    bool m_childsUnsorted = false;
    bool m_orderListUnsorted = false;
    bool m_destroyRequested = false;
    // The deletion has begun (see beginDeletion): the entity is neither
    // moved nor given children, and destroy() on it does nothing.
    bool m_dying = false;
    // The children taken out of the child list once the deletion's handlers
    // have run; deleted with this entity.
    std::vector<Entity*> m_dyingChilds;
    // The active flag a destroy request cleared, for a request taken back.
    bool m_activeBeforeDestroy = false;
    bool m_locked = false;
    bool m_enginePart = false;
    std::vector<Effector*> m_effectors;
    std::shared_ptr<ScriptFunctionRef> m_properties;

    // Bookkeeping that keeps membership tests and removals O(1).
    mutable int m_childIndex = -1;       // slot in the parent's childs
    mutable int m_orderIndex = -1;       // slot in m_orderListOwner's order list
    Entity* m_orderListOwner = nullptr;  // whose order list holds this entity
    mutable OrderForestNode m_orderNode; // below m_orderListOwner's node
    int m_orderContribution = 0;         // 1 when it stands in its order parent's list
    bool m_inParentChilds = false;
    int m_reattachSlot = -1;             // entry in the manager's reattach queue
    int m_incomingSlot = -1;             // entry in the pending parent's incoming list
    std::vector<Entity*> m_incoming;     // entities queued to move under this one
    int m_resortSlot = -1;
    int m_destroySlot = -1;
    int m_pendingEffectorCount = 0;      // queued effector attachments aimed here
};

} // namespace QeltEngine
