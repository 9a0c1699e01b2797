#include "scene/Entity.h"

#include "foundation/LuaCheckData.h"
#include "foundation/Log.h"
#include "foundation/PassErrors.h"
#include "scene/Effector.h"
#include "scene/EntityManager.h"
#include "scene/LogRowContext.h"
#include "script/ScriptHandler.h"
#include "script/ScriptManager.h"
#include "scene/DrawHandlerErrors.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <typeinfo>

namespace QeltEngine {

namespace {

EntityManager* manager() { return EntityManager::peekInstance(); }

// The dynamic class name without its namespace.
std::string className(const Entity& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : typeid(e).name();
    std::free(demangled);
    // The singleton wrapper and templates are not entity classes; only the
    // namespace prefix has to go.
    std::string::size_type colons = name.rfind("::");
    if (colons != std::string::npos) name = name.substr(colons + 2);
    return name;
}

} // namespace

Entity::Entity() {
    // The name is stored without the rename event: nobody can listen yet.
    m_name = "Entity";
    EntityManager* m = manager();
    if (Entity* parent = m ? m->getParentOfNewEntities() : nullptr) m->attachEntity(this, parent);
    else if (EntityManager::isDestroyed()) EntityManager::keepEntityMadeAfterTeardown(this);
}

namespace {
// Children are deleted from their parent's destructor. Past this nesting the
// deletion is handed to the outermost destructor running on this thread, so a
// deep chain of entities never exhausts the stack.
constexpr int kMaxNestedDeletes = 64;
thread_local int t_nestedDeletes = 0;
thread_local std::vector<Entity*>* t_deferredDeletes = nullptr;

// One level of an activity walk (see Entity::notifySubtreeActivity): an
// entity and the list of what comes below it.
struct ActivityFrame {
    explicit ActivityFrame(Entity* e, const std::vector<Entity*>* childs) : entity(e), inPlace(childs) {}
    // Null once its destructor has run.
    Entity* entity;
    // The entity's own child list, read in place while no handler runs.
    const std::vector<Entity*>* inPlace;
    // Once copied: what was left of that list; or the queued moves.
    std::vector<Entity*> own;
    std::size_t next = 0;
    bool incoming = false;
    const std::vector<Entity*>& list() const { return inPlace ? *inPlace : own; }
};

// The activity walks under way, innermost first. No handler can free an
// entity, but an entity's destructor takes itself out of every walk all the
// same (forgetInActivityWalks), so no walk ever reads a freed one.
struct ActivityWalk;
thread_local ActivityWalk* t_activityWalks = nullptr;

struct ActivityWalk {
    ActivityWalk() : outer(t_activityWalks) { t_activityWalks = this; }
    ~ActivityWalk() { t_activityWalks = outer; }
    ActivityWalk(const ActivityWalk&) = delete;
    ActivityWalk& operator=(const ActivityWalk&) = delete;

