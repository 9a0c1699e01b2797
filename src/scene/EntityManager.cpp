#include "scene/EntityManager.h"

#include "script/ScriptHandler.h"

#include "platform/window/WindowView.h"
#include "foundation/HostSettings.h"
#include "foundation/LuaCheckData.h"
#include "foundation/Log.h"
#include "foundation/PassErrors.h"
#include "render/RenderSystem.h"
#include "scene/Effector.h"
#include "scene/Entity.h"
#include "scene/GraveEntity.h"
#include "scene/RenderedObject.h"
#include "scene/WatchedPtr.h"
#include "script/ScriptHandler.h"
#include "script/ScriptManager.h"
#include "input/InputDispatcher.h"
#include "input/ScreenFocusInfo.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace QeltEngine {

// The walk stops at the first entity whose answer is still valid for this
// tree shape; every entity passed gets the answer.
struct TreeMembership {
    static bool isInTree(const Entity* e, const Entity* root);
};

bool TreeMembership::isInTree(const Entity* e, const Entity* root) {
    static std::vector<const Entity*> path;
    path.clear();
    bool result = false;
    for (; e; e = e->m_parent) {
        if (e == root) {
            result = true;
            break;
        }
        if (e->m_treeStamp == Entity::s_treeEpoch) {
            result = e->m_inTreeMemo;
            break;
        }
        path.push_back(e);
    }
    for (const Entity* p : path) {
        p->m_treeStamp = Entity::s_treeEpoch;
        p->m_inTreeMemo = result;
    }
    return result;
}

namespace {

// Counts the changes to the queued moves (asked, taken back): the pending
// pass learns from it whether a move's handlers changed any. Main thread only.
unsigned s_queueEdits = 0;

// True when e is the root or lies below it (parent pointers).
bool isInTree(const Entity* e, const Entity* root) { return TreeMembership::isInTree(e, root); }

// The refusals of a move that would take a dying entity out of its subtree,
// or put one into a dying subtree: asked while it dies, or queued before.
void refuseMovingDying(const Entity* entity) {
    Log::writeError("Trying to reattach entity %s, which is being destroyed.",
                    entity->getNamesChain(false).c_str());
}

void refuseDyingParent(const Entity* entity, const Entity* newParent) {
    Log::writeError("Trying to attach entity %s to entity %s, which is being destroyed.",
                    entity->getNamesChain(false).c_str(), newParent->getNamesChain(false).c_str());
}

} // namespace

EntityManager::EntityManager() = default;

void EntityManager::init() {
    m_root = new RenderedObject();
    m_root->setName("root");
    m_game = new Entity();
    m_game->setName("game");
    attachEntity(m_game, m_root);
    m_gui = new Entity();
    m_gui->setName("gui");
    attachEntity(m_gui, m_root);
    m_top = new Entity();
    m_top->setName("top");
    attachEntity(m_top, m_root);
    m_grave = new GraveEntity();
    m_grave->setName("grave");
    m_grave->setActiveFlag(false);
    processPending();
    m_gamePublished = true;
    m_root->setEnginePart();
    m_game->setEnginePart();
    m_gui->setEnginePart();
    m_top->setEnginePart();
    m_grave->setEnginePart();
}

EntityManager::~EntityManager() {
    m_takingDown = true;
    if (InputDispatcher::getActiveScene() == this) InputDispatcher::setScene(nullptr);
    try {
        processPending();
    } catch (...) {
        // Logged by the script layer; shutdown goes on.
    }
    // The layers become plain entities. The root and the grave stay locked
    // until they are freed: each is deleted whole, as the top of its own
    // subtree, so a handler that runs before its deletion begins (a focus
    // letting go of what it drags) must not hang it below another entity,
    // whose child list would keep it once freed, nor one into the other.
    m_game->releaseEnginePart();
    m_gui->releaseEnginePart();
    m_top->releaseEnginePart();
    m_game = m_gui = m_top = nullptr;
    m_gamePublished = false;
    // The root leaves the manager before it is taken down: the handlers that
    // run meanwhile (the focuses', the subtree's and those its destructors
    // fire) find no root to hit-test, draw or log, as once it is gone. A
    // move they ask is still judged against it, as one in the tree is.
    RenderedObject* root = m_root;
    m_rootGoing = root;
    m_root = nullptr;
    takeDown(root);
    m_rootGoing = nullptr;
    // Then what a script put on the grave, and what the handlers above made
    // (it went there), the same way.
    takeDown(m_grave);
    m_grave = nullptr;
    // Then what was made outside the tree and never put in it. A handler of
    // one may attach or destroy another: each is looked at as its turn comes.
    std::vector<WatchedPtr<Entity>> detached;
    detached.swap(m_madeDetached);
    for (const WatchedPtr<Entity>& e : detached) {
        Entity* entity = e.get();
        if (entity && !entity->getParent() && !entity->m_dying) takeDown(entity, true);
    }
    // What the grave's handlers made belongs to nothing; it goes now, with
    // its handlers.
    freeEntitiesMadeAfterTeardown();
    // Effectors made or queued while the scene was taken down wait for a
    // pending pass that never comes: they go now, unless an entity still
    // holds one. Their queued targets may be freed already, so the queue is
    // emptied before the first is deleted (its destructor then finds
    // nothing to drop).
    std::vector<WatchedPtr<Effector>> left;
    left.swap(m_effectorsLostAtTeardown);
    for (const auto& entry : m_pendingEffectorTargets) left.emplace_back(entry.first);
    m_pendingEffectorTargets.clear();
    m_pendingEffectorOrder.clear();
    for (const WatchedPtr<Effector>& watched : left) {
        Effector* e = watched.get();
        if (!e || e->getAttachedTarget()) continue;
        m_destroyedEffectors.erase(e);
        delete e;
    }
    Log::writeInfo("EntityManager destroyed.");
}

