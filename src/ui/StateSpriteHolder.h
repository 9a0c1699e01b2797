#pragma once
#include "scene/WatchedPtr.h"

#include <vector>

namespace QeltEngine {

class Entity;
class SpriteEntity;

// What shows sprites as the looks of its states (a button's up, over and
// down sprites, a cursor's named states): the sprites are its locked
// children, and one it stops using is destroyed. Changes within one frame
// are taken back safely: a sprite released and installed again before the
// pending pass keeps living, and a sprite another holder shows moves over to
// the new one instead of being shown (and later destroyed) by both.
class StateSpriteHolder {
public:
    virtual ~StateSpriteHolder() = default;

    // Another holder took the sprite over: forget it, without destroying it.
    virtual void letGoOfSprite(SpriteEntity* sprite) = 0;

protected:
    // Whether `sprite` may become a look of `self` (this holder as an
    // entity), changing nothing: false, with an Error row naming
    // `operation`, for `self` or one of its ancestors, for a sprite whose
    // destruction was asked for by anyone but a holder letting it go, and
    // while `self` or the sprite is being destroyed.
    bool mayTakeStateSprite(Entity* self, SpriteEntity* sprite, const char* operation) const;
    // Then makes it a locked child of `self` (false, the sprite left as it
    // was, when the attach is still refused) and takes back a destruction a
    // holder asked for. `previous` becomes the other holder that showed the
    // sprite, if any: tell it (letGoOfPrevious) once the sprite is recorded
    // here, as that may run its handlers.
    bool adoptStateSprite(Entity* self, SpriteEntity* sprite, WatchedPtr<Entity>& previous);
    static void letGoOfPrevious(const WatchedPtr<Entity>& previous, SpriteEntity* sprite);
    // Unlocks and destroys a sprite no state uses any more (the caller
    // checks that), remembering it so that taking it back in this frame
    // cancels the destruction.
    void releaseStateSprite(SpriteEntity* sprite);

private:
    bool isReleased(SpriteEntity* sprite) const;
    // True (and forgotten) when this holder released the sprite and its
    // destruction is still pending.
    bool takeBackReleased(SpriteEntity* sprite);

    std::vector<WatchedPtr<SpriteEntity>> m_released;
};

} // namespace QeltEngine