    std::vector<ActivityFrame> stack;
    // The frames below this depth read copies, not lists in place.
    std::size_t copiedDepth = 0;
    // The entity whose handlers run now.
    Entity* notified = nullptr;
    ActivityWalk* const outer;
};

void forgetInActivityWalks(const Entity* e) {
    for (ActivityWalk* w = t_activityWalks; w; w = w->outer) {
        if (w->notified == e) w->notified = nullptr;
        for (ActivityFrame& f : w->stack) {
            if (f.entity == e) {
                f.entity = nullptr;
                if (f.inPlace) {
                    f.inPlace = nullptr;
                    f.own.clear();
                    f.next = 0;
                }
            }
            for (Entity*& x : f.own)
                if (x == e) x = nullptr;
        }
    }
}
} // namespace

Entity::~Entity() {
    // Deleted without the pending pass having begun its deletion (the
    // manager begins its root's itself): the subtree's handlers run here,
    // before any of it is freed; what they raise cannot leave a destructor.
    EntityManager::runInDestructor([this] {
        if (std::exception_ptr error = beginDeletion(false)) std::rethrow_exception(error);
    });
    detachDying();
    recordDeletionCause();

    if (m_orderParent) {
        leaveOrderList();
        m_orderParent = nullptr;
    }

    // Entities ordered into this one but parented elsewhere go back to their
    // parents' order lists.
    compactOrderList();
    std::vector<Entity*> entries(m_orderList);
    for (Entity* e : entries) {
        if (e->m_orderParent == this && e->m_parent != this) {
            e->leaveOrderList();
            e->m_orderParent = nullptr;
            if (e->m_parent) e->joinOrderList(e->m_parent);
        }
    }
    for (Entity* e : m_orderList)
        if (e && e->m_orderListOwner == this) e->leaveOrderList();
    m_orderList.clear();
    m_orderHoles = 0;
    // Whatever list still holds it lets go of it: no forest node, and so no
    // order walk, keeps its address.
    leaveOrderList();

    // What is left of this entity is a plain Entity: the destructors of its
    // children, which may read pointers they watch (a window its controls),
    // must find it gone rather than take it for what it was.
    if (t_activityWalks) forgetInActivityWalks(this);
    retire();

    std::vector<Entity*> childs;
    childs.swap(m_dyingChilds);
    std::vector<Entity*> deferred;
    const bool outermost = t_deferredDeletes == nullptr;
    if (outermost) t_deferredDeletes = &deferred;
    for (std::size_t i = 0; i < childs.size(); ++i) {
        Entity* c = childs[i];
        if (t_nestedDeletes >= kMaxNestedDeletes) {
            // Deleted later, after this entity is gone: nothing in it may
            // point back here.
            c->m_parent = nullptr;
            c->setParentResponder(nullptr);
            ++s_treeEpoch;
            if (c->m_orderParent == this) c->m_orderParent = nullptr;
            t_deferredDeletes->push_back(c);
            continue;
        }
        ++t_nestedDeletes;
        delete c;
        --t_nestedDeletes;
    }
    if (outermost) {
        while (!deferred.empty()) {
            Entity* c = deferred.back();
            deferred.pop_back();
            ++t_nestedDeletes;
            delete c;
            --t_nestedDeletes;
        }
        t_deferredDeletes = nullptr;
    }

    std::vector<Effector*> effectors;
    effectors.swap(m_effectors);
    for (Effector* e : effectors) delete e;

    if (EntityManager* m = manager()) m->forgetEntity(this);
    m_properties.reset();
}

std::exception_ptr Entity::beginDeletion(bool withOwn) {
    // Begun already, as for every entity the pending pass deletes.
    if (m_dying) return nullptr;
    // The subtree as it stands, parents first and each entity's children in
    // list order: the order in which the handlers run.
    std::vector<Entity*> subtree;
    std::vector<Entity*> toVisit{this};
    while (!toVisit.empty()) {
        Entity* e = toVisit.back();
        toVisit.pop_back();
        subtree.push_back(e);
        e->compactChilds();
        for (std::size_t i = e->m_childs.size(); i-- > 0;) toVisit.push_back(e->m_childs[i]);
    }
    // Everything is marked before the first handler runs, so a handler that
    // moves or destroys anything of the subtree is refused; the children
    // stay in their lists, so handlers read the subtree as it stood.
    std::vector<Entity*> begun;
    for (Entity* e : subtree) {
        if (!e->m_dying) begun.push_back(e);
        e->m_dying = true;
    }
    // What the pass's handlers queued for the subtree before it began dying
    // is settled as it would be if asked now. (An entity its owner deletes
    // outside the pass leaves what was queued for it to be forgotten.)
    EntityManager* m = manager();
    if (m && withOwn) m->settleDying(begun, this);
    const EntityManager::DestructionHandlers handlers(m);
    // Each entity hears of its end, then, for a window, its close handlers
    // run; then come its children. Every script handler runs even when one
    // before it failed.
    ScriptHandlerErrors errors;
    std::exception_ptr firstError;
    for (Entity* e : begun) {
        try {
            if (e != this || withOwn) e->onDestroy.notify(e);
        } catch (...) {
            if (!firstError) firstError = std::current_exception();
        }
        try {
            e->onDeletionBegun();
        } catch (...) {
            if (!firstError) firstError = std::current_exception();
        }
    }
    return errors.first() ? errors.first() : firstError;
}

void Entity::detachDying() {
    std::vector<Entity*> toVisit{this};
    while (!toVisit.empty()) {
        Entity* e = toVisit.back();
        toVisit.pop_back();
        e->compactChilds();
        for (Entity* c : e->m_childs) {
            c->m_inParentChilds = false;
            e->m_dyingChilds.push_back(c);
            toVisit.push_back(c);
        }
        e->m_childs.clear();
        e->m_childHoles = 0;
    }
}

// ---- lists -----------------------------------------------------------------

namespace {
// Removals leave null holes in a list; closing them here, in one pass, keeps
// removing many entities linear. Each entity's stored index follows it.
void closeHoles(std::vector<Entity*>& list, int& holes, int Entity::*index) {
    if (holes == 0) return;
    std::size_t w = 0;
    for (Entity* e : list) {
        if (!e) continue;
        e->*index = static_cast<int>(w);
        list[w++] = e;
    }
    list.resize(w);
    holes = 0;
}
} // namespace

void Entity::compactChilds() const { closeHoles(m_childs, m_childHoles, &Entity::m_childIndex); }

void Entity::compactOrderList() const {
    closeHoles(m_orderList, m_orderHoles, &Entity::m_orderIndex);
}

const std::vector<Entity*>& Entity::getChilds() const {
    compactChilds();
    return m_childs;
}

const std::vector<Entity*>& Entity::getOrderList() const {
    compactOrderList();
    return m_orderList;
}

int Entity::getOrderedDescendantCount() const {
    // Only down the children that say they hold entries, as the draw walk
    // and the hit test go: a flag that is wrong shows in the count.
    int count = 0;
    std::vector<const Entity*> toVisit;
    if (hasOrderedDescendants()) toVisit.push_back(this);
    while (!toVisit.empty()) {
        const Entity* e = toVisit.back();
        toVisit.pop_back();
        count += e->m_orderWeight;
        for (const Entity* c : e->getChilds())
            if (c->hasOrderedDescendants()) toVisit.push_back(c);
    }
    return count;
}

void Entity::carryOrderedChange(Entity* x, bool before) {
    // Each step up changes one answer; the climb ends where an answer stays,
    // so building a deep chain of order parents costs each call a step or
    // two, not the depth.
    while (x->hasOrderedDescendants() != before && x->m_inParentChilds && x->m_parent) {
        Entity* parent = x->m_parent;
        const bool parentBefore = parent->hasOrderedDescendants();
        parent->m_orderedChilds += before ? -1 : 1;
        x = parent;
        before = parentBefore;
    }
}

void Entity::addOrderWeight(Entity* owner, int delta) {
    if (delta == 0) return;
    const bool before = owner->hasOrderedDescendants();
    owner->m_orderWeight += delta;
    carryOrderedChange(owner, before);
}

void Entity::addChild(Entity* child) {
    if (!child->m_inParentChilds || child->m_parent != this) {
        child->m_parent = this;
        // Only the moved entity's own answer changes when it has nothing
        // below it; anything else may change many answers.
        if (child->m_childs.empty() && child->m_incoming.empty()) child->m_treeStamp = 0;
        else ++s_treeEpoch;
        child->setParentResponder(this);
        child->m_childIndex = static_cast<int>(m_childs.size());
        child->m_inParentChilds = true;
        m_childs.push_back(child);
        markChildsUnsorted();
        // The entries ordered into lists of its subtree now count here too.
        if (child->hasOrderedDescendants()) {
            const bool before = hasOrderedDescendants();
            ++m_orderedChilds;
            carryOrderedChange(this, before);
        }
    }
    if (!child->m_orderParent && child->m_orderListOwner != this) {
        child->leaveOrderList();
        child->joinOrderList(this);
    }
}

void Entity::removeChild(Entity* child) {
    if (child->m_inParentChilds && child->m_parent == this) {
        int i = child->m_childIndex;
        if (i >= 0 && i < static_cast<int>(m_childs.size()) && m_childs[i] == child) {
            m_childs[i] = nullptr;
            ++m_childHoles;
        } else {
            auto it = std::find(m_childs.begin(), m_childs.end(), child);
            if (it != m_childs.end()) {
                *it = nullptr;
                ++m_childHoles;
            }
        }
        child->m_inParentChilds = false;
        if (child->hasOrderedDescendants()) {
            const bool before = hasOrderedDescendants();
            --m_orderedChilds;
            carryOrderedChange(this, before);
        }
    }
    if (!child->m_orderParent && child->m_orderListOwner == this) child->leaveOrderList();
}

bool Entity::orderWalkReaches(const Entity* e) const {
    // Each entity stands in one order list at most: e's owners, upward,
    // are the only way down to it. The forest of lists answers without
    // climbing them.
    return OrderForest::reaches(&m_orderNode, &e->m_orderNode);
}

void Entity::joinOrderList(Entity* owner) {
    // With an empty order list, this entity's order walk is itself alone: it
    // can reach the owner only by being it. Otherwise the owner's own chain
    // of lists tells, whatever the counts say.
    const bool drawsOthers = m_orderList.size() > static_cast<std::size_t>(m_orderHoles);
    if ((owner == this || drawsOthers) && orderWalkReaches(owner)) {
        Log::writeError("Entity %s is left out of the order of entity %s, which it draws itself.",
                        getNamesChain(false).c_str(), owner->getNamesChain(false).c_str());
        return;
    }
    m_orderListOwner = owner;
    OrderForest::link(&m_orderNode, &owner->m_orderNode);
    m_orderIndex = static_cast<int>(owner->m_orderList.size());
    owner->m_orderList.push_back(this);
    // The entries below this entity count where it hangs, not where it is
    // drawn: only its own standing in an order parent's list counts here.
    m_orderContribution = m_orderParent == owner ? 1 : 0;
    addOrderWeight(owner, m_orderContribution);
    owner->markOrderListUnsorted();
}

void Entity::leaveOrderList() {
    Entity* owner = m_orderListOwner;
    if (!owner) return;
    int i = m_orderIndex;
    if (i >= 0 && i < static_cast<int>(owner->m_orderList.size()) && owner->m_orderList[i] == this) {
        owner->m_orderList[i] = nullptr;
        ++owner->m_orderHoles;
    } else {
        auto it = std::find(owner->m_orderList.begin(), owner->m_orderList.end(), this);
        if (it != owner->m_orderList.end()) {
            *it = nullptr;
            ++owner->m_orderHoles;
        }
    }
    addOrderWeight(owner, -m_orderContribution);
    m_orderContribution = 0;
    m_orderListOwner = nullptr;
    OrderForest::cut(&m_orderNode);
    m_orderIndex = -1;
}

void Entity::markChildsUnsorted() {
    if (m_childsUnsorted) return;
    bool queued = m_orderListUnsorted;
    m_childsUnsorted = true;
    if (!queued)
        if (EntityManager* m = manager()) m->markChildsUnsorted(this);
}

void Entity::markOrderListUnsorted() {
    if (m_orderListUnsorted) return;
    bool queued = m_childsUnsorted;
    m_orderListUnsorted = true;
    if (!queued)
        if (EntityManager* m = manager()) m->markOrderListUnsorted(this);
}

void Entity::sortLists() {
    auto byOrder = [](const Entity* a, const Entity* b) { return a->m_order < b->m_order; };
    if (m_childsUnsorted) {
        m_childsUnsorted = false;
        compactChilds();
        std::stable_sort(m_childs.begin(), m_childs.end(), byOrder);
        for (std::size_t i = 0; i < m_childs.size(); ++i) m_childs[i]->m_childIndex = static_cast<int>(i);
    }
    if (m_orderListUnsorted) {
        m_orderListUnsorted = false;
        compactOrderList();
        std::stable_sort(m_orderList.begin(), m_orderList.end(), byOrder);
        for (std::size_t i = 0; i < m_orderList.size(); ++i)
            m_orderList[i]->m_orderIndex = static_cast<int>(i);
    }
}

// ---- tree ------------------------------------------------------------------

void Entity::attachTo(Entity* newParent) {
    if (EntityManager* m = manager()) m->attachEntity(this, newParent);
}

bool Entity::hasParent(const Entity* e) const {
    if (!e) return false;
    for (const Entity* p = m_parent; p; p = p->m_parent)
        if (p == e) return true;
    return false;
}

bool Entity::hasDescendant(const Entity* e) const {
    for (const Entity* p = e; p; p = p->m_parent)
        if (p == this) return true;
    return false;
}

Entity* Entity::getEntityNamed(const std::string& name) {
    // Depth first, this entity first, then the entities queued to move under
    // it, then its children: the walk only reads, so a stack of what is
    // still to visit (pushed last-first) gives the same first match.
    // An entity whose destruction was asked for is left out, except while
    // the frame's destructions run their handlers: every entity then stays
    // where it was, as getChilds lists it, and is found there.
    EntityManager* m = manager();
    const bool asBeforeDestructions = m && m->isRunningDestructions();
    std::vector<Entity*> toVisit{this};
    while (!toVisit.empty()) {
        Entity* e = toVisit.back();
        toVisit.pop_back();
        if (e->m_name == name) return e;
        e->compactChilds();
        for (std::size_t i = e->m_childs.size(); i-- > 0;) {
            Entity* c = e->m_childs[i];
            if (c && (asBeforeDestructions || !c->m_destroyRequested) && !c->m_pendingParent)
                toVisit.push_back(c);
        }
        if (m && !e->m_incoming.empty()) {
            std::vector<Entity*> incoming = m->getIncoming(e);
            for (std::size_t i = incoming.size(); i-- > 0;)
                if (asBeforeDestructions || !incoming[i]->m_destroyRequested) toVisit.push_back(incoming[i]);
        }
    }
    return nullptr;
}

// ---- order -----------------------------------------------------------------

void Entity::setOrder(float order) {
    if (order == m_order) return;
    m_order = order;
    if (m_parent) {
        Entity* owner = m_orderParent ? m_orderParent : m_parent;
        owner->markOrderListUnsorted();
        m_parent->markChildsUnsorted();
    }
}

void Entity::setMaxOrder() {
    Entity* p = m_orderParent ? m_orderParent : (m_pendingParent ? m_pendingParent : m_parent);
    if (!p) return;
    const std::vector<Entity*>& siblings = p->getChilds();
    if (siblings.size() <= 1) return;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        Entity* s = siblings[i];
        if (s != this && s->m_order >= m_order) setOrder(s->m_order + 1);
    }
}