void EntityManager::takeDown(Entity* top, bool withOwn) {
    // Letting go of the pointed entities fires their focus handlers; every
    // one of them runs.
    runInDestructor([top] {
        ScriptHandlerErrors errors;
        if (InputDispatcher* input = InputDispatcher::peekInstance()) input->releaseResponder(top);
        if (errors.first()) std::rethrow_exception(errors.first());
    });
    // The subtree's handlers run while all of it is whole. Their errors, and
    // those of handlers the destructors fire, have their rows and go no
    // further: the shutdown goes on.
    runInDestructor([top, withOwn] {
        if (std::exception_ptr error = top->beginDeletion(withOwn)) std::rethrow_exception(error);
    });
    // No focus keeps anything of it once it is freed.
    if (InputDispatcher* input = InputDispatcher::peekInstance()) input->dropResponder(top);
    top->detachDying();
    delete top;
}

void EntityManager::keepMadeDetached(Entity* e) {
    if (!e) return;
    if (m_madeDetached.size() >= m_madeDetachedSweepAt) {
        m_madeDetached.erase(std::remove_if(m_madeDetached.begin(), m_madeDetached.end(),
                                            [](const WatchedPtr<Entity>& kept) {
                                                const Entity* entity = kept.get();
                                                return !entity || entity->getParent();
                                            }),
                             m_madeDetached.end());
        m_madeDetachedSweepAt = std::max<std::size_t>(64, 2 * m_madeDetached.size());
    }
    m_madeDetached.emplace_back(e);
}

Entity* EntityManager::getParentOfNewEntities() const {
    if (m_gamePublished) return m_game;
    if (m_takingDown && m_grave && !m_grave->m_dying) return m_grave;
    return nullptr;
}

bool EntityManager::refusesAfterTeardown(const char* call) {
    if (!isDestroyed()) return false;
    const EntityManager* m = peekInstance();
    if (m && m->getParentOfNewEntities()) return false;
    Log::writeError("%s: refused, the scene has been taken down at exit.", call);
    return true;
}

bool EntityManager::refusesWithoutRoot(const char* call) {
    if (!isDestroyed()) return false;
    const EntityManager* m = peekInstance();
    if (m && m->m_root) return false;
    Log::writeError("%s: refused, the scene has been taken down at exit.", call);
    return true;
}

namespace {
// Never freed itself: entities may be made while the process ends.
std::vector<WatchedPtr<Entity>>& entitiesMadeAfterTeardown() {
    static auto* list = new std::vector<WatchedPtr<Entity>>();
    return *list;
}
} // namespace

void EntityManager::keepEntityMadeAfterTeardown(Entity* e) {
    Log::writeError("An entity was made after the scene was taken down at exit: it belongs to no tree and is "
                    "freed with what is left of the scene.");
    entitiesMadeAfterTeardown().emplace_back(e);
}

void EntityManager::freeEntitiesMadeAfterTeardown() {
    // Their handlers may make more: a few rounds, the rest goes with the
    // next call.
    for (int round = 0; round < 4 && !entitiesMadeAfterTeardown().empty(); ++round) {
        std::vector<WatchedPtr<Entity>> kept;
        kept.swap(entitiesMadeAfterTeardown());
        for (const WatchedPtr<Entity>& e : kept) {
            Entity* entity = e.get();
            // A parent frees its children.
            if (!entity || entity->getParent()) continue;
            // A handler may have started a drag on it.
            if (InputDispatcher* input = InputDispatcher::peekInstance()) input->dropResponder(entity);
            delete entity;
        }
    }
}

// ---- structure ---------------------------------------------------------------

