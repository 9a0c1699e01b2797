#include "ui/LockedChild.h"

#include "foundation/Log.h"
#include "scene/Entity.h"
#include "scene/EntityManager.h"

namespace QeltEngine {

bool mayTakeOver(const Entity* holder, const Entity* child, const char* operation) {
    // A dying holder goes with everything it holds; what it would take
    // over is refused by the attach anyway, so it is refused first, before
    // anything of it changed.
    if (child->isDying()) {
        Log::writeError("%s: %s is being destroyed; refused.", operation, child->getNamesChain(false).c_str());
        return false;
    }
    if (!holder->isDying()) return true;
    Log::writeError("%s: %s is being destroyed; %s is left as it was.", operation,
                    holder->getNamesChain(false).c_str(), child->getNamesChain(false).c_str());
    return false;
}

bool adoptLockedChild(Entity* holder, Entity* child) {
    const bool wasLocked = child->isLocked();
    child->setLocked(false);
    EntityManager::attach(child, holder);
    // A queued move counts: the new parent answers at once.
    if (child->getParent() != holder) {
        child->setLocked(wasLocked);
        return false;
    }
    child->setLocked(true);
    return true;
}

} // namespace QeltEngine
