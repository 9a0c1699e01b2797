#include "resources/ResourceLoadTask.h"

namespace QeltEngine {

ResourceLoadTask::ResourceLoadTask(Resource* resource)
    : m_resource(resource), m_loaded(new Notification<void(Resource*)>("getLastResourceLoadedNotification")) {
    resource->setLoadTask(this);
}

ResourceLoadTask::~ResourceLoadTask() {
    if (m_resource && m_resource->getLoadTask() == this) m_resource->setLoadTask(nullptr);
    m_loaded->removeAll();
    m_loaded.reset();
    m_resource.reset(); // may delete the resource, which then leaves its cache
}

} // namespace QeltEngine