void EntityManager::attachEntity(Entity* entity, Entity* newParent) {
    if (!entity) return;
    ++s_queueEdits;
    if (entity->m_locked) {
        Log::writeWarning("Trying to reattach locked entity %s.", entity->getNamesChain(false).c_str());
        return;
    }
    if (!newParent) {
        Log::writeWarning("Trying to attach entity %s to no parent.", entity->getNamesChain(false).c_str());
        return;
    }
    // A dying entity is deleted with its subtree whatever its handlers do:
    // moved out, or given a child, it would leave a freed entity behind.
    if (entity->m_dying) {
        refuseMovingDying(entity);
        return;
    }
    if (newParent->m_dying) {
        refuseDyingParent(entity, newParent);
        return;
    }
    // A move under itself would make the tree a loop. An entity without
    // children (or moves queued into it) can only be its own ancestor, so the
    // walk up is needed only for the others.
    const bool leaf = entity->getChilds().empty() && entity->m_incoming.empty();
    if (leaf && newParent == entity) {
        Log::writeWarning("Trying to attach entity %s below itself.", entity->getNamesChain(false).c_str());
        return;
    }
    for (const Entity* p = leaf ? nullptr : newParent; p; p = p->getParent()) {
        if (p == entity) {
            Log::writeWarning("Trying to attach entity %s below itself.", entity->getNamesChain(false).c_str());
            return;
        }
    }
    if (entity->m_pendingParent) dropQueuedMove(entity);

    const Entity* oldParent = entity->m_parent;
    const Entity* root = m_root ? m_root : m_rootGoing;
    // A new parent still attached below the entity (a move queued out of
    // its subtree has not been applied yet) waits for the pass too: hung
    // there now, the entity would close a ring of attached parents.
    bool queue = (oldParent && isInTree(oldParent, root)) ||
                 (newParent->m_parent && isInTree(newParent->m_parent, root)) ||
                 (!leaf && entity->hasDescendant(newParent));
    if (!queue) {
        const bool parentInTree = newParent == root || isInTree(newParent, root);
        reattachNow(entity, newParent);
        // The one link that changed is known: the entity shares its new
        // parent's answer, so the next attach below it needs no walk.
        entity->m_treeStamp = Entity::s_treeEpoch;
        entity->m_inTreeMemo = parentInTree;
        return;
    }
    entity->m_reattachSlot = static_cast<int>(m_reattachQueue.size());
    m_reattachQueue.emplace_back(entity, newParent);
    entity->setPendingParent(newParent);
    entity->m_incomingSlot = static_cast<int>(newParent->m_incoming.size());
    newParent->m_incoming.push_back(entity);
}

void EntityManager::dropQueuedMove(Entity* entity) {
    ++s_queueEdits;
    if (entity->m_reattachSlot >= 0 && entity->m_reattachSlot < static_cast<int>(m_reattachQueue.size()) &&
        m_reattachQueue[entity->m_reattachSlot].first == entity)
        m_reattachQueue[entity->m_reattachSlot].first = nullptr;
    entity->m_reattachSlot = -1;
    Entity* pending = entity->m_pendingParent;
    if (pending && entity->m_incomingSlot >= 0 &&
        entity->m_incomingSlot < static_cast<int>(pending->m_incoming.size()) &&
        pending->m_incoming[entity->m_incomingSlot] == entity)
        pending->m_incoming[entity->m_incomingSlot] = nullptr;
    entity->m_incomingSlot = -1;
    entity->setPendingParent(nullptr);
}

void EntityManager::reattachNow(Entity* entity, Entity* newParent) {
    Entity* oldParent = entity->m_parent;
    if (oldParent) oldParent->removeChild(entity);
    newParent->addChild(entity);
    // Every focus is switched, also after one whose handler failed: a focus
    // left pointing as before the move would count its pointer on the old
    // parent's chain for good.
    std::exception_ptr error;
    if (oldParent != newParent) {
        if (InputDispatcher* input = InputDispatcher::peekInstance()) {
            for (int i = 0; i < input->getScreenFocusesCount(); ++i) {
                ScreenFocusInfo* focus = input->getScreenFocusAt(i);
                if (!focus) continue;
                try {
                    focus->switchAscendantFocus(entity, oldParent, newParent);
                } catch (...) {
                    if (!error) error = std::current_exception();
                }
            }
        }
    }
    // A handler that asked for another move of the entity has the last word.
    if (entity->m_reattachSlot < 0 && entity->m_pendingParent == newParent) entity->setPendingParent(nullptr);
    entity->onParentChanged();
    if (error) std::rethrow_exception(error);
}

Entity* EntityManager::getQueuedParent(Entity* e) const {
    if (e && e->m_reattachSlot >= 0) return m_reattachQueue[e->m_reattachSlot].second;
    return nullptr;
}

std::vector<Entity*> EntityManager::getIncoming(const Entity* e) const {
    std::vector<Entity*> result;
    for (Entity* x : e->m_incoming)
        if (x && x->m_pendingParent == e && x->m_reattachSlot >= 0) result.push_back(x);
    return result;
}

