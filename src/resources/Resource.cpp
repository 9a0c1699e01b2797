#include "resources/Resource.h"
#include "resources/ResourceLoadTask.h"
#include "resources/ResourceManager.h"
#include <mutex>

namespace QeltEngine {

Resource::Resource(const std::string& relativePath, const std::string& cacheKey)
    : m_relativePath(relativePath), m_cacheKey(cacheKey) {}

Resource::~Resource() {
    // Never bring the manager back to life during shutdown: a resource
    // released after it is gone has no cache left to leave.
    if (m_owningCache && !ResourceManager::isDestroyed())
        if (ResourceManager* manager = ResourceManager::peekInstance()) manager->removeFromCache(this);
}

bool Resource::release() {
    ResourceManager* manager =
        ResourceManager::isDestroyed() ? nullptr : ResourceManager::peekInstance();
    // The cache lock is held across the last release and the deletion, so a
    // lookup on the loader thread never picks up a resource that is dying.
    std::unique_lock<std::recursive_mutex> guard;
    if (manager) guard = std::unique_lock<std::recursive_mutex>(manager->m_cacheLock);
    if (RefCounted::release()) return true;
    ResourceLoadTask* task = getLoadTask();
    if (manager && task && getRefCount() == 1) manager->cancelLoading(task);
    return false;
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
