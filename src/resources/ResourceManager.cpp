#include "resources/ResourceManager.h"
#include "foundation/HostSettings.h"
#include "foundation/Log.h"
#include "resources/TextureDevice.h"
#include "resources/BitmapFont.h"
#include "resources/FreeTypeFont.h"
#include "resources/ResourceLoadTask.h"
#include "resources/Texture.h"
#include "foundation/PassErrors.h"
#include <algorithm>
#include <cctype>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <string>
#include <zip.h>

namespace QeltEngine {

namespace {

bool endsWithNoCase(const std::string& text, const char* ending) {
    const size_t n = std::char_traits<char>::length(ending);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != ending[i])
            return false;
    return true;
}

} // namespace

ResourceManager::ResourceManager() {
    Log::writeDebug("resources", "Resource manager constructor.");
    // Every file texture is decoded into a buffer of its own that lives only
    // until the upload. Above the C library's default threshold (128 kB, a
    // 182x182 RGBA image) each such buffer would be mapped fresh, faulted in
    // page by page while the decoder writes it, and unmapped again after the
    // upload, which costs the loader more than the edge padding and the mask
    // together. Blocks up to 32 MB (a 2048x2048 RGBA texture and its padding)
    // come from the heap instead, and are reused warm by the next texture.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    m_loaderThread = std::thread(&ResourceManager::loaderThreadProc, this);
}

void ResourceManager::init() {}

ResourceManager::~ResourceManager() {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_stop = true;
    }
    m_wakeCondition.notify_all();
    if (m_loaderThread.joinable()) m_loaderThread.join();

    std::list<ResourceLoadTask*> tasks;
    tasks.splice(tasks.end(), m_loadQueue);
    if (ResourceLoadTask* current = m_currentTask.exchange(nullptr)) tasks.push_back(current);
    tasks.splice(tasks.end(), m_doneList);
    for (ResourceLoadTask* task : tasks) destroyTask(task);

    closeDataPackage();
    m_systemFont.reset();
    releaseShaders();
    for (RefPtr<Resource>& program : m_builtinPrograms) program.reset();
    Log::writeInfo("ResourceManager destroyed.");
}

// ---------------------------------------------------------------------------
// Getters

RefPtr<Texture> ResourceManager::getTexture(const std::string& path, bool instant) {
    return getResource<Texture>(m_textureCache, path, instant);
}

RefPtr<Texture> ResourceManager::getTextureUnder(const std::string& root, const std::string& path,
                                                 bool instant) {
    return getResource<Texture>(m_textureCache, path, instant, &root);
}

RefPtr<Font> ResourceManager::getFont(const std::string& path) {
    if (endsWithNoCase(path, ".ttf") || endsWithNoCase(path, ".ttc") || endsWithNoCase(path, ".otf"))
        return RefPtr<Font>(getResource<FreeTypeFont>(m_fontCache, path, true));
    if (endsWithNoCase(path, ".fnt")) return RefPtr<Font>(getResource<BitmapFont>(m_fontCache, path, true));
    return RefPtr<Font>();
}

BitmapFont* ResourceManager::getSystemFont() const { return m_systemFont.get(); }

Resource* ResourceManager::getBuiltinProgram(int index) const {
    return index >= 0 && index < 9 ? m_builtinPrograms[index].get() : nullptr;
}

void ResourceManager::setBuiltinProgram(int index, Resource* program) {
    if (index >= 0 && index < 9) m_builtinPrograms[index] = program;
}

// ---------------------------------------------------------------------------
// Queue