void EntityManager::requestDestroy(Entity* entity) {
    // A dying entity's deletion is under way already.
    if (!entity || entity->m_dying) return;
    if (entity->m_locked) {
        if (entity->m_enginePart)
            Log::writeError("Trying to destroy locked entity %s: the engine keeps it for itself.",
                            entity->getNamesChain(false).c_str());
        else
            Log::writeWarning("Trying to destroy locked entity %s.", entity->getNamesChain(false).c_str());
        return;
    }
    if (entity->m_destroyRequested) return;
    entity->m_activeBeforeDestroy = entity->m_active;
    entity->m_active = false;
    // The record is the handles' and goes with the last of them, which the
    // collector may take at any Lua allocation: it is held while the cause is
    // written into it.
    if (const RefPtr<LuaCheckData> data = entity->getLuaCheckData()) {
        LogBatch batch;
        ScriptManager* scripts = ScriptManager::peekInstance();
        // The innermost levels only: a destroy costs the same from any depth
        // (a recursive fill destroys a tile from each level it reaches).
        bool fromScript = scripts && scripts->printCallStack(ScriptManager::CallStackExtent::Innermost);
        if (!fromScript)
            Log::writeInfo("Entity %s [%llu] destroy automatically requested.",
                           entity->getNamesChain(false).c_str(),
                           static_cast<unsigned long long>(entity->getObjectId()));
        data->deletionCause = batch.takeText();
    }
    entity->m_destroySlot = static_cast<int>(m_destroyQueue.size());
    m_destroyQueue.push_back(entity);
    entity->m_destroyRequested = true;
}

bool EntityManager::cancelDestroy(Entity* entity) {
    if (!entity || !entity->m_destroyRequested || entity->m_dying) return false;
    const int slot = entity->m_destroySlot;
    if (slot < 0 || slot >= static_cast<int>(m_destroyQueue.size()) || m_destroyQueue[slot] != entity)
        return false; // already being carried out
    m_destroyQueue[slot] = nullptr;
    entity->m_destroySlot = -1;
    entity->m_destroyRequested = false;
    entity->m_active = entity->m_activeBeforeDestroy;
    if (LuaCheckData* data = entity->getLuaCheckData()) data->deletionCause.clear();
    return true;
}

void EntityManager::markChildsUnsorted(Entity* e) {
    e->m_resortSlot = static_cast<int>(m_resortQueue.size());
    m_resortQueue.push_back(e);
}

void EntityManager::markOrderListUnsorted(Entity* e) { markChildsUnsorted(e); }

// ---- effectors ------------------------------------------------------------------

Entity* EntityManager::getPendingTarget(Effector* e) const {
    auto it = m_pendingEffectorTargets.find(e);
    return it == m_pendingEffectorTargets.end() ? nullptr : it->second;
}

void EntityManager::setPendingTarget(Effector* e, Entity* target) {
    auto it = m_pendingEffectorTargets.find(e);
    if (it != m_pendingEffectorTargets.end()) {
        if (it->second == target) return;
        --it->second->m_pendingEffectorCount;
        it->second = target;
    } else {
        m_pendingEffectorTargets.emplace(e, target);
        m_pendingEffectorOrder.push_back(e);
    }
    ++target->m_pendingEffectorCount;
}

void EntityManager::dropPendingTarget(Effector* e) {
    auto it = m_pendingEffectorTargets.find(e);
    if (it == m_pendingEffectorTargets.end()) return;
    --it->second->m_pendingEffectorCount;
    m_pendingEffectorTargets.erase(it);
}

void EntityManager::requestEffectorDestroy(Effector* e) { m_destroyedEffectors.insert(e); }

void EntityManager::destroyPendingEffectorsOf(Entity* e) {
    if (e->m_pendingEffectorCount <= 0) return;
    for (auto& entry : m_pendingEffectorTargets)
        if (entry.second == e && !entry.first->isDestroyed()) entry.first->destroy();
}

// ---- activity ----------------------------------------------------------------------

void EntityManager::setPendingActive(Entity* e, bool active) { m_pendingActive[e] = active; }

bool EntityManager::getPendingActive(const Entity* e, bool& active) const {
    if (m_pendingActive.empty()) return false;
    auto it = m_pendingActive.find(e);
    if (it == m_pendingActive.end()) return false;
    active = it->second;
    return true;
}

void EntityManager::applyActivity() {
    if (m_pendingActive.empty()) return;
    std::unordered_map<const Entity*, bool> pending;
    pending.swap(m_pendingActive);
    for (auto& entry : pending) const_cast<Entity*>(entry.first)->m_active = entry.second;
}

// ---- forgetting ---------------------------------------------------------------------

