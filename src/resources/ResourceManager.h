#pragma once
#include "files/FileLookup.h"
#include "foundation/Notification.h"
#include "foundation/RefCounted.h"
#include "foundation/Singleton.h"
#include "resources/Resource.h"
#include "resources/TexturePixelFormat.h"
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct zip;
struct lua_State;

namespace QeltEngine {

class BitmapFont;
class DataStream;
class Font;
class ResourceLoadTask;
class Texture;

// The one owner of loadable content: hands out shared resources by path,
// loads them on one loader thread and finishes them on the main thread, and
// finds their files (localisation, loose files, the zip data package).
class ResourceManager : public Singleton<ResourceManager> {
public:
    // ---- resources -------------------------------------------------------
    RefPtr<Texture> getTexture(const std::string& path, bool instant);
    // A texture read from under `root` (the storage folder, say) in place of
    // the resource root. The root is kept by the texture, so its load on the
    // loader thread reads the file from there.
    RefPtr<Texture> getTextureUnder(const std::string& root, const std::string& path, bool instant);
    // By ending: .ttf/.ttc/.otf a FreeType font, .fnt a bitmap font, else null.
    RefPtr<Font> getFont(const std::string& path);
    // Always an instant load. A template only so that the shader class (the
    // render system's, above this layer) is named where a shader is asked
    // for: getShader<Shader>(path). The cache keeps a reference of its own
    // to every shader it made, so a shader lives until the manager goes
    // whatever its users release.
    template <class S>
    RefPtr<S> getShader(const std::string& path) {
        RefPtr<S> shader = getResource<S>(m_shaderCache, path, true);
        keepShader(shader.get());
        return shader;
    }
    // The references scripts take to shaders (CreateShader). DestroyShader
    // gives them back one at a time; whatever a script never gave back is
    // released with the shader cache when the manager goes.
    void retainShaderForScript(Resource* shader);
    // False, releasing nothing, when no script reference to it is left.
    bool releaseShaderForScript(Resource* shader);

    template <class T>
    RefPtr<T> getResource(ResourceCache& cache, const std::string& path, bool instant,
                          const std::string* root = nullptr);

    // created: the caller has just made the resource, so it queues the load.
    void requestLoad(Resource* resource, bool instant, bool created);
    // The main thread's postload pass, once per game update.
    void processLoadedResources();
    void cancelLoading(ResourceLoadTask* task);
    // Takes the resource out of its cache (its own entry only); takes the cache lock.
    void removeFromCache(Resource* resource);

    RefPtr<Texture> createTexture(const std::string& name, uint32_t width, uint32_t height,
                                  TexturePixelFormat format);
    // The system font's page, decoded at once from the embedded image.
    RefPtr<Texture> createTextureFromMemory();
    void createBuiltinResources();
    void reloadAfterContextLoss();
    void logTextureMemoryUsage();

    Notification<void(Resource*)>* getLastResourceLoadedNotification();
    Notification<void()>* getLoadingQueueIsEmptyNotification() { return &m_queueEmpty; }

    BitmapFont* getSystemFont() const;
    ResourceCache& getFontCache() { return m_fontCache; }
    Resource* getBuiltinProgram(int index) const;
    void setBuiltinProgram(int index, Resource* program);

    // Texture memory, in bytes; changed on the main thread only.
    uint32_t getTextureMemoryUsage() const { return m_textureMemory; }
    void addTextureMemory(uint32_t bytes) { m_textureMemory += bytes; }
    void subtractTextureMemory(uint32_t bytes) { m_textureMemory -= bytes; }

    // The application's minimum alpha-tested value (descriptor field
    // minAlphaTestedValue): textures build their hit-test masks with it on
    // the loader thread, so it is kept here as an atomic copy.
    void setMinAlphaTestedValue(int value) { m_minAlphaTestedValue = value; }
    int getMinAlphaTestedValue() const { return m_minAlphaTestedValue; }

    // What the loader thread may know of the render system, copied on the
    // main thread at every request and postload pass: the loader never touches
    // the render system object itself (it lives and dies on the main thread).
    struct RenderSnapshot {
        bool exists = false;
        bool nonPowerOfTwo = true;
        bool mipmaps = false;
    };
    RenderSnapshot getRenderSnapshot() const;
    void refreshRenderSnapshot();

    // ---- lookup ----------------------------------------------------------
    // File lookup is the files layer's (FileLookup, rooted at the resource
    // root); these forward to it.
    void setResourceRoot(const std::string& root) { m_files.setRoot(root); }
    const std::string& getResourceRoot() const { return m_files.getRoot(); }
    void setResourceLocalizationTag(const std::string& tag) { m_files.setLocalizationTag(tag); }
    std::string getResourceLocalizationTag() const { return m_files.getLocalizationTag(); }
    FileLookup& getFileLookup() { return m_files; }

    // The folder the game's saved files live in (the platform's storage
    // path), handed down by the application.
    void setStorageRoot(const std::string& root) { m_storageRoot = root; }
    const std::string& getStorageRoot() const { return m_storageRoot; }