void ResourceManager::requestLoad(Resource* resource, bool instant, bool created) {
    // The loader thread never waits for itself (it only asks for bitmap-font
    // pages, which are queued loads anyway).
    if (instant && isLoaderThread()) instant = false;
    // Textures build their hit-test masks on the loader thread with the
    // application's current threshold, copied here on the main thread.
    if (!isLoaderThread()) {
        if (HostSettings* host = HostSettings::get())
            m_minAlphaTestedValue = host->getMinAlphaTestedValue();
        refreshRenderSnapshot();
    }
    const std::string& path = resource->getRelativePath();

    // Whoever made the resource queues its load, even when the other thread
    // has already looked it up again (its count is then above one).
    if (created) {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_loadQueue.empty()) {
            Log::writeDebug("resources", "Notifying loader.");
            m_wakeCondition.notify_one();
        }
        ResourceLoadTask* task = new ResourceLoadTask(resource);
        if (instant) m_loadQueue.push_front(task);
        else m_loadQueue.push_back(task);
    } else {
        if (resource->isReady() || !instant) return;
        std::lock_guard<std::mutex> guard(m_queueLock);
        ResourceLoadTask* task = resource->getLoadTask();
        auto it = std::find(m_loadQueue.begin(), m_loadQueue.end(), task);
        if (task && it != m_loadQueue.end()) {
            Log::writeDebug("resources", "Moving resource '%s' to instant loading.", path.c_str());
            m_loadQueue.splice(m_loadQueue.begin(), m_loadQueue, it);
        }
    }

    if (instant && !resource->isReady()) {
        Log::writeDebug("resources", "Waiting for instant loading of resource '%s'.", path.c_str());
        while (!resource->isReady()) {
            processLoadedResources(true);
            if (!resource->isReady() && !resource->getLoadTask()) break; // lost its task: never ready
        }
        Log::writeDebug("resources", "Resource '%s' instant loading finished.", path.c_str());
    }
}

void ResourceManager::loaderThreadProc() {
    Log::writeDebug("resources", "[Loader]  Thread started.");
    for (;;) {
        ResourceLoadTask* task = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            while (m_loadQueue.empty()) {
                if (m_stop) break;
                Log::writeDebug("resources", "[Loader]  No work to do, going sleep...");
                m_wakeCondition.wait(lock);
                Log::writeDebug("resources", "[Loader]  Woke up.");
            }
            if (m_stop) break;
            task = m_loadQueue.front();
            m_loadQueue.pop_front();
            m_currentTask.store(task);
            Log::writeDebug("resources", "[Loader]  Got resource to load: '%s'.",
                            task->getResource()->getRelativePath().c_str());
        }
        Resource* resource = task->getResource();
        Log::writeDebug("resources", "[Loader]  starting loading...");
        resource->load();
        Log::writeDebug("resources", "[Loader]  Loaded resource: '%s'.", resource->getRelativePath().c_str());
        {
            std::lock_guard<std::mutex> guard(m_doneLock);
            m_doneList.push_back(task);
            m_currentTask.store(nullptr);
        }
        m_loadedCondition.notify_all();
    }
    Log::writeDebug("resources", "[Loader]  Thread finished.");
}

bool ResourceManager::isIdle() {
    bool idle;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        idle = m_loadQueue.empty() && !m_currentTask.load();
    }
    if (!idle) return false;
    std::lock_guard<std::mutex> guard(m_doneLock);
    return m_doneList.empty() && !m_currentTask.load();
}

void ResourceManager::processLoadedResources() { processLoadedResources(false); }

