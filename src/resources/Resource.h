#pragma once
#include "foundation/Notification.h"
#include "foundation/RefCounted.h"
#include <atomic>
#include <functional>
#include <map>
#include <string>

struct lua_State;

namespace QeltEngine {

class Resource;
class ResourceLoadTask;
using ResourceCache = std::map<std::string, Resource*>;

// Base of everything the resource manager loads and caches. Loading is split
// in two: `load` (file reading and decoding, on the loader thread, no
// graphics) and `postLoad` (graphics upload, main thread).
class Resource : public RefCounted {
public:
    // A script's value of a resource lasts as long as the resource (fields on
    // it, weak-keyed entries), as every engine object's does; one that lives
    // as long as its value (a texture a script made) says so on its record.
    static constexpr bool kLuaValueLastsWithObject = true;

    Resource(const std::string& relativePath, const std::string& cacheKey);
    ~Resource() override;

    // When the one reference left is the pending load's own, nobody wants the
    // resource any more: the load is cancelled, and with it the resource.
    // Either way a resource that goes has left its cache before it is deleted.
    bool release() override;

    virtual void init() {}
    virtual void load() = 0;
    virtual void postLoad() {}

    bool isReady() const { return m_ready.load(); }
    const std::string& getRelativePath() const { return m_relativePath; }
    const std::string& getCacheKey() const { return m_cacheKey; }
    // The folder the file is read from; empty for the resource root.
    const std::string& getRootFolder() const { return m_rootFolder; }

    // Runs the slot at once when ready (returning an empty connection), or
    // right after the postload otherwise.
    Connection callWhenReady(const std::function<void(Resource*)>& slot);

    Notification<void(Resource*)> onReloaded;

    static void registerLua(lua_State* L);

    // Manager side.
    void setReady(bool ready) { m_ready.store(ready); }
    ResourceLoadTask* getLoadTask() const { return m_loadTask.load(); }
    void setLoadTask(ResourceLoadTask* task) { m_loadTask.store(task); }
    ResourceCache* getOwningCache() const { return m_owningCache; }
    void setOwningCache(ResourceCache* cache) { m_owningCache = cache; }
    // Set once, before the load is queued.
    void setRootFolder(const std::string& root) { m_rootFolder = root; }

private:
    std::atomic<bool> m_ready{false};
    std::string m_relativePath;
    std::string m_cacheKey;
    std::string m_rootFolder;
    std::atomic<ResourceLoadTask*> m_loadTask{nullptr};
    ResourceCache* m_owningCache = nullptr; // guarded by the manager's cache lock
};

} // namespace QeltEngine