void EntityManager::forgetEntity(Entity* e) {
    if (e->m_pendingEffectorCount > 0) {
        for (auto it = m_pendingEffectorTargets.begin(); it != m_pendingEffectorTargets.end();) {
            if (it->second == e) {
                Effector* effector = it->first;
                it = m_pendingEffectorTargets.erase(it);
                if (m_takingDown) m_effectorsLostAtTeardown.emplace_back(effector);
                effector->onPendingTargetLost(e);
            } else {
                ++it;
            }
        }
        e->m_pendingEffectorCount = 0;
    }
    if (e->m_pendingParent) dropQueuedMove(e);
    ++s_queueEdits;
    // Moves aimed at e are dropped; the moving entities keep their current
    // parent and no longer name e as their pending parent.
    std::vector<Entity*> reverted;
    // What e had taken over (locked to it) goes with it, unlocked for that.
    std::vector<WatchedPtr<Entity>> takenOver;
    for (Entity* x : e->m_incoming) {
        if (!x || x->m_pendingParent != e) continue;
        if (x->m_reattachSlot >= 0 && x->m_reattachSlot < static_cast<int>(m_reattachQueue.size()) &&
            m_reattachQueue[x->m_reattachSlot].first == x)
            m_reattachQueue[x->m_reattachSlot].first = nullptr;
        x->m_reattachSlot = -1;
        x->m_incomingSlot = -1;
        x->setPendingParent(nullptr);
        reverted.push_back(x);
        if (x->m_locked && !x->m_enginePart) {
            x->setLocked(false);
            takenOver.emplace_back(x);
        }
    }
    e->m_incoming.clear();
    // A new entity on its way into e has no parent to stay with: it goes
    // where new entities go (the game layer; the grave while the scene is
    // taken down at exit), or, once even the grave is going, with what is
    // left of the scene. Left alone it would belong to nothing and never be
    // freed: so it was for one an exit's last pass made.
    std::vector<WatchedPtr<Entity>> homeless;
    for (Entity* x : reverted)
        if (!x->m_parent && !x->m_dying) homeless.emplace_back(x);
    if (!reverted.empty()) refuseMovesClosingRings(std::move(reverted));
    for (const WatchedPtr<Entity>& watched : homeless) {
        if (!getParentOfNewEntities()) {
            if (isDestroyed() && watched.get()) entitiesMadeAfterTeardown().emplace_back(watched);
            continue;
        }
        // An attach may run focus handlers: each entity is read afresh.
        runInDestructor([this, &watched] {
            Entity* moving = watched.get();
            Entity* home = getParentOfNewEntities();
            if (moving && home && !moving->m_parent && !moving->m_dying) attachEntity(moving, home);
        });
    }
    for (const WatchedPtr<Entity>& watched : takenOver) {
        Entity* x = watched.get();
        if (x && (x->m_parent || x->m_pendingParent) && !x->m_dying) x->destroy();
    }
    if (!m_pendingActive.empty()) m_pendingActive.erase(e);
    if (e->m_resortSlot >= 0 && e->m_resortSlot < static_cast<int>(m_resortQueue.size()) &&
        m_resortQueue[e->m_resortSlot] == e)
        m_resortQueue[e->m_resortSlot] = nullptr;
    e->m_resortSlot = -1;
    if (e->m_destroySlot >= 0 && e->m_destroySlot < static_cast<int>(m_destroyQueue.size()) &&
        m_destroyQueue[e->m_destroySlot] == e)
        m_destroyQueue[e->m_destroySlot] = nullptr;
    e->m_destroySlot = -1;
}

void EntityManager::forgetEffector(Effector* e) {
    dropPendingTarget(e);
    m_destroyedEffectors.erase(e);
}

Entity* EntityManager::closingMoveAbove(Entity* e) {
    // Every chain of attached parents ends: a ring has a queued move on it.
    std::unordered_set<const Entity*> seen;
    Entity* p = e;
    while (p && seen.insert(p).second) p = p->getParent();
    if (!p) return nullptr;
    // p is where the chain meets the ring: once round it.
    Entity* closing = nullptr;
    Entity* q = p;
    do {
        if (q->m_pendingParent && (!closing || q->m_reattachSlot > closing->m_reattachSlot)) closing = q;
        q = q->getParent();
    } while (q != p);
    return closing;
}

void EntityManager::refuseMovesClosingRings(std::vector<Entity*> reverted) {
    // Each refusal takes one queued move back, so this ends; an entity stays
    // on the list until its chain ends.
    while (!reverted.empty()) {
        Entity* closing = closingMoveAbove(reverted.back());
        if (!closing) {
            reverted.pop_back();
            continue;
        }
        Log::writeError("Trying to attach entity %s to entity %s, which lies below it.",
                        closing->getNamesChain(false).c_str(), closing->m_pendingParent->getNamesChain(false).c_str());
        dropQueuedMove(closing);
        reverted.push_back(closing);
    }
}

void EntityManager::settleDying(const std::vector<Entity*>& dying, const Entity* top) {
    // A handler of the pass may have queued a move for an entity, or into
    // one, whose deletion begins after it ran: the pass has applied its moves
    // already, and a queued one would be dropped with the dying entity,
    // leaving what moved in no tree at all. Each is refused as it would be
    // if asked now, with its row: an entity moving out dies where it stands;
    // one moving in stays where it was, a new one where every new entity
    // goes (the game layer; the grave at exit). The destroyed entity's own queued move is no
    // move out of anything: it dies wherever it is going.
    std::vector<Entity*> reverted;
    for (Entity* e : dying) {
        if (e == top || !e->m_pendingParent) continue;
        refuseMovingDying(e);
        dropQueuedMove(e);
        reverted.push_back(e);
    }
    bool effectors = false;
    for (Entity* e : dying) {
        effectors = effectors || e->m_pendingEffectorCount > 0;
        if (e->m_incoming.empty()) continue;
        for (Entity* x : getIncoming(e)) {
            dropQueuedMove(x);
            reverted.push_back(x);
            if (x->m_dying) continue; // dies anyway
            refuseDyingParent(x, e);
            // One a control took over (its sound, its sprite) is locked to
            // it: it goes with the control, as it would had the pass applied
            // the move before the deletion, and is unlocked for that.
            const bool takenOver = x->m_locked && !x->m_enginePart;
            if (takenOver) x->setLocked(false);
            if (!x->m_parent) {
                if (Entity* home = getParentOfNewEntities()) attachEntity(x, home);
                else if (isDestroyed()) entitiesMadeAfterTeardown().emplace_back(x);
            }
            if (takenOver && (x->m_parent || x->m_pendingParent)) x->destroy();
        }
    }
    refuseMovesClosingRings(std::move(reverted));
    // An effector queued for a dying entity joins it now and dies with it,
    // as one given with addEffector does (as it would had the pass applied
    // the attachment before the deletion).
    if (!effectors) return;
    for (std::size_t i = 0; i < m_pendingEffectorOrder.size(); ++i) {
        auto it = m_pendingEffectorTargets.find(m_pendingEffectorOrder[i]);
        if (it != m_pendingEffectorTargets.end() && it->second->m_dying) it->second->addEffector(it->first);
    }
}

