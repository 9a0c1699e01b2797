#pragma once
#include "foundation/Singleton.h"
#include "foundation/Vector2.h"
#include "input/InputScene.h"
#include "scene/WatchedPtr.h"

#include <exception>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct lua_State;

namespace QeltEngine {

class Effector;
class Entity;
class GraveEntity;
class RenderedObject;

// Owns the scene tree: the fixed entities root, game, gui, top and grave;
// the queues of structural changes and the pending pass that applies them;
// the frame update; hit tests from the root. It is also the scene the input
// dispatcher drives.
class EntityManager : public Singleton<EntityManager>, public InputScene {
public:
    RenderedObject* getRoot() const { return m_root; }
    Entity* getGame() const { return m_game; }
    Entity* getGui() const { return m_gui; }
    Entity* getTop() const { return m_top; }
    GraveEntity* getGrave() const { return m_grave; }
    // The game layer once init has published it (new entities go there).
    Entity* getPublishedGame() const { return m_gamePublished ? m_game : nullptr; }
    // Where a new entity goes: the published game layer; while the scene is
    // taken down at exit, the grave until its own turn comes, so what a
    // handler makes then dies with the scene (its handlers run). Null
    // otherwise.
    Entity* getParentOfNewEntities() const;

    // Once the scene has been taken down at exit (from the grave's turn on,
    // when nothing is left for a new entity to join), a script's call that
    // would make an entity or use this manager is refused: true, after an
    // Error row naming the call; the caller answers nil. Scripts still run
    // then: the scene's last handlers and, as the Lua state closes, the
    // scripts' finalizers. Without it the entity would belong to no tree,
    // and the manager would be made again halfway through the exit.
    static bool refusesAfterTeardown(const char* call);
    // The same refusal for a call that reads the scene from its root (the
    // hit test, the log of the tree): from the moment the teardown takes the
    // root down, while handlers may still make entities for the grave.
    static bool refusesWithoutRoot(const char* call);
    // The manager, made on first use; the one being destroyed while it takes
    // the scene down; null once it is gone (it is not made again).
    static EntityManager* getOrNullAfterTeardown() {
        return isDestroyed() ? peekInstance() : getInstance();
    }
    // An entity made all the same once nothing can take it (by a method of
    // an entity the grave's handlers reach) belongs to no tree: the entity's
    // constructor hands it here, with an Error row, and it is freed with its
    // handlers at the end of the teardown. The application calls the free
    // once more after the Lua state has closed, for what came after.
    static void keepEntityMadeAfterTeardown(Entity* e);
    static void freeEntitiesMadeAfterTeardown();

    void attachEntity(Entity* entity, Entity* newParent);
    // attachEntity through the manager, for code that may run once the
    // teardown has destroyed it (getInstance then refuses with its row): the
    // entity stays where it is, made after the scene was taken down, and
    // goes with what is left of it (keepEntityMadeAfterTeardown).
    static void attach(Entity* entity, Entity* newParent) {
        if (EntityManager* m = getInstance()) m->attachEntity(entity, newParent);
    }
    void requestDestroy(Entity* entity);
    void markChildsUnsorted(Entity* e);
    void markOrderListUnsorted(Entity* e);
    Entity* getQueuedParent(Entity* e) const;
    // Takes back a queued move (the entity keeps its current parent).
    void cancelQueuedMove(Entity* e) { if (e) dropQueuedMove(e); }
    // An entity made outside the tree (a render-to-texture entity, until a
    // script attaches it): if it is still outside at exit, the teardown
    // takes it down after the grave, with its handlers.
    void keepMadeDetached(Entity* e);
    // Takes back a destroy request not yet carried out: the entity leaves
    // the queue, gets its active flag back and no longer records a cause of
    // deletion. For owners that let go of a child and take it back within
    // the same frame; false when no request was pending.
    bool cancelDestroy(Entity* e);

    // Effectors.
    Entity* getPendingTarget(Effector* e) const;
    void setPendingTarget(Effector* e, Entity* target);
    void dropPendingTarget(Effector* e);
    void requestEffectorDestroy(Effector* e);
    void destroyPendingEffectorsOf(Entity* e);

    // Activity.
    void setPendingActive(Entity* e, bool active);
    // True and the value when one is queued.
    bool getPendingActive(const Entity* e, bool& active) const;
    // Queued reattachments whose new parent is e, in request order.
    std::vector<Entity*> getIncoming(const Entity* e) const;

    void forgetEntity(Entity* e);
    void forgetEffector(Effector* e);

