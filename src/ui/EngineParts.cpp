/*
 * Walks the entity's subtree with an explicit stack instead of recursion, and marks every entity
 * it reaches as an engine part, whether reached as a child or through the manager's incoming list
 * for it.
 */
#include "ui/EngineParts.h"

#include "scene/Entity.h"
#include "scene/EntityManager.h"

#include <vector>

namespace QeltEngine {

void markEngineParts(Entity* entity) {
    if (!entity) return;
    // Without a manager, only real children are followed.
    EntityManager* manager = EntityManager::peekInstance();
    std::vector<Entity*> toVisit{entity};
    while (!toVisit.empty()) {
        Entity* e = toVisit.back();
        toVisit.pop_back();
        e->setEnginePart();
        for (Entity* child : e->getChilds())
            if (child) toVisit.push_back(child);
        if (manager)
            for (Entity* incoming : manager->getIncoming(e)) toVisit.push_back(incoming);
    }
}

} // namespace QeltEngine
