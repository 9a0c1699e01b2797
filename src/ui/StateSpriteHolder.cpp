#include "ui/StateSpriteHolder.h"

#include "foundation/Log.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"

#include <algorithm>

namespace QeltEngine {

bool StateSpriteHolder::takeStateSprite(Entity* self, SpriteEntity* sprite, const char* operation) {
    for (const Entity* e = self; e; e = e->getParent()) {
        if (e == sprite) {
            Log::writeError("%s: the sprite %s holds %s itself; refused.", operation,
                            sprite->getNamesChain(false).c_str(), self->getNamesChain(false).c_str());
            return false;
        }
    }
    auto* holder = dynamic_cast<StateSpriteHolder*>(sprite->getParent());
    if (sprite->isDestroyRequested()) {
        // Only a holder's own release is taken back: a sprite the script
        // destroyed stays destroyed.
        if (!holder || !holder->takeBackReleased(sprite)) {
            Log::writeError("%s: the sprite %s is being destroyed; refused.", operation,
                            sprite->getNamesChain(false).c_str());
            return false;
        }
    }
    if (holder && holder != this) holder->letGoOfSprite(sprite);
    return true;
}

void StateSpriteHolder::releaseStateSprite(SpriteEntity* sprite) {
    // Entries whose sprite died in an earlier pass go now.
    m_released.erase(std::remove_if(m_released.begin(), m_released.end(),
                                    [](const WatchedPtr<SpriteEntity>& s) { return !s.get(); }),
                     m_released.end());
    sprite->setLocked(false);
    if (sprite->isDestroyRequested()) return;
    sprite->destroy();
    if (sprite->isDestroyRequested()) m_released.emplace_back(sprite);
}

bool StateSpriteHolder::takeBackReleased(SpriteEntity* sprite) {
    auto it = std::find_if(m_released.begin(), m_released.end(),
                           [sprite](const WatchedPtr<SpriteEntity>& s) { return s.get() == sprite; });
    if (it == m_released.end()) return false;
    m_released.erase(it);
    EntityManager* manager = EntityManager::getInstance();
    return manager && manager->cancelDestroy(sprite);
}

} // namespace QeltEngine