void Entity::setMinOrder() {
    Entity* p = m_orderParent ? m_orderParent : (m_pendingParent ? m_pendingParent : m_parent);
    if (!p) return;
    const std::vector<Entity*>& siblings = p->getChilds();
    if (siblings.size() <= 1) return;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        Entity* s = siblings[i];
        if (s != this && s->m_order <= m_order) setOrder(s->m_order - 1);
    }
}

void Entity::setOrderParent(Entity* e) {
    if (e == m_orderParent) return;
    // Drawn in a list that its own walk reaches, the entity would draw and
    // hit-test itself without end (the root ordered into its game layer).
    if (Entity* owner = e ? e : m_parent; owner && orderWalkReaches(owner)) {
        Log::writeError("Trying to order entity %s among the entities of %s, which it draws itself.",
                        getNamesChain(false).c_str(), owner->getNamesChain(false).c_str());
        return;
    }
    leaveOrderList();
    m_orderParent = e;
    if (e) joinOrderList(e);
    else if (m_parent) joinOrderList(m_parent);
}

// ---- activity and visibility -----------------------------------------------

void Entity::setActive(bool active) {
    // From inside an activity handler, the activity being notified is that
    // same change: not notified again (two entities kept in step by their
    // handlers would recurse without end).
    if (m_activityChange.isBeingNotified(active)) return;
    if (EntityManager* m = manager()) m->setPendingActive(this, active);
    else m_active = active;
    // The change stands whatever a handler does: a failing one keeps it from
    // nobody below (each would later hear the opposite change alone), and
    // the first error leaves once the whole subtree has heard it.
    PassErrors errors;
    m_activityChange.run(active, [&](const bool& superseded) {
        errors.run([&] { onChangeActivity.notifyUntil(superseded, active); });
        // A handler that set the other value has told the subtree of it.
        if (m_activityChange.latest() == active) errors.run([&] { notifySubtreeActivity(active, superseded); });
    });
    errors.rethrow();
}