// ---- the pending pass -----------------------------------------------------------------

void EntityManager::processPending() {
    std::exception_ptr firstError;

    // 1. Destroyed effectors.
    if (!m_destroyedEffectors.empty()) {
        std::vector<Effector*> dead;
        dead.assign(m_destroyedEffectors.begin(), m_destroyedEffectors.end());
        m_destroyedEffectors.clear();
        for (Effector* e : dead) {
            dropPendingTarget(e);
            if (Entity* target = e->getAttachedTarget()) target->removeEffector(e);
            delete e;
        }
    }

    // 2. Effector attachments, in request order.
    if (!m_pendingEffectorOrder.empty()) {
        std::vector<Effector*> order;
        order.swap(m_pendingEffectorOrder);
        for (Effector* e : order) {
            auto it = m_pendingEffectorTargets.find(e);
            if (it == m_pendingEffectorTargets.end()) continue;
            Entity* target = it->second;
            --target->m_pendingEffectorCount;
            m_pendingEffectorTargets.erase(it);
            if (e->isDestroyed()) continue;
            if (Entity* old = e->getAttachedTarget()) old->removeEffector(e);
            e->setTarget(target);
            target->m_effectors.push_back(e);
        }
    }

    // 3. Reattachments, in request order.
    if (!m_reattachQueue.empty()) {
        std::vector<std::pair<Entity*, Entity*>> queue;
        queue.swap(m_reattachQueue);
        for (auto& entry : queue) {
            Entity* e = entry.first;
            if (!e) continue;
            e->m_reattachSlot = -1;
            e->m_incomingSlot = -1;
            entry.second->m_incoming.clear();
        }
        // A move may fire focus handlers; one that asks for another move of an
        // entity still in this queue has superseded its entry here (dropped its
        // pending parent, queued or made the new move): what the handler asked
        // for stands.
        auto stands = [&queue](int i) {
            Entity* e = queue[i].first;
            return e && e->m_reattachSlot < 0 && e->m_pendingParent == queue[i].second;
        };
        // A move under an entity still attached below the moving one (the move
        // that takes it out was asked later) waits for the moves before it, so no
        // ring of attached parents ever closes, not even while the focus
        // handlers of a move run. The moves asked after it into the same parent
        // wait with it, so the children arrive in the order their moves were
        // asked. The pass goes in rounds: each visits what still waits, in
        // request order, and applies what may go; once a round applies nothing,
        // what still waits (for a move such a handler asked) goes to the next
        // pass. A focus handler's error waits too: every move is applied or
        // queued again first.
        const int count = static_cast<int>(queue.size());
        enum : char { kWaiting, kApplied, kDropped };
        std::vector<char> state(static_cast<std::size_t>(count), kWaiting);
        auto apply = [&](int i) {
            state[i] = kApplied;
            // The move itself sets one parent link; its handlers may set others.
            const uint64_t links = InputResponder::getLinkChanges() + 1;
            const unsigned edits = s_queueEdits;
            try {
                reattachNow(queue[i].first, queue[i].second);
            } catch (...) {
                keepFirstError(firstError, std::current_exception());
                return false;
            }
            return links == InputResponder::getLinkChanges() && edits == s_queueEdits;
        };

        // Rounds visit only what may have changed since it last waited: a move
        // under a descendant waits until an entity on the chain between the two
        // moves, and one behind another into the same parent until that one
        // goes. The rest would wait again. So a chain turned upside down, which
        // frees one move a round, costs as many steps as it has moves.
        std::vector<int> nextInto(static_cast<std::size_t>(count), -1);
        std::unordered_map<const Entity*, int> headInto;
        {
            std::unordered_map<const Entity*, int> lastInto;
            for (int i = 0; i < count; ++i) {
                if (!queue[i].first) {
                    state[i] = kDropped;
                    continue;
                }
                auto last = lastInto.find(queue[i].second);
                if (last == lastInto.end()) {
                    headInto.emplace(queue[i].second, i);
                    lastInto.emplace(queue[i].second, i);
                } else {
                    nextInto[last->second] = i;
                    last->second = i;
                }
            }
        }
        // Waiting moves under a descendant, by each entity on their chain.
        std::unordered_map<const Entity*, std::vector<int>> waitingOn;
        std::vector<unsigned> visitIn(static_cast<std::size_t>(count), 0);
        std::vector<int> round;
        for (int i = 0; i < count; ++i)
            if (state[i] == kWaiting) round.push_back(i);
        // Sorted, so a heap already.
        std::priority_queue<int, std::vector<int>, std::greater<int>> visits(std::greater<int>(), std::move(round));
        std::vector<int> nextRound;
        unsigned roundNumber = 1;
        for (int i = 0; i < count; ++i) visitIn[i] = roundNumber;
        auto revisit = [&](int i, int at) {
            if (state[i] != kWaiting) return;
            if (i > at) {
                if (visitIn[i] == roundNumber) return;
                visitIn[i] = roundNumber;
                visits.push(i);
            } else if (visitIn[i] != roundNumber + 1) {
                visitIn[i] = roundNumber + 1;
                nextRound.push_back(i);
            }
        };
        auto leaves = [&](int i) {
            auto head = headInto.find(queue[i].second);
            if (head == headInto.end() || head->second != i) return;
            int next = nextInto[i];
            while (next >= 0 && state[next] != kWaiting) next = nextInto[next];
            head->second = next;
            if (next >= 0) revisit(next, i);
        };
        // Where a handler changed the tree or the queue, the rounds go on
        // visiting everything, from the move after `switchedAt`.
        int switchedAt = -1;
        while (switchedAt < 0) {
            if (visits.empty()) {
                if (nextRound.empty()) break;
                ++roundNumber;
                std::sort(nextRound.begin(), nextRound.end());
                visits = std::priority_queue<int, std::vector<int>, std::greater<int>>(std::greater<int>(),
                                                                                        std::move(nextRound));
                nextRound.clear();
                continue;
            }
            const int i = visits.top();
            visits.pop();
            if (state[i] != kWaiting) continue;
            if (!stands(i)) {
                state[i] = kDropped;
                leaves(i);
                continue;
            }
            Entity* e = queue[i].first;
            Entity* parent = queue[i].second;
            // Behind another move into the same parent, which waits.
            auto head = headInto.find(parent);
            if (head == headInto.end() || head->second != i) continue;
            if (!e->getChilds().empty() && e->hasDescendant(parent)) {
                for (const Entity* p = parent; p != e; p = p->m_parent) waitingOn[p].push_back(i);
                continue;
            }
            const bool quiet = apply(i);
            leaves(i);
            auto waiting = waitingOn.find(e);
            if (waiting != waitingOn.end()) {
                std::vector<int> freed;
                freed.swap(waiting->second);
                waitingOn.erase(waiting);
                for (int j : freed) revisit(j, i);
            }
            if (!quiet) switchedAt = i;
        }

        std::vector<int> left;
        for (int i = 0; i < count; ++i)
            if (state[i] == kWaiting) left.push_back(i);
        if (switchedAt >= 0) {
            // What waits before the handler's move waited in its round: it keeps
            // the moves after it into the same parent waiting.
            std::unordered_set<const Entity*> awaited;
            std::vector<int> waiting;
            std::size_t from = 0;
            for (; from < left.size() && left[from] < switchedAt; ++from) {
                awaited.insert(queue[left[from]].second);
                waiting.push_back(left[from]);
            }
            bool applied = true;
            for (;;) {
                for (std::size_t k = from; k < left.size(); ++k) {
                    const int i = left[k];
                    if (!stands(i)) continue;
                    Entity* e = queue[i].first;
                    const bool behindAnother = awaited.count(queue[i].second) > 0;
                    if (behindAnother || (!e->getChilds().empty() && e->hasDescendant(queue[i].second))) {
                        if (!behindAnother) awaited.insert(queue[i].second);
                        waiting.push_back(i);
                        continue;
                    }
                    apply(i);
                    applied = true;
                }
                left.swap(waiting);
                waiting.clear();
                awaited.clear();
                from = 0;
                if (!applied) break;
                applied = false;
            }
        }
        for (int i : left) {
            if (!stands(i)) continue;
            Entity* e = queue[i].first;
            e->m_reattachSlot = static_cast<int>(m_reattachQueue.size());
            m_reattachQueue.push_back(queue[i]);
            e->m_incomingSlot = static_cast<int>(queue[i].second->m_incoming.size());
            queue[i].second->m_incoming.push_back(e);
        }
    }

    // 4. Activity.
    applyActivity();

    // 5. Sorting.
    for (std::size_t i = 0; i < m_resortQueue.size(); ++i) {
        Entity* e = m_resortQueue[i];
        if (!e) continue;
        m_resortQueue[i] = nullptr;
        e->m_resortSlot = -1;
        e->sortLists();
    }
    m_resortQueue.clear();

    // 6. Destruction. Each queued entity lets go of the screen focuses; then
    // its subtree hears onDestroy with every entity still in place. Nothing
    // is detached or deleted before every handler of the pass has run, so no
    // handler reaches an entity the pass has freed (two entities destroying
    // each other, say), and one handler's script error skips none of the
    // others. Entries queued meanwhile, by a handler or by a destructor's,
    // join the pass.
    std::vector<Entity*> doomed;
    while (!m_destroyQueue.empty()) {
        {
            const DestructionHandlers handlers(this);
            ScriptHandlerErrors errors;
            for (std::size_t i = 0; i < m_destroyQueue.size(); ++i) {
                Entity* e = m_destroyQueue[i];
                if (!e) continue;
                m_destroyQueue[i] = nullptr;
                e->m_destroySlot = -1;
                // Begun with an ancestor queued before it: deleted with that one.
                if (e->m_dying) continue;
                try {
                    if (InputDispatcher* input = InputDispatcher::peekInstance()) input->releaseResponder(e);
                } catch (...) {
                    keepFirstError(firstError, std::current_exception());
                }
                if (std::exception_ptr error = e->beginDeletion(true))
                    keepFirstError(firstError, error);
                doomed.push_back(e);
            }
            m_destroyQueue.clear();
            keepFirstError(firstError, errors.first());
        }
        // Each destroyed entity leaves its parent first (one destroyed under
        // another dying one is deleted on its own, not with that parent),
        // then every list of the dying subtrees empties.
        InputDispatcher* input = InputDispatcher::peekInstance();
        for (Entity* e : doomed) {
            if (input) input->dropResponder(e);
            if (Entity* parent = e->m_parent) parent->removeChild(e);
            e->m_parent = nullptr;
            e->setParentResponder(nullptr);
        }
        ++Entity::s_treeEpoch;
        for (Entity* e : doomed) e->detachDying();
        for (Entity* e : doomed) delete e;
        doomed.clear();
    }

    // The entities die anyway; a script error travels once the pass has
    // finished, so no queue is left half applied.
    keepFirstError(firstError, std::move(m_keptError));
    m_keptError = nullptr;
    if (firstError) std::rethrow_exception(firstError);
}

