#pragma once
#include "foundation/Notification.h"
#include "foundation/RefCounted.h"
#include "resources/Resource.h"

namespace QeltEngine {

// One pending load. The task holds a reference to its resource for its whole
// life; destroying it unlinks the resource and drops the loaded notification
// without firing it.
class ResourceLoadTask {
public:
    explicit ResourceLoadTask(Resource* resource);
    ~ResourceLoadTask();
    ResourceLoadTask(const ResourceLoadTask&) = delete;
    ResourceLoadTask& operator=(const ResourceLoadTask&) = delete;

    Resource* getResource() const { return m_resource.get(); }
    // Fired once with the resource after its postload. Reference-counted so a
    // script holding it never outlives it.
    Notification<void(Resource*)>* getLoadedNotification() const { return m_loaded.get(); }

private:
    RefPtr<Resource> m_resource;
    RefPtr<Notification<void(Resource*)>> m_loaded;
};

} // namespace QeltEngine