void Entity::notifySubtreeActivity(bool active, const bool& superseded) {
    // Each entity's children (as they were when it was reached) first, then
    // the entities queued to move under it (as they are once its children
    // are done). A handler may move, add or destroy entities; one gone
    // meanwhile is passed over. A handler that sets the other value on this
    // entity tells the whole subtree of it: nobody hears the older value
    // after that. A handler that fails keeps the change from nobody: the walk
    // goes on, below that entity too, and the first error leaves at its end.
    //
    // Most entities have no handler, and nothing changes the tree while none
    // runs: a frame reads its entity's child list in place. Right before a
    // handler runs, what is left of every list read in place is copied (as
    // it still is, so as it was when its entity was reached); frames made
    // after that read in place again until the next handler. Each entry is
    // copied at most once, and only where handlers run.
    PassErrors errors;
    ActivityWalk walk;
    std::vector<ActivityFrame>& stack = walk.stack;
    // An entity with nothing under it and nothing queued to move there gets
    // no frame: its lists would be read right away, and are empty.
    auto descend = [&stack](Entity* e) {
        e->compactChilds();
        if (!e->m_childs.empty() || !e->m_incoming.empty()) stack.emplace_back(e, &e->m_childs);
    };
    compactChilds();
    stack.emplace_back(this, &m_childs);
    while (!stack.empty() && !superseded) {
        ActivityFrame& f = stack.back();
        if (f.next < f.list().size()) {
            Entity* c = f.list()[f.next++];
            if (!c || (!f.incoming && c->m_pendingParent)) continue;
            if (!c->onChangeActivity.hasSignal()) {
                // No handler to run: nothing can change before the next step.
                descend(c);
                continue;
            }
            for (std::size_t i = walk.copiedDepth; i < stack.size(); ++i) {
                ActivityFrame& g = stack[i];
                if (!g.inPlace) continue;
                g.own.assign(g.inPlace->begin() + static_cast<std::ptrdiff_t>(g.next), g.inPlace->end());
                g.inPlace = nullptr;
                g.next = 0;
            }
            walk.copiedDepth = stack.size();
            walk.notified = c;
            errors.run([&] { c->onChangeActivity.notifyUntil(superseded, active); });
            if (Entity* still = walk.notified) descend(still);
            walk.notified = nullptr;
            continue;
        }
        if (!f.incoming) {
            // Its children are done: the queued moves, as they are now.
            f.incoming = true;
            f.inPlace = nullptr;
            f.own.clear();
            f.next = 0;
            if (f.entity && !f.entity->m_incoming.empty())
                if (EntityManager* m = manager()) f.own = m->getIncoming(f.entity);
            continue;
        }
        stack.pop_back();
        walk.copiedDepth = std::min(walk.copiedDepth, stack.size());
    }
    errors.rethrow();
}