void EntityManager::runInDestructor(const std::function<void()>& code) noexcept {
    try {
        code();
    } catch (...) {
        if (EntityManager* m = peekInstance())
            keepFirstError(m->m_keptError, std::current_exception());
    }
}

void EntityManager::update(float dt) {
    applyActivity();
    processPending();
    if (!m_root) return; // taken down at exit
    m_root->updateTree(dt);
    processPending();
}

// ---- hit tests and drawing -----------------------------------------------------------

// Once the root is taken down at exit (handlers of what lies on the grave
// still run), nothing takes a point: null.
Entity* EntityManager::findResponderAt(const Vector2f& screenPoint, Entity* skip) {
    if (!m_root) return nullptr;
    ResponderQuery query;
    query.screenPoint = screenPoint;
    query.skip = skip;
    InputResponder* hit = m_root->findResponder(m_root->parentToLocal(screenPoint), query);
    Entity* e = Entity::fromResponder(hit);
    return e ? e : m_root;
}

InputResponder* EntityManager::findResponderAt(const Vector2f& screenPoint, InputResponder* skip) {
    if (!m_root) return nullptr;
    ResponderQuery query;
    query.screenPoint = screenPoint;
    query.skip = skip;
    InputResponder* hit = m_root->findResponder(m_root->parentToLocal(screenPoint), query);
    return hit ? hit : m_root;
}

