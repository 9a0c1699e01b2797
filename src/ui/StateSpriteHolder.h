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
    // Before `sprite` becomes a look of `self` (this holder as an entity):
    // false, with an Error row naming `operation`, for `self` or one of its
    // ancestors (the attach would refuse it) and for a sprite whose
    // destruction was asked for by anyone but a holder letting it go; a
    // destruction a holder asked for is taken back; a holder that still
    // shows the sprite lets go of it.
    bool takeStateSprite(Entity* self, SpriteEntity* sprite, const char* operation);
    // Unlocks and destroys a sprite no state uses any more (the caller
    // checks that), remembering it so that taking it back in this frame
    // cancels the destruction.
    void releaseStateSprite(SpriteEntity* sprite);

private:
    // True (and forgotten) when this holder released the sprite and its
    // destruction is still pending.
    bool takeBackReleased(SpriteEntity* sprite);

    std::vector<WatchedPtr<SpriteEntity>> m_released;
};

} // namespace QeltEngine
