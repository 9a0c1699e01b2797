#pragma once
#include "foundation/Notification.h"
#include "foundation/Validated.h"

#include <cstdint>

struct lua_State;

namespace QeltEngine {

class Entity;

// Changes one entity a little every frame. Its target owns it and updates it;
// attaching and deleting are requests the entity manager applies in its
// pending pass. A new effector waits, inert, on the grave entity.
class Effector : public Validated {
public:
    Effector();
    Effector(const Effector&) = delete;
    Effector& operator=(const Effector&) = delete;

    // Queued move to e; only from no target or the grave (an effector that
    // runs on an entity is never moved). Null is ignored; an entity being
    // destroyed takes it at once (it dies with the entity).
    virtual void attachTo(Entity* e);
    virtual ~Effector();
    virtual void update(float dt) = 0;

    // The queued target when there is one, else the target.
    Entity* getTarget() const;
    Entity* getAttachedTarget() const { return m_target; }
    void pause() { m_playing = false; }
    void play() { m_playing = true; }
    void resume() { m_playing = true; }
    bool isPaused() const { return !m_playing; }
    bool isPlaying() const { return m_playing; }
    void destroy();
    bool isDestroyed() const { return m_destroyed; }

    // Manager and entity side.
    void setTarget(Entity* target) { m_target = target; }
    void markDestroyed() { m_destroyed = true; }
    // The entity the effector now belongs to, immediately (Entity::addEffector).
    virtual void onAddedTo(Entity* target) { (void)target; }
    // Its queued target died before the move happened.
    virtual void onPendingTargetLost(Entity* target) { (void)target; }
    // The tree update during which Entity::addEffector put it on a list:
    // that update's walk leaves it for the next one.
    void setAddedInUpdate(std::uint64_t update) { m_addedInUpdate = update; }
    std::uint64_t getAddedInUpdate() const { return m_addedInUpdate; }

    static void registerLua(lua_State* L);

    Notification<void(Effector*)> onStart{"onStart"};
    Notification<void(Effector*)> onFinish{"onFinish"};

protected:
    // Fires onStart, unless a handler of onStart asked for it: the start
    // being announced is then that same start.
    void announceStart();

    bool m_playing = true;

private:
    bool m_destroyed = false;
    bool m_announcingStart = false;
    Entity* m_target = nullptr;
    std::uint64_t m_addedInUpdate = 0;
};

} // namespace QeltEngine
