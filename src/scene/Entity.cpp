#include "scene/Entity.h"

#include "foundation/LuaCheckData.h"
#include "foundation/Log.h"
#include "scene/Effector.h"
#include "scene/EntityManager.h"
#include "script/ScriptManager.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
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
    if (EntityManager* m = manager()) {
        if (Entity* game = m->getPublishedGame()) m->attachEntity(this, game);
    }
}

namespace {
// Children are deleted from their parent's destructor. Past this nesting the
// deletion is handed to the outermost destructor running on this thread, so a
// deep chain of entities never exhausts the stack.
constexpr int kMaxNestedDeletes = 64;
thread_local int t_nestedDeletes = 0;
thread_local std::vector<Entity*>* t_deferredDeletes = nullptr;
} // namespace

Entity::~Entity() {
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
        if (e && e->m_orderListOwner == this) e->m_orderListOwner = nullptr;
    m_orderList.clear();
    m_orderHoles = 0;

    // The children leave the list before any handler runs, so a handler that
    // reads this entity's children never sees one that is already freed.
    compactChilds();
    std::vector<Entity*> childs;
    childs.swap(m_childs);
    m_childHoles = 0;
    for (Entity* c : childs) c->m_inParentChilds = false;
    std::vector<Entity*> deferred;
    const bool outermost = t_deferredDeletes == nullptr;
    if (outermost) t_deferredDeletes = &deferred;
    for (std::size_t i = 0; i < childs.size(); ++i) {
        Entity* c = childs[i];
        try {
            c->onDestroy.notify(c);
        } catch (const std::exception&) {
            // The script error has been logged; a destructor cannot pass it on.
        }
        if (t_nestedDeletes >= kMaxNestedDeletes) {
            // Deleted later, after this entity is gone: nothing in it may
            // point back here.
            c->m_parent = nullptr;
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
    }
    if (!child->m_orderParent && child->m_orderListOwner == this) child->leaveOrderList();
}

void Entity::joinOrderList(Entity* owner) {
    int c = m_orderedDescendantCount + (m_orderParent == owner ? 1 : 0);
    m_orderListOwner = owner;
    m_orderIndex = static_cast<int>(owner->m_orderList.size());
    owner->m_orderList.push_back(this);
    m_orderContribution = c;
    if (c > 0)
        for (Entity* x = owner; x; x = x->m_parent) x->m_orderedDescendantCount += c;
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
    int c = m_orderContribution;
    if (c > 0)
        for (Entity* x = owner; x; x = x->m_parent)
            x->m_orderedDescendantCount = std::max(0, x->m_orderedDescendantCount - c);
    m_orderContribution = 0;
    m_orderListOwner = nullptr;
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
    if (m_name == name) return this;
    if (EntityManager* m = manager()) {
        if (!m_incoming.empty()) {
            for (Entity* e : m->getIncoming(this)) {
                if (e->m_destroyRequested) continue;
                if (Entity* found = e->getEntityNamed(name)) return found;
            }
        }
    }
    compactChilds();
    for (std::size_t i = 0; i < m_childs.size(); ++i) {
        Entity* c = m_childs[i];
        if (!c || c->m_destroyRequested || c->m_pendingParent) continue;
        if (Entity* found = c->getEntityNamed(name)) return found;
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
    leaveOrderList();
    m_orderParent = e;
    if (e) joinOrderList(e);
    else if (m_parent) joinOrderList(m_parent);
}

// ---- activity and visibility -----------------------------------------------

void Entity::setActive(bool active) {
    if (EntityManager* m = manager()) m->setPendingActive(this, active);
    else m_active = active;
    onChangeActivity.notify(active);
    notifySubtreeActivity(active);
}

void Entity::notifySubtreeActivity(bool active) {
    std::vector<Entity*> childs(getChilds());
    for (Entity* c : childs) {
        if (c->m_pendingParent) continue;
        c->onChangeActivity.notify(active);
        c->notifySubtreeActivity(active);
    }
    if (!m_incoming.empty())
        if (EntityManager* m = manager())
            for (Entity* e : m->getIncoming(this)) {
                e->onChangeActivity.notify(active);
                e->notifySubtreeActivity(active);
            }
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
    for (const Entity* e = this; e; e = e->getParent())
        if (!e->isVisible()) return false;
    return true;
}

void Entity::setVisible(bool visible) {
    setChanged(true);
    m_visible = visible;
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
    compactChilds();
    for (std::size_t i = 0; i < m_childs.size(); ++i) {
        Entity* c = m_childs[i];
        if (!c) continue;
        if (c->isOfKind(QELT_KIND_RENDERED_OBJECT)) c->onChangeVisibility.notify(visible);
        c->notifySubtreeVisibility(visible);
    }
}

// ---- destruction and effectors ---------------------------------------------

void Entity::destroy() {
    if (m_destroyRequested) return;
    EntityManager* m = manager();
    if (!m) return;
    m->requestDestroy(this);
}

void Entity::destroyChilds() {
    std::vector<Entity*> childs(getChilds());
    for (Entity* c : childs)
        if (!c->m_destroyRequested) c->destroy();
}

void Entity::destroyEffectors() {
    for (Effector* e : m_effectors)
        if (!e->isDestroyed()) e->destroy();
    if (EntityManager* m = manager()) m->destroyPendingEffectorsOf(this);
}

void Entity::addEffector(Effector* e) {
    if (!e) return;
    // An effector has one owner: it leaves its previous list and any queued
    // move, so it can never be deleted twice.
    Entity* old = e->getAttachedTarget();
    if (old && old != this) old->removeEffector(e);
    if (EntityManager* m = manager()) m->dropPendingTarget(e);
    e->setTarget(this);
    if (std::find(m_effectors.begin(), m_effectors.end(), e) == m_effectors.end())
        m_effectors.push_back(e);
    e->onAddedTo(this);
}

void Entity::removeEffector(Effector* e) {
    m_effectors.erase(std::remove(m_effectors.begin(), m_effectors.end(), e), m_effectors.end());
    if (e && e->getAttachedTarget() == this) e->setTarget(nullptr);
}

void Entity::setProperties(std::shared_ptr<ScriptFunctionRef> value) {
    m_properties = std::move(value);
}

// ---- frame -----------------------------------------------------------------

void Entity::updateTree(float dt) {
    // By index: a handler may append an effector or (outside the live tree)
    // a child while the walk runs.
    for (std::size_t i = 0; i < m_effectors.size(); ++i) {
        Effector* e = m_effectors[i];
        if (e->isPlaying() && !e->isDestroyed()) e->update(dt);
    }
    compactChilds();
    for (std::size_t i = 0; i < m_childs.size(); ++i) {
        Entity* c = m_childs[i];
        if (c && c->m_active) c->updateTree(dt);
    }
    update(dt);
    onUpdate.notify(this, dt);
}

void Entity::updateScreenTransform(const Matrix44* parentWorld, float parentScrOpacity,
                                   bool parentChanged) {
    compactChilds();
    for (std::size_t i = 0; i < m_childs.size(); ++i)
        if (Entity* c = m_childs[i]) c->updateScreenTransform(parentWorld, parentScrOpacity, parentChanged);
}

void Entity::draw() {
    if (m_visible) drawChilds();
}

void Entity::drawChilds() {
    compactOrderList();
    for (std::size_t i = 0; i < m_orderList.size(); ++i) {
        Entity* e = m_orderList[i];
        if (!e) continue;
        if (e->m_parent == this) e->draw();
        else if (e->m_parent && e->m_parent->isGlobalVisible()) e->draw();
    }
}

void Entity::drawForeignChilds() {
    if (m_orderedDescendantCount <= 0) return;
    compactOrderList();
    for (std::size_t i = 0; i < m_orderList.size(); ++i) {
        Entity* e = m_orderList[i];
        if (!e || e->m_parent == this) continue;
        if (e->m_parent && e->m_parent->isGlobalVisible()) e->draw();
    }
}

Vector2f Entity::screenToLocal(const Vector2f& point) const {
    if (const Entity* p = getParent()) return parentToLocal(p->screenToLocal(point));
    return parentToLocal(point);
}

// ---- hit test --------------------------------------------------------------

InputResponder* Entity::askForeign(Entity* e, ResponderQuery& query) {
    if (!e->m_respondable) return nullptr;
    if (e->m_parentResponder && !e->m_parentResponder->isGlobalRespondable()) return nullptr;
    return e->findResponder(e->screenToLocal(query.screenPoint), query);
}

InputResponder* Entity::findResponder(const Vector2f& point, ResponderQuery& query) {
    compactOrderList();
    for (std::size_t i = m_orderList.size(); i-- > 0;) {
        Entity* e = m_orderList[i];
        if (!e || e == query.skip) continue;
        InputResponder* r = nullptr;
        if (e->m_parent != this) r = askForeign(e, query);
        else if (e->isRespondable()) r = e->findResponder(e->parentToLocal(point), query);
        else if (e->m_orderedDescendantCount > 0)
            r = e->findForeignResponder(e->parentToLocal(point), query);
        if (r) return r;
    }
    return nullptr;
}

InputResponder* Entity::findForeignResponder(const Vector2f& point, ResponderQuery& query) {
    compactOrderList();
    for (std::size_t i = m_orderList.size(); i-- > 0;) {
        Entity* e = m_orderList[i];
        if (!e || e == query.skip) continue;
        InputResponder* r = nullptr;
        if (e->m_parent != this) r = askForeign(e, query);
        else if (e->m_orderedDescendantCount > 0)
            r = e->findForeignResponder(e->parentToLocal(point), query);
        if (r) return r;
    }
    return nullptr;
}

// ---- log -------------------------------------------------------------------

void Entity::logContent(int depth) {
    std::string row;
    for (int i = 0; i < depth; ++i) row += ". . ";
    if (m_pendingParent) row += "<== ";
    row += "'" + (m_name.empty() ? std::string("[anonymous]") : m_name) + "' (" +
           std::to_string(getObjectId()) + ")";
    row += " [" + className(*this) + "] ";
    std::ostringstream order;
    order << m_order;
    row += "   # " + order.str();
    if (!isActive()) row += "  NO_UPD";
    else if (!isGlobalActive()) row += "  no_upd";
    if (!isRespondable()) row += "  NO_RESP";
    else if (!isGlobalRespondable()) row += "  no_resp";
    appendLogDetails(row);
    Log::writeInfo("%s", row.c_str());

    int d = depth + 1 + (m_pendingParent ? 1 : 0);
    if (!m_incoming.empty())
        if (EntityManager* m = manager())
            for (Entity* e : m->getIncoming(this)) e->logContent(d);
    std::vector<Entity*> childs(getChilds());
    for (Entity* c : childs)
        if (!c->m_pendingParent) c->logContent(d);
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