bool Entity::isActive() const {
    bool pending = false;
    if (EntityManager* m = manager())
        if (m->getPendingActive(this, pending)) return pending;
    return m_active;
}

bool Entity::isGlobalActive() const {
    for (const Entity* e = this; e; e = e->getParent())
        if (!e->isActive()) return false;
    return true;
}

bool Entity::isGlobalVisible() const {
    // The climb stops where it always did, at the first hidden entity, or
    // earlier, at one whose answer still holds; every entity it passed keeps
    // its answer. The draw walk asks this of the parent of every entry
    // ordered in from elsewhere: a deep chain ordered into one entity is
    // climbed once a frame, not once per entry.
    const uint64_t epoch = getChainEpoch();
    if (m_visibleStamp == epoch) return m_globalVisibleMemo;
    std::vector<const Entity*> climbed;
    bool answer = true;
    for (const Entity* e = this; e; e = e->getParent()) {
        if (e->m_visibleStamp == epoch) {
            answer = e->m_globalVisibleMemo;
            break;
        }
        climbed.push_back(e);
        if (!e->isVisible()) break;
    }
    for (std::size_t i = climbed.size(); i-- > 0;) {
        answer = answer && climbed[i]->isVisible();
        climbed[i]->m_visibleStamp = epoch;
        climbed[i]->m_globalVisibleMemo = answer;
    }
    return answer;
}

void Entity::setVisible(bool visible) {
    setChanged(true);
    storeVisible(visible);
}

void Entity::show() {
    setVisible(true);
    setRespondable(true);
}

void Entity::hide() {
    setVisible(false);
    setRespondable(false);
}

void Entity::notifySubtreeVisibility(bool visible) {
    struct Frame {
        Entity* entity;
        std::size_t next;
    };
    // As with activity: every rendered entity below hears the change, also
    // past a handler that fails, and the first error leaves at the end.
    PassErrors errors;
    compactChilds();
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.entity->m_childs.size()) {
            stack.pop_back();
            continue;
        }
        Entity* c = f.entity->m_childs[f.next++];
        if (!c) continue;
        if (c->isOfKind(QELT_KIND_RENDERED_OBJECT)) errors.run([&] { c->onChangeVisibility.notify(visible); });
        c->compactChilds();
        stack.push_back(Frame{c, 0});
    }
    errors.rethrow();
}

// ---- destruction and effectors ---------------------------------------------

void Entity::destroy() {
    if (m_destroyRequested) return;
    EntityManager* m = manager();
    if (!m) return;
    m->requestDestroy(this);
}

void Entity::destroyChilds() {
    const std::vector<Entity*> childs = getChilds();
    for (Entity* c : childs)
        if (!c->m_destroyRequested) c->destroy();
}

namespace {
// A script asking to destroy what is being destroyed already: a game maker
// finds such a double destroy only through this row. At exit everything is
// taken down, and a handler tidying up then is no mistake: no row.
bool refusedAsDying(const Entity& e, bool childs) {
    if (!e.isDying()) return false;
    EntityManager* m = manager();
    if (!m || !m->getPublishedGame()) return true;
    if (childs)
        Log::writeError("Trying to destroy the children of entity %s, which is being destroyed.",
                        e.getNamesChain(false).c_str());
    else
        Log::writeError("Trying to destroy entity %s, which is being destroyed.", e.getNamesChain(false).c_str());
    return true;
}
} // namespace