void ResourceManager::processLoadedResources(bool waitForLoaded) {
    refreshRenderSnapshot();
    // Pace the pass while loads are outstanding, but wake as soon as the
    // loader hands a task over instead of sleeping a fixed time. An instant
    // wait blocks until something is there to finish.
    bool outstanding;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        outstanding = !m_loadQueue.empty() || m_currentTask.load();
    }
    if (outstanding) {
        std::unique_lock<std::mutex> lock(m_doneLock);
        auto loaded = [this] {
            if (!m_doneList.empty()) return true;
            if (m_currentTask.load()) return false;
            std::lock_guard<std::mutex> queueGuard(m_queueLock); // queue lock inside done lock only here
            return m_loadQueue.empty() || m_stop;
        };
        if (waitForLoaded) m_loadedCondition.wait(lock, loaded);
        else m_loadedCondition.wait_for(lock, std::chrono::milliseconds(16), loaded);
    }

    for (;;) {
        ResourceLoadTask* task = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_doneLock);
            if (m_doneList.empty()) break;
            task = m_doneList.front();
            m_doneList.pop_front();
        }
        // Freed also when a handler below fails or exits: the tasks after it
        // stay in the list for the next pass.
        const std::unique_ptr<ResourceLoadTask> done(task);
        Resource* resource = task->getResource();
        const std::string path = resource->getRelativePath();
        Log::writeDebug("resources", "Postloading resource: '%s'.", path.c_str());
        resource->postLoad();
        resource->setReady(true);
        Log::writeDebug("resources", "Resource: '%s' is ready.", path.c_str());
        resource->setLoadTask(nullptr);
        // Keep the notification alive through its own emission even when a
        // handler drops the last outside reference to it.
        RefPtr<Notification<void(Resource*)>> loaded(task->getLoadedNotification());
        loaded->notify(resource);
    }

    // Once per subscription: a handler that loads at once comes back here
    // and must not hear of it again.
    if (m_queueEmpty.hasSignal() && isIdle()) m_queueEmpty.notifyOnce();
}

void ResourceManager::refreshRenderSnapshot() {
    TextureDevice* renderSystem = getTextureDevice();
    int bits = 0;
    if (renderSystem) {
        bits = 1;
        if (renderSystem->isTextureNonPowerOfTwoSupport()) bits |= 2;
        if (renderSystem->isMipmapsEnabled()) bits |= 4;
    }
    m_renderSnapshot = bits;
}

ResourceManager::RenderSnapshot ResourceManager::getRenderSnapshot() const {
    const int bits = m_renderSnapshot;
    RenderSnapshot snapshot;
    snapshot.exists = bits & 1;
    snapshot.nonPowerOfTwo = !(bits & 1) || (bits & 2);
    snapshot.mipmaps = bits & 4;
    return snapshot;
}

void ResourceManager::destroyTask(ResourceLoadTask* task) { delete task; }

void ResourceManager::cancelLoading(ResourceLoadTask* task) {
    if (takeQueuedTask(task)) destroyTask(task);
}

bool ResourceManager::takeQueuedTask(ResourceLoadTask* task) {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        auto it = std::find(m_loadQueue.begin(), m_loadQueue.end(), task);
        if (it != m_loadQueue.end()) {
            m_loadQueue.erase(it);
            return true;
        }
    }
    std::lock_guard<std::mutex> guard(m_doneLock);
    auto it = std::find(m_doneList.begin(), m_doneList.end(), task);
    if (it == m_doneList.end()) return false;
    m_doneList.erase(it);
    return true;
}

void ResourceManager::removeFromCache(Resource* resource) {
    std::lock_guard<std::mutex> guard(m_cacheLock);
    unlinkFromCache(resource);
}

void ResourceManager::unlinkFromCache(Resource* resource) {
    ResourceCache* cache = resource->getOwningCache();
    if (!cache) return;
    auto it = cache->find(resource->getCacheKey());
    // Only our own entry: the slot may already belong to a newer resource.
    if (it != cache->end() && it->second == resource) cache->erase(it);
    resource->setOwningCache(nullptr);
}

Notification<void(Resource*)>* ResourceManager::getLastResourceLoadedNotification() {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (!m_loadQueue.empty()) return m_loadQueue.back()->getLoadedNotification();
        if (ResourceLoadTask* current = m_currentTask.load()) return current->getLoadedNotification();
    }
    std::lock_guard<std::mutex> guard(m_doneLock);
    if (!m_doneList.empty()) return m_doneList.back()->getLoadedNotification();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Created textures, built-ins, context loss, memory report

