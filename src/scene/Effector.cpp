#include "scene/Effector.h"

#include "foundation/FlagScope.h"
#include "scene/Entity.h"
#include "scene/EntityManager.h"
#include "scene/GraveEntity.h"

namespace QeltEngine {

Effector::Effector() {
    if (EntityManager* m = EntityManager::peekInstance())
        if (Entity* grave = m->getGrave()) m->setPendingTarget(this, grave);
}

Effector::~Effector() {
    if (EntityManager* m = EntityManager::peekInstance()) m->forgetEffector(this);
}

void Effector::attachTo(Entity* e) {
    if (!e) return;
    EntityManager* m = EntityManager::peekInstance();
    if (!m) return;
    Entity* grave = m->getGrave();
    if (m_target && m_target != grave) return;
    // An entity being destroyed takes the effector at once, and it dies with
    // the entity, as one given with addEffector does: a queued move would be
    // dropped with the entity and leave the effector nowhere.
    if (e->isDying()) {
        e->addEffector(this);
        return;
    }
    m->setPendingTarget(this, e);
}

Entity* Effector::getTarget() const {
    if (EntityManager* m = EntityManager::peekInstance())
        if (Entity* pending = m->getPendingTarget(const_cast<Effector*>(this))) return pending;
    return m_target;
}

// A handler of onStart that plays the effector again restarts the run, but
// announcing that start again would recurse without end.
void Effector::announceStart() {
    const FlagScope announcing(m_announcingStart);
    if (announcing.entered()) onStart.notify(this);
}

void Effector::destroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    if (EntityManager* m = EntityManager::peekInstance()) m->requestEffectorDestroy(this);
}

} // namespace QeltEngine