void Entity::destroyFromScript() {
    if (!refusedAsDying(*this, false)) destroy();
}

void Entity::destroyChildsFromScript() {
    if (!refusedAsDying(*this, true)) destroyChilds();
}

void Entity::destroyEffectors() {
    for (Effector* e : m_effectors)
        if (!e->isDestroyed()) e->destroy();
    if (EntityManager* m = manager()) m->destroyPendingEffectorsOf(this);
}

namespace {
// Tree updates so far, counted as each outermost walk begins (a composition
// sequence walks its elements from inside the walk of the tree).
std::uint64_t s_treeUpdates = 0;
int s_treeUpdateDepth = 0;

struct TreeUpdateScope {
    TreeUpdateScope() {
        if (s_treeUpdateDepth++ == 0) ++s_treeUpdates;
    }
    ~TreeUpdateScope() { --s_treeUpdateDepth; }
};
} // namespace

void Entity::addEffector(Effector* e) {
    if (!e) return;
    // An effector has one owner: it leaves its previous list and any queued
    // move, so it can never be deleted twice.
    Entity* old = e->getAttachedTarget();
    if (old && old != this) old->removeEffector(e);
    if (EntityManager* m = manager()) m->dropPendingTarget(e);
    e->setTarget(this);
    if (std::find(m_effectors.begin(), m_effectors.end(), e) == m_effectors.end()) {
        m_effectors.push_back(e);
        e->setAddedInUpdate(s_treeUpdates);
    }
    e->onAddedTo(this);
}

void Entity::removeEffector(Effector* e) {
    m_effectors.erase(std::remove(m_effectors.begin(), m_effectors.end(), e), m_effectors.end());
    if (e && e->getAttachedTarget() == this) e->setTarget(nullptr);
}

void Entity::setProperties(std::shared_ptr<ScriptFunctionRef> value) {
    m_properties = std::move(value);
}

void Entity::setLocked(bool locked) {
    // The engine's own parts stay locked: nothing that takes an entity over
    // (a script, a control given it as its sprite) gets to move or free them.
    if (!locked && m_enginePart) {
        Log::writeError("Trying to unlock entity %s: the engine keeps it for itself.", getNamesChain(false).c_str());
        return;
    }
    m_locked = locked;
}

// ---- frame -----------------------------------------------------------------

void Entity::updateTree(float dt) {
    // Children first, then the entity itself. Each entity's effectors run
    // when it is reached, by index: a handler may append an effector or
    // (outside the live tree) a child while the walk runs, and each list is
    // read afresh at every step. An effector a handler adds meanwhile waits
    // for the next update: a chain of effectors, each adding the next as it
    // ends, would otherwise run in one frame, and never end when each step
    // is shorter than the frame. A handler may also take effectors off the
    // entity (Entity::addEffector elsewhere), which moves the later ones up
    // the list: when the effector just run is no longer where it was, the
    // list is walked again from its start, past those that have run, so
    // none that stays loses its frame and none runs twice.
    struct Frame {
        Entity* entity;
        std::size_t next;
    };
    const TreeUpdateScope updating;
    const std::uint64_t update = s_treeUpdates;
    auto enter = [dt, update](Entity* e) {
        std::vector<Effector*> ran;
        for (std::size_t i = 0; i < e->m_effectors.size();) {
            Effector* effector = e->m_effectors[i];
            if (effector->getAddedInUpdate() == update ||
                std::find(ran.begin(), ran.end(), effector) != ran.end()) {
                ++i;
                continue;
            }
            ran.push_back(effector);
            if (effector->isPlaying() && !effector->isDestroyed()) effector->update(dt);
            if (i < e->m_effectors.size() && e->m_effectors[i] == effector) ++i;
            else i = 0;
        }
        e->compactChilds();
    };
    std::vector<Frame> stack;
    enter(this);
    stack.push_back(Frame{this, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        Entity* e = f.entity;
        if (f.next < e->m_childs.size()) {
            Entity* c = e->m_childs[f.next++];
            if (c && c->m_active) {
                enter(c);
                // A leaf is finished at once: nothing of it would run between
                // its push and its pop.
                if (c->m_childs.empty()) {
                    c->update(dt);
                    c->onUpdate.notify(c, dt);
                } else {
                    stack.push_back(Frame{c, 0});
                }
            }
            continue;
        }
        stack.pop_back();
        e->update(dt);
        e->onUpdate.notify(e, dt);
    }
}

bool Entity::enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                                  ChildTransform& child) {
    child.world = parentWorld;
    child.opacity = parentScrOpacity;
    child.changed = parentChanged;
    return true;
}