    // A stream with one reference for the caller, or null.
    DataStream* openFile(const std::string& relativePath) { return m_files.openFile(relativePath); }
    // The same lookup under the given root in place of the resource root.
    DataStream* openFile(const std::string& relativePath, const std::string& root) {
        return m_files.openFile(relativePath, root);
    }
    DataStream* lookupFile(const std::string& fullPath, const std::string& relativePath) {
        return m_files.lookupFile(fullPath, relativePath);
    }
    DataStream* openDiskFile(const std::string& fullPath) { return m_files.openDiskFile(fullPath); }
    DataStream* openPackageEntry(zip* archive, const std::string& relativePath) {
        return m_files.openPackageEntry(archive, relativePath);
    }
    void openDataPackage(const std::string& path, const std::string& password) {
        m_files.openDataPackage(path, password);
    }
    // Closes the package (the destructor does it too); later lookups use the disk only.
    void closeDataPackage() { m_files.closeDataPackage(); }
    bool hasDataPackage() const { return m_files.hasDataPackage(); }
    std::vector<std::string> listFolder(const std::string& folder, bool includeFolders,
                                        bool includeFiles) {
        return m_files.listFolder(folder, includeFolders, includeFiles);
    }
    bool resourceExists(const std::string& path) { return m_files.resourceExists(path); }

    // Resource root and relative path joined; the key of a resource's cache.
    std::string makeCacheKey(const std::string& path) const { return m_files.makeKey(path); }
    // A root and a relative name joined with one "/".
    static std::string joinResourcePath(const std::string& root, const std::string& name) {
        return FileLookup::joinPath(root, name);
    }
    static std::string localizePath(const std::string& name, const std::string& tag) {
        return FileLookup::localizePath(name, tag);
    }
    // Names that would leave the resource root or the package ("..", absolute
    // paths, drive letters) are refused.
    static bool isSafeResourcePath(const std::string& path) { return FileLookup::isSafeResourcePath(path); }

    std::mutex& getPackageLock() { return m_files.getPackageLock(); }
    bool isLoaderThread() const { return std::this_thread::get_id() == m_loaderThread.get_id(); }

    static void registerLua(lua_State* L);

protected:
    ResourceManager();
    ~ResourceManager() override;
    void init() override;

private:
    friend class Texture;
    void loaderThreadProc();
    bool isIdle();
    void processLoadedResources(bool waitForLoaded);
    void destroyTask(ResourceLoadTask* task);
    // Takes a task that has not started or not been finished yet out of the
    // queue or the done list; false when it is in neither (being loaded).
    bool takeQueuedTask(ResourceLoadTask* task);
    // removeFromCache for callers that hold m_cacheLock.
    void unlinkFromCache(Resource* resource);
    void createBuiltinPrograms();
    void reloadShaders();
    void keepShader(Resource* shader);
    // The shader cache's and the scripts' references, at shutdown.
    void releaseShaders();
    std::vector<RefPtr<Texture>> collectTextures();

    FileLookup m_files;
    std::string m_storageRoot;

    // Caches are non-owning; the loader thread reaches the texture cache when a
    // bitmap font asks for its pages, so every cache goes through m_cacheLock.
    // Nothing is released or deleted while it is held (a resource's last
    // release unlinks it under the lock and deletes it after), so it is never
    // taken twice on one thread. While it is held, the queue lock or the
    // done-list lock (cancelling a load) and the count lock may be taken.
    ResourceCache m_textureCache;
    ResourceCache m_createdTextures;
    uint32_t m_textureMemory = 0;
    ResourceCache m_fontCache;
    RefPtr<BitmapFont> m_systemFont;
    ResourceCache m_shaderCache;
    std::map<Resource*, RefPtr<Resource>> m_keptShaders; // the shader cache's own references
    std::map<Resource*, int> m_scriptShaderReferences; // counts of retains, by shader
    RefPtr<Resource> m_builtinPrograms[9];
    std::mutex m_cacheLock;
    friend class Resource;

    std::list<ResourceLoadTask*> m_loadQueue;
    std::mutex m_queueLock;
    std::atomic<ResourceLoadTask*> m_currentTask{nullptr};
    std::list<ResourceLoadTask*> m_doneList;
    std::mutex m_doneLock;
    std::condition_variable m_loadedCondition; // with m_doneLock: a task reached the done list
    bool m_stop = false;
    std::condition_variable m_wakeCondition; // with m_queueLock
    std::thread m_loaderThread;
    Notification<void()> m_queueEmpty{"getLoadingQueueIsEmptyNotification"};
    std::atomic<int> m_minAlphaTestedValue{1};
    std::atomic<int> m_renderSnapshot{0}; // bit 0 exists, 1 non-power-of-two, 2 mipmaps
};

template <class T>
RefPtr<T> ResourceManager::getResource(ResourceCache& cache, const std::string& path, bool instant,
                                       const std::string* root) {
    const std::string key = root ? joinResourcePath(*root, path) : makeCacheKey(path);
    RefPtr<T> result;
    bool created = false;
    {
        std::lock_guard<std::mutex> guard(m_cacheLock);
        auto it = cache.find(key);
        if (it != cache.end() && it->second->getRefCount() > 0)
            result = dynamic_cast<T*>(it->second);
        if (!result) {
            result = new T(path, key);
            // A same-named resource of another type keeps its own object and
            // leaves the cache slot to the newer one.
            if (it != cache.end()) it->second->setOwningCache(nullptr);
            cache[key] = result.get();
            result->setOwningCache(&cache);
            if (root) result->setRootFolder(*root);
            result->init();
            created = true;
        }
    }
    requestLoad(result.get(), instant, created);
    return result;
}

} // namespace QeltEngine
