/*
 * Shares the bookkeeping of holders that show sprites: a check before taking a sprite, the
 * adoption that moves it from another holder, and the release that destroys one no longer used.
 * Each holder lists in m_released the sprites it destroyed; a holder adopting such a sprite asks
 * the former holder to take it back, which cancels the pending destruction through the entity
 * manager. Watched pointers let entries whose sprite has died read as null.
 */
#include "ui/StateSpriteHolder.h"

#include "foundation/Log.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "ui/LockedChild.h"

#include <algorithm>

namespace QeltEngine {

bool StateSpriteHolder::mayTakeStateSprite(Entity* self, SpriteEntity* sprite, const char* operation) const {
    // Walks from self up to the root: a sprite that is self or an ancestor of it would become its
    // own descendant.
    for (const Entity* e = self; e; e = e->getParent()) {
        if (e == sprite) {
            Log::writeError("%s: the sprite %s holds %s itself; refused.", operation,
                            sprite->getNamesChain(false).c_str(), self->getNamesChain(false).c_str());
            return false;
        }
    }
    // Only a holder's own release is taken back: a sprite the script
    // destroyed stays destroyed.
    auto* holder = dynamic_cast<StateSpriteHolder*>(sprite->getParent());
    if (sprite->isDestroyRequested() && !(holder && holder->isReleased(sprite))) {
        Log::writeError("%s: the sprite %s is being destroyed; refused.", operation,
                        sprite->getNamesChain(false).c_str());
        return false;
    }
    // The remaining checks are those of mayTakeOver.
    return mayTakeOver(self, sprite, operation);
}

bool StateSpriteHolder::adoptStateSprite(Entity* self, SpriteEntity* sprite, WatchedPtr<Entity>& previous) {
    Entity* const parent = sprite->getParent();
    WatchedPtr<Entity> from;
    // Kept only when the former parent is a holder, and watched so it reads null if the attach
    // destroyed it.
    if (dynamic_cast<StateSpriteHolder*>(parent)) from.reset(parent);
    if (!adoptLockedChild(self, sprite)) return false;
    // The attach may have run handlers (of a pointer over the sprite): the
    // old holder is read afresh.
    auto* holder = dynamic_cast<StateSpriteHolder*>(from.get());
    // A holder that did not release the sprite finds no entry, and nothing is cancelled.
    if (holder && sprite->isDestroyRequested()) holder->takeBackReleased(sprite);
    // Re-adopting a sprite this holder already shows leaves previous null, so it is never told to
    // let go of its own sprite.
    previous.reset(holder && holder != this ? from.get() : nullptr);
    return true;
}

void StateSpriteHolder::letGoOfPrevious(const WatchedPtr<Entity>& previous, SpriteEntity* sprite) {
    if (auto* holder = dynamic_cast<StateSpriteHolder*>(previous.get())) holder->letGoOfSprite(sprite);
}

void StateSpriteHolder::releaseStateSprite(SpriteEntity* sprite) {
    // Entries whose sprite died in an earlier pass go now.
    m_released.erase(std::remove_if(m_released.begin(), m_released.end(),
                                    [](const WatchedPtr<SpriteEntity>& s) { return !s.get(); }),
                     m_released.end());
    sprite->setLocked(false);
    // A destruction already pending came from elsewhere and is not recorded, so it cannot be taken
    // back.
    if (sprite->isDestroyRequested()) return;
    sprite->destroy();
    if (sprite->isDestroyRequested()) m_released.emplace_back(sprite);
}

bool StateSpriteHolder::isReleased(SpriteEntity* sprite) const {
    return std::any_of(m_released.begin(), m_released.end(),
                       [sprite](const WatchedPtr<SpriteEntity>& s) { return s.get() == sprite; });
}

bool StateSpriteHolder::takeBackReleased(SpriteEntity* sprite) {
    auto it = std::find_if(m_released.begin(), m_released.end(),
                           [sprite](const WatchedPtr<SpriteEntity>& s) { return s.get() == sprite; });
    if (it == m_released.end()) return false;
    m_released.erase(it);
    EntityManager* manager = EntityManager::getInstance();
    // False when there is no manager or it does not cancel; the entry is gone either way.
    return manager && manager->cancelDestroy(sprite);
}

} // namespace QeltEngine