void Entity::updateScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged) {
    struct Frame {
        Entity* entity;
        const Matrix44* world;
        float opacity;
        bool changed;
        bool descend;
        ChildTransform child;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&stack](Entity* e, const Matrix44* world, float opacity, bool changed) {
        Frame f{e, world, opacity, changed, false, ChildTransform(), 0};
        f.descend = e->enterScreenTransform(world, opacity, changed, f.child);
        if (f.descend) e->compactChilds();
        // An entity with no children to visit leaves at once, as it would
        // at its pop.
        if (f.descend && !e->m_childs.empty()) stack.push_back(f);
        else e->leaveScreenTransform(world, opacity, changed);
    };
    enter(this, parentWorld, parentScrOpacity, parentChanged);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.descend && f.next < f.entity->m_childs.size()) {
            Entity* c = f.entity->m_childs[f.next++];
            if (c) {
                const ChildTransform child = f.child;
                enter(c, child.world, child.opacity, child.changed);
            }
            continue;
        }
        const Frame done = f;
        stack.pop_back();
        done.entity->leaveScreenTransform(done.world, done.opacity, done.changed);
    }
}

DrawChilds Entity::enterDraw(DrawState& state) {
    (void)state;
    return m_visible ? DrawChilds::All : DrawChilds::None;
}

void Entity::draw() {
    DrawHandlerErrors errors;
    drawWalk(this, DrawChilds::None, true);
    errors.rethrow();
}

void Entity::drawChilds() {
    DrawHandlerErrors errors;
    drawWalk(this, DrawChilds::All, false);
    errors.rethrow();
}

void Entity::drawForeignChilds() {
    DrawHandlerErrors errors;
    drawWalk(this, DrawChilds::Foreign, false);
    errors.rethrow();
}