    // Entities whose deletion has just begun (`top` the one destroyed, the
    // rest its subtree): a move queued into or out of them is refused as one
    // asked now would be, and an effector queued for one of them joins it
    // and dies with it.
    void settleDying(const std::vector<Entity*>& dying, const Entity* top);
    // True while the handlers of a deletion run (those of the pending pass's
    // destruction step, and at the teardown): every entity then stays where
    // it was before the frame's destructions.
    bool isRunningDestructions() const { return m_destructionHandlers > 0; }
    // Counts a span of such handlers.
    class DestructionHandlers {
    public:
        explicit DestructionHandlers(EntityManager* manager) : m_manager(manager) {
            if (m_manager) ++m_manager->m_destructionHandlers;
        }
        ~DestructionHandlers() {
            if (m_manager) --m_manager->m_destructionHandlers;
        }
        DestructionHandlers(const DestructionHandlers&) = delete;
        DestructionHandlers& operator=(const DestructionHandlers&) = delete;

    private:
        EntityManager* m_manager;
    };

    // Entities are deleted by the pending pass and by this manager's
    // teardown only, yet their destructors may still fire script handlers (a
    // closing window hands the modal focus on), and no error may leave a
    // destructor. Such code runs through here: an error it raises (its rows
    // are written by then) is kept, and the pending pass passes the first one
    // on once it has finished, as it does its own handlers' errors, so a
    // frame ends as for any script error; at the teardown it goes no further.
    static void runInDestructor(const std::function<void()>& code) noexcept;

    void processPending() override;
    void update(float dt) override;
    Entity* findResponderAt(const Vector2f& screenPoint, Entity* skip);
    void updateRootPosition();
    void logContent();

    // InputScene
    InputResponder* getRootResponder() override;
    InputResponder* getGameResponder() override;
    InputResponder* findResponderAt(const Vector2f& screenPoint, InputResponder* skip) override;
    void draw() override;

    // The render pass alone (transform and draw the tree), without frame
    // begin/end; for renderers' callers that frame it themselves.
    void renderTree();

    static void registerLua(lua_State* L);

protected:
    EntityManager();
    ~EntityManager() override;
    void init() override;

private:
    void reattachNow(Entity* entity, Entity* newParent);
    // At exit: the focuses let go of the subtree of `top` (the root or the
    // grave), its handlers run while it is whole, then it is freed. `top`'s
    // own handlers run `withOwn` (a script's entity, not a layer of ours).
    static void takeDown(Entity* top, bool withOwn = false);
    void dropQueuedMove(Entity* entity);
    // Queued moves taken back (their new parent died) leave each of
    // `reverted` under its attached parent again, where a move queued since
    // may hang something below itself: of each ring of parents so closed,
    // the move asked last is refused with an Error row naming both entities
    // (which leaves that entity where it was in turn, and so on).
    void refuseMovesClosingRings(std::vector<Entity*> reverted);
    // The entity whose queued move, of those on the ring of parents that the
    // chain above `e` (as queued moves leave it) runs into, was asked last;
    // null when the chain ends.
    static Entity* closingMoveAbove(Entity* e);
    void applyActivity();

    RenderedObject* m_root = nullptr;
    // The root while the teardown takes it down (m_root is null by then):
    // only compared, to judge whether a move asked meanwhile is in the tree.
    const Entity* m_rootGoing = nullptr;
    Entity* m_game = nullptr;
    Entity* m_gui = nullptr;
    Entity* m_top = nullptr;
    GraveEntity* m_grave = nullptr;
    bool m_gamePublished = false;
    // The destructor takes the scene down.
    bool m_takingDown = false;

    // Entries whose entity was dropped are null (tombstones keep request
    // order and make drops O(1)).
    std::vector<std::pair<Entity*, Entity*>> m_reattachQueue;
    std::vector<Entity*> m_resortQueue;
    std::vector<Entity*> m_destroyQueue;
    std::unordered_map<Effector*, Entity*> m_pendingEffectorTargets;
    std::vector<Effector*> m_pendingEffectorOrder; // request order of the map's entries
    std::unordered_set<Effector*> m_destroyedEffectors;
    // Effectors whose queued target died while the scene was taken down:
    // no pass attaches them any more, so the teardown frees them at its end.
    std::vector<WatchedPtr<Effector>> m_effectorsLostAtTeardown;
    // keepMadeDetached's entities; those gone or attached are dropped as
    // the list doubles.
    std::vector<WatchedPtr<Entity>> m_madeDetached;
    std::size_t m_madeDetachedSweepAt = 64;
    std::unordered_map<const Entity*, bool> m_pendingActive;
    std::exception_ptr m_keptError;
    int m_destructionHandlers = 0;
};

} // namespace QeltEngine