RefPtr<Texture> ResourceManager::createTexture(const std::string& name, uint32_t width,
                                               uint32_t height, TexturePixelFormat format) {
    RefPtr<Texture> texture(new Texture(name, width, height, format));
    {
        std::lock_guard<std::mutex> guard(m_cacheLock);
        m_createdTextures[texture->getCacheKey()] = texture.get();
        texture->setOwningCache(&m_createdTextures);
    }
    texture->postLoad();
    texture->setReady(true);
    return texture;
}

RefPtr<Texture> ResourceManager::createTextureFromMemory() {
    RefPtr<Texture> texture(Texture::createSystemFontPage());
    texture->postLoad();
    texture->setReady(true);
    return texture;
}

void ResourceManager::createBuiltinResources() {
    m_systemFont = BitmapFont::createSystemFont();
    createBuiltinPrograms();
}

// The references are taken under the cache lock, so a texture the loader
// thread lets go of meanwhile stays alive until the caller is done with it.
std::vector<RefPtr<Texture>> ResourceManager::collectTextures() {
    std::vector<RefPtr<Texture>> textures;
    std::lock_guard<std::mutex> guard(m_cacheLock);
    for (ResourceCache* cache : {&m_textureCache, &m_createdTextures})
        for (auto& entry : *cache)
            if (Texture* texture = dynamic_cast<Texture*>(entry.second)) textures.emplace_back(texture);
    return textures;
}

void ResourceManager::reloadAfterContextLoss() {
    m_textureMemory = 0;
    std::vector<RefPtr<Texture>> files, created;
    {
        std::lock_guard<std::mutex> guard(m_cacheLock);
        for (auto& entry : m_textureCache)
            if (entry.second->isReady()) files.emplace_back(static_cast<Texture*>(entry.second));
        for (auto& entry : m_createdTextures) created.emplace_back(static_cast<Texture*>(entry.second));
    }
    // Every texture and program is rebuilt, also past one whose onReloaded
    // handler fails: one left behind would keep the dead context's handle.
    PassErrors errors;
    for (RefPtr<Texture>& texture : files) errors.run([&] { texture->reload(); });
    for (RefPtr<Texture>& texture : created) errors.run([&] { texture->reloadCreated(); });
    if (m_systemFont && m_systemFont->getPageCount() > 0)
        if (Texture* page = m_systemFont->getPage(0)) page->reloadSystemFontPage();
    errors.run([&] { reloadShaders(); });
    errors.rethrow();
}

void ResourceManager::logTextureMemoryUsage() {
    std::vector<RefPtr<Texture>> textures = collectTextures();
    std::stable_sort(textures.begin(), textures.end(), [](const RefPtr<Texture>& a, const RefPtr<Texture>& b) {
        return a->getMemory() > b->getMemory();
    });
    const std::string dashes(104, '-');
    LogBatch batch;
    Log::writeInfo("Texture memory usage:  %s", dashes.c_str());
    uint64_t total = 0;
    for (const RefPtr<Texture>& t : textures) {
        total += t->getMemory();
        if (t->getTextureWidth() != t->getOriginalWidth() || t->getTextureHeight() != t->getOriginalHeight())
            Log::writeInfo("%5d kB  |  '%s'  %dx%d  (from %dx%d)", static_cast<int>(t->getMemory() >> 10),
                           t->getRelativePath().c_str(), t->getTextureWidth(), t->getTextureHeight(),
                           t->getOriginalWidth(), t->getOriginalHeight());
        else
            Log::writeInfo("%5d kB  |  '%s'  %dx%d", static_cast<int>(t->getMemory() >> 10),
                           t->getRelativePath().c_str(), t->getOriginalWidth(), t->getOriginalHeight());
    }
    Log::writeInfo("Overall: %d MB  %s", static_cast<int>(total >> 20), dashes.c_str());
}

} // namespace QeltEngine