void Entity::drawWalk(Entity* start, DrawChilds startChilds, bool enterStart) {
    // An entity's order list holds its own children and entities ordered
    // into it from elsewhere; those are drawn only while their parent shows.
    struct Frame {
        Entity* entity;
        DrawChilds childs;
        bool leave;
        DrawState state;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto open = [&stack](Entity* e, DrawChilds childs, bool leave, DrawState& state) {
        if (childs == DrawChilds::All && !e->drawsChilds()) childs = DrawChilds::None;
        if (childs == DrawChilds::Foreign && !e->hasOrderedDescendants()) childs = DrawChilds::None;
        if (childs != DrawChilds::None) e->compactOrderList();
        if (childs != DrawChilds::None && !e->m_orderList.empty()) {
            stack.push_back(Frame{e, childs, leave, state, 0});
            return;
        }
        // Nothing to draw under it: it leaves at once, as it would at its pop.
        if (leave) e->leaveDraw(state);
    };
    auto enter = [&open](Entity* e) {
        DrawState state;
        DrawChilds childs = e->enterDraw(state);
        open(e, childs, true, state);
    };
    if (enterStart) {
        enter(start);
    } else {
        DrawState none;
        open(start, startChilds, false, none);
    }
    while (!stack.empty()) {
        Frame& f = stack.back();
        Entity* owner = f.entity;
        if (f.childs != DrawChilds::None && f.next < owner->m_orderList.size()) {
            Entity* e = owner->m_orderList[f.next++];
            if (!e) continue;
            if (e->m_parent == owner) {
                if (f.childs == DrawChilds::All) enter(e);
            } else if (e->m_parent && e->m_parent->isGlobalVisible()) {
                enter(e);
            }
            continue;
        }
        Frame done = f;
        stack.pop_back();
        if (done.leave) done.entity->leaveDraw(done.state);
    }
}

namespace {
// The same bits: a point is the same key even when it is not a number.
bool samePoint(const Vector2f& a, const Vector2f& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

Vector2f Entity::screenToLocal(const Vector2f& point) const {
    // Through every ancestor from the top down. Each entity keeps the result
    // for the last point asked: the hit test asks one point for every entry
    // ordered in from elsewhere, so a deep chain ordered into one entity is
    // climbed once, from the nearest ancestor whose result still holds.
    const uint64_t epoch = getChainEpoch();
    std::vector<const Entity*> chain;
    Vector2f p = point;
    for (const Entity* e = this; e; e = e->getParent()) {
        if (e->m_localStamp == epoch && samePoint(e->m_localFrom, point)) {
            p = e->m_localAt;
            break;
        }
        chain.push_back(e);
    }
    for (std::size_t i = chain.size(); i-- > 0;) {
        p = chain[i]->parentToLocal(p);
        chain[i]->m_localStamp = epoch;
        chain[i]->m_localFrom = point;
        chain[i]->m_localAt = p;
    }
    return p;
}

// ---- hit test --------------------------------------------------------------

bool Entity::enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) {
    (void)point;
    (void)query;
    answer = nullptr;
    return true;
}

InputResponder* Entity::findResponder(const Vector2f& point, ResponderQuery& query) {
    // The order list is asked last first. An own child that responds is
    // asked whole (its hooks, then its order list); one that does not is
    // searched only for entities ordered into it from elsewhere; an entity
    // ordered in from elsewhere is asked whole at its own screen position.
    // The first hit travels back up through every leave hook on the way.
    struct Frame {
        Entity* entity;
        Vector2f point;
        bool whole;
        std::size_t next;
    };
    std::vector<Frame> stack;
    InputResponder* result = nullptr;
    bool resultReady = false;

    auto open = [&stack](Entity* e, const Vector2f& p, bool whole) {
        e->compactOrderList();
        stack.push_back(Frame{e, p, whole, e->m_orderList.size()});
    };
    // Enters a whole entity: either it answers at once or its frame opens.
    auto enterWhole = [&](Entity* e, const Vector2f& p) {
        InputResponder* answer = nullptr;
        if (e->enterFindResponder(p, query, answer)) {
            open(e, p, true);
        } else {
            result = answer;
            resultReady = true;
        }
    };

    enterWhole(this, point);
    while (!stack.empty()) {
        if (resultReady) {
            // A child's walk has finished with `result`.
            resultReady = false;
            Frame& f = stack.back();
            if (!result) continue;
            // A hit: this frame is done too.
            Frame done = f;
            stack.pop_back();
            if (done.whole) result = done.entity->leaveFindResponder(done.point, query, result);
            resultReady = true;
            continue;
        }
        Frame& f = stack.back();
        Entity* owner = f.entity;
        const Vector2f ownerPoint = f.point;
        if (f.next == 0) {
            Frame done = f;
            stack.pop_back();
            result = done.whole ? done.entity->leaveFindResponder(done.point, query, nullptr) : nullptr;
            resultReady = true;
            continue;
        }
        Entity* e = owner->m_orderList[--f.next];
        if (!e || query.passesOver(e)) continue;
        if (e->m_parent != owner) {
            if (!e->m_respondable) continue;
            if (e->m_parentResponder && !e->m_parentResponder->isGlobalRespondable()) continue;
            enterWhole(e, e->screenToLocal(query.screenPoint));
        } else if (f.whole && e->isRespondable()) {
            enterWhole(e, e->parentToLocal(ownerPoint));
        } else if (e->hasOrderedDescendants()) {
            open(e, e->parentToLocal(ownerPoint), false);
        }
    }
    return resultReady ? result : nullptr;
}

// ---- log -------------------------------------------------------------------

namespace {
// The log keeps the first 16383 characters of a row (the size of its message
// buffer, Log.cpp): a row indented that far shows nothing but the
// indentation, so a deeper row is indented only that far. Each row is then
// built in time that does not grow with its depth, and reads as before.
constexpr int kLogIndentLimit = 16384 / 4;
} // namespace

std::string Entity::logRow(int depth, LogRowContext& context) {
    std::string row;
    for (int i = 0; i < std::min(depth, kLogIndentLimit); ++i) row += ". . ";
    if (m_pendingParent) row += "<== ";
    row += "'" + (m_name.empty() ? std::string("[anonymous]") : m_name) + "' (" +
           std::to_string(getObjectId()) + ")";
    row += " [" + className(*this) + "] ";
    std::ostringstream order;
    order << m_order;
    row += "   # " + order.str();
    // Active here and everywhere above: what isGlobalActive climbs for.
    const bool active = isActive();
    if (!active) row += "  NO_UPD";
    else if (!context.active) row += "  no_upd";
    context.active = context.active && active;
    if (!isRespondable()) row += "  NO_RESP";
    else if (!isGlobalRespondable()) row += "  no_resp";
    appendLogDetails(row, context);
    return row;
}

void Entity::logContent(int depth) {
    // One row per entity, depth first: the entities queued to move under an
    // entity, then its children. Logging changes nothing, so a stack of what
    // is still to log (pushed last-first) keeps that order. The walk follows
    // getParent (a child queued to move elsewhere is logged there), so each
    // row takes what it needs of the chain above from its parent's row; the
    // chain above this entity is read once, from the top.
    EntityManager* m = manager();
    LogRowContext above;
    std::vector<Entity*> ancestors;
    for (Entity* p = getParent(); p; p = p->getParent()) ancestors.push_back(p);
    for (std::size_t i = ancestors.size(); i-- > 0;) ancestors[i]->logRow(0, above);
    struct Row {
        Entity* entity;
        int depth;
        LogRowContext above;
    };
    std::vector<Row> toLog{{this, depth, above}};
    while (!toLog.empty()) {
        Entity* e = toLog.back().entity;
        const int rowDepth = toLog.back().depth;
        LogRowContext context = toLog.back().above;
        toLog.pop_back();
        Log::writeInfo("%s", e->logRow(rowDepth, context).c_str());
        const int d = rowDepth + 1 + (e->m_pendingParent ? 1 : 0);
        const std::vector<Entity*>& childs = e->getChilds();
        for (std::size_t i = childs.size(); i-- > 0;)
            if (!childs[i]->m_pendingParent) toLog.push_back(Row{childs[i], d, context});
        if (m && !e->m_incoming.empty()) {
            std::vector<Entity*> incoming = m->getIncoming(e);
            for (std::size_t i = incoming.size(); i-- > 0;) toLog.push_back(Row{incoming[i], d, context});
        }
    }
}

void Entity::recordDeletionCause() {
    LuaCheckData* data = getLuaCheckData();
    if (!data || !data->deletionCause.empty()) return;
    const Entity* ancestor = getParent();
    while (ancestor && !ancestor->getLuaCheckData()) ancestor = ancestor->getParent();
    if (!ancestor) return;
    const Entity* parent = getParent();
    // Ids are 64-bit: printed with a matching conversion.
    LogBatch batch;
    Log::writeInfo("Entity '%s' [%llu] deleted from parent [%llu].", m_name.c_str(),
                   static_cast<unsigned long long>(getObjectId()),
                   static_cast<unsigned long long>(parent ? parent->getObjectId() : 0));
    Log::writeInfo("Reason:\n%s", ancestor->getLuaCheckData()->deletionCause.c_str());
    data->deletionCause = batch.takeText();
}

} // namespace QeltEngine
