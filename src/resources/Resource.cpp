#include "resources/Resource.h"
#include "resources/ResourceLoadTask.h"
#include "resources/ResourceManager.h"
#include <mutex>

namespace QeltEngine {

Resource::Resource(const std::string& relativePath, const std::string& cacheKey)
    : m_relativePath(relativePath), m_cacheKey(cacheKey) {}

Resource::~Resource() {
    // A release through the manager has already taken the resource out of its
    // cache; this covers any other way of deleting one. Never bring the
    // manager back to life during shutdown: a resource released after it is
    // gone has no cache left to leave.
    if (m_owningCache && !ResourceManager::isDestroyed())
        if (ResourceManager* manager = ResourceManager::peekInstance()) manager->removeFromCache(this);
}

bool Resource::release() {
    ResourceManager* manager =
        ResourceManager::isDestroyed() ? nullptr : ResourceManager::peekInstance();
    if (!manager) return RefCounted::release();
    // Whether the resource goes is settled under the cache lock, and a resource
    // that goes leaves its cache before the lock is let go: a lookup on the
    // other thread either took its reference first or makes a new resource, and
    // never hands out one that is being destroyed. The deletion runs after the
    // lock is let go, so destructors that release resources of their own (a
    // bitmap font its pages) take it afresh.
    bool dead;
    ResourceLoadTask* cancelled = nullptr;
    {
        std::lock_guard<std::mutex> guard(manager->m_cacheLock);
        dead = dropReference();
        if (dead) {
            manager->unlinkFromCache(this);
        } else if (ResourceLoadTask* task = getLoadTask()) {
            // The one reference left is the pending load's: the load is
            // cancelled, and with it the resource.
            if (getRefCount() == 1 && manager->takeQueuedTask(task)) {
                manager->unlinkFromCache(this);
                cancelled = task;
            }
        }
    }
    if (dead) delete this;
    else if (cancelled) manager->destroyTask(cancelled); // drops the last reference
    return dead || cancelled;
}

Connection Resource::callWhenReady(const std::function<void(Resource*)>& slot) {
    if (isReady()) {
        slot(this);
        return Connection();
    }
    ResourceLoadTask* task = getLoadTask();
    if (!task) return Connection();
    return task->getLoadedNotification()->connect(slot);
}

} // namespace QeltEngine