InputResponder* EntityManager::getRootResponder() { return m_root; }

InputResponder* EntityManager::getGameResponder() { return m_game; }

void EntityManager::renderTree() {
    if (!m_root) return;
    m_root->updateScreenTransform(nullptr, 1.0f, false);
    // Neighbouring drawables with the same texture and state may share a
    // draw call; whatever the tree sets in between (clips, masks, targets)
    // ends the shared draw first.
    RenderSystem* rs = getRenderSystem();
    if (rs) rs->beginDrawBatching();
    // A handler the draw runs (onChangeVisibility) may fail: the frame is
    // ended and shown first.
    PassErrors errors;
    errors.run([this] { m_root->draw(); });
    if (rs) rs->endDrawBatching();
    errors.rethrow();
}

void EntityManager::draw() {
    RenderSystem* rs = getRenderSystem();
    if (!rs) return;
    rs->beginFrame();
    PassErrors errors;
    errors.run([this] { renderTree(); });
    rs->endFrame();
    rs->present();
    errors.rethrow();
}

void EntityManager::updateRootPosition() {
    HostSettings* host = HostSettings::get();
    if (host && host->isWorldOriginAtBaseRect()) return;
    WindowView* window = WindowView::getInstance();
    if (!window || !m_root || !m_grave) return;
    Vector2f o = window->getBaseWorldOrigin();
    o = Vector2f(std::floor(o.x + 0.5f), std::floor(o.y + 0.5f));
    m_root->setPosition(o);
    m_grave->setPosition(o);
}

void EntityManager::logContent() {
    if (!m_root) return;
    LogBatch batch;
    m_root->logContent(0);
}

} // namespace QeltEngine
