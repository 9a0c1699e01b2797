#include "support/ResourceTestSupport.h"
#include "resources/ResourceLoadTask.h"
#include "resources/Texture.h"
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace QeltEngine;
using namespace QeltTest;

namespace {

// Loads block until the test opens the gate, so the queue can be watched.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    std::vector<std::string> loadOrder;
    int started = 0;

    void close() { std::lock_guard<std::mutex> g(lock); open = false; }
    void release() { { std::lock_guard<std::mutex> g(lock); open = true; } changed.notify_all(); }
    void waitStarted(int count) {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return started >= count; });
    }
};
Gate g_gate;

class GatedResource : public Resource {
public:
    GatedResource(const std::string& path, const std::string& key) : Resource(path, key) {}
    void load() override {
        std::unique_lock<std::mutex> l(g_gate.lock);
        ++g_gate.started;
        g_gate.changed.notify_all();
        g_gate.changed.wait(l, [] { return g_gate.open; });
        g_gate.loadOrder.push_back(getRelativePath());
    }
    void postLoad() override { ++postLoads; }
    int postLoads = 0;
};

// Holds another resource, the way a bitmap font holds its pages, and can run
// code of the test's from its destructor.
class Holder : public Resource {
public:
    Holder(const std::string& path, const std::string& key) : Resource(path, key) {}
    ~Holder() override {
        inner.reset();
        if (onDestroy) onDestroy();
    }
    void load() override {}
    RefPtr<Resource> inner;
    std::function<void()> onDestroy;
};

class ResourceQueue : public testing::Test {
protected:
    void SetUp() override {
        finishLoading();
        g_gate.loadOrder.clear();
        g_gate.started = 0;
        g_gate.open = true;
    }
    void TearDown() override {
        g_gate.release();
        finishLoading();
    }
    RefPtr<GatedResource> get(const std::string& path, bool instant = false) {
        return manager()->getResource<GatedResource>(cache, path, instant);
    }
    RefPtr<Holder> getHolder(const std::string& path) {
        return manager()->getResource<Holder>(cache, path, false);
    }
    bool cached(const std::string& path) { return cache.count(manager()->makeCacheKey(path)) > 0; }
    ResourceCache cache;
};

} // namespace

TEST_F(ResourceQueue, SamePathSameObjectAndInstantMovesTaskToFront) {
    g_gate.close();
    RefPtr<GatedResource> busy = get("busy");
    g_gate.waitStarted(1); // the loader holds "busy"; the rest wait in the queue
    RefPtr<GatedResource> a = get("a"), b = get("b"), c = get("c");
    EXPECT_EQ(get("a").get(), a.get());
    EXPECT_EQ(cache.size(), 4u);
    // "c" is third in the queue. The gate opens only once the instant request
    // has moved it: the queue's back is then "b" instead of "c".
    Notification<void(Resource*)>* bLoaded = b->getLoadTask()->getLoadedNotification();
    std::thread opener([&] {
        while (manager()->getLastResourceLoadedNotification() != bLoaded) std::this_thread::yield();
        g_gate.release();
    });
    RefPtr<GatedResource> c2 = get("c", true);
    opener.join();
    EXPECT_EQ(c2.get(), c.get());
    EXPECT_TRUE(c->isReady());
    finishLoading();
    EXPECT_EQ(g_gate.loadOrder, (std::vector<std::string>{"busy", "c", "a", "b"}));
    for (auto* r : {busy.get(), a.get(), b.get(), c.get()}) {
        EXPECT_TRUE(r->isReady());
        EXPECT_EQ(r->getLoadTask(), nullptr);
    }
    EXPECT_EQ(a->postLoads, 1);
}

TEST_F(ResourceQueue, InstantRequestForTheResourceBeingLoaded) {
    g_gate.close();
    RefPtr<GatedResource> r = get("current");
    g_gate.waitStarted(1);
    RefPtr<GatedResource> queued = get("queued");
    g_gate.release();
    RefPtr<GatedResource> again = get("current", true);
    EXPECT_TRUE(again->isReady());
    finishLoading();
    EXPECT_EQ(g_gate.loadOrder, (std::vector<std::string>{"current", "queued"}));
}

TEST_F(ResourceQueue, ReleasedBeforeLoadingIsCancelledAndLeavesTheCache) {
    g_gate.close();
    RefPtr<GatedResource> busy = get("busy");
    g_gate.waitStarted(1);
    RefPtr<GatedResource> dropped = get("dropped");
    GatedResource* old = dropped.get();
    dropped.reset();
    EXPECT_EQ(cache.count(manager()->makeCacheKey("dropped")), 0u);
    RefPtr<GatedResource> fresh = get("dropped");
    EXPECT_TRUE(fresh.get() != old || fresh->getLoadTask() != nullptr);
    EXPECT_FALSE(fresh->isReady());
    g_gate.release();
    finishLoading();
    EXPECT_EQ(g_gate.loadOrder, (std::vector<std::string>{"busy", "dropped"}));
    EXPECT_TRUE(fresh->isReady());
}

// The last release of a resource whose destructor releases another one (and
// looks names up again) takes the cache lock afresh at every level; the
// dying resources are out of the cache before their destructors run.
TEST_F(ResourceQueue, ReleasesAndLookupsFromADestructor) {
    // Loaded: the holder's own last release.
    RefPtr<Holder> holder = getHolder("holder");
    holder->inner = get("inner");
    finishLoading();
    const uint64_t holderId = holder->getObjectId(), innerId = holder->inner->getObjectId();
    RefPtr<Holder> holderAgain;
    RefPtr<GatedResource> innerAgain;
    holder->onDestroy = [&] {
        holderAgain = getHolder("holder");
        innerAgain = get("inner");
    };
    holder.reset();
    ASSERT_TRUE(holderAgain && innerAgain);
    EXPECT_NE(holderAgain->getObjectId(), holderId);
    EXPECT_NE(innerAgain->getObjectId(), innerId);
    EXPECT_TRUE(cached("holder") && cached("inner"));
    holderAgain.reset();
    innerAgain.reset();
    finishLoading();
    EXPECT_TRUE(cache.empty());
    g_gate.loadOrder.clear();

    // Still queued: the release cancels the holder's load, and the cancelled
    // holder's destructor releases a resource whose load is queued too.
    g_gate.close();
    RefPtr<GatedResource> busy = get("busy");
    g_gate.waitStarted(1);
    holder = getHolder("queued");
    holder->inner = get("queued inner");
    bool destroyed = false;
    holder->onDestroy = [&] {
        destroyed = true;
        EXPECT_FALSE(cached("queued"));
        EXPECT_FALSE(cached("queued inner"));
    };
    holder.reset();
    EXPECT_TRUE(destroyed);
    g_gate.release();
    finishLoading();
    EXPECT_EQ(g_gate.loadOrder, std::vector<std::string>{"busy"});
    busy.reset();
    EXPECT_TRUE(cache.empty());
}

TEST_F(ResourceQueue, CallWhenReadyAndNotifications) {
    EXPECT_EQ(manager()->getLastResourceLoadedNotification(), nullptr);
    g_gate.close();
    RefPtr<GatedResource> r = get("r");
    int calls = 0;
    int postLoadsSeen = -1;
    r->callWhenReady([&](Resource* resource) {
        ++calls;
        postLoadsSeen = static_cast<GatedResource*>(resource)->postLoads;
    });
    Notification<void(Resource*)>* last = manager()->getLastResourceLoadedNotification();
    ASSERT_NE(last, nullptr);
    int lastFired = 0;
    last->connect([&](Resource*) { ++lastFired; });
    int empty = 0;
    manager()->getLoadingQueueIsEmptyNotification()->connect([&] { ++empty; });
    manager()->processLoadedResources();
    EXPECT_EQ(empty, 0); // still loading
    g_gate.release();
    finishLoading();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(postLoadsSeen, 1); // after the postload
    EXPECT_EQ(lastFired, 1);
    EXPECT_EQ(empty, 1);
    manager()->processLoadedResources();
    EXPECT_EQ(empty, 1); // once per subscription
    // Ready: the slot runs before callWhenReady returns.
    r->callWhenReady([&](Resource*) { ++calls; });
    EXPECT_EQ(calls, 2);
    // A later subscription fires only after the next batch.
    manager()->getLoadingQueueIsEmptyNotification()->connect([&] { ++empty; });
    RefPtr<GatedResource> next = get("next");
    finishLoading();
    EXPECT_EQ(empty, 2);
}

namespace {

// Another thread's lookup lands between the resource's creation and its
// load request: init() runs under the cache lock right after the resource is
// made, so a reference taken there is what such a lookup leaves behind.
class LookedUpAtOnce : public Resource {
public:
    LookedUpAtOnce(const std::string& path, const std::string& key) : Resource(path, key) {}
    void init() override { retain(); }
    void load() override {}
};

} // namespace

TEST_F(ResourceQueue, TheCreatorQueuesTheLoadEvenWhenTheOtherThreadAlreadyHoldsIt) {
    RefPtr<LookedUpAtOnce> r = manager()->getResource<LookedUpAtOnce>(cache, "Data/early", false);
    EXPECT_NE(r->getLoadTask(), nullptr);
    finishLoading();
    EXPECT_TRUE(r->isReady());
    r->release(); // the other thread's reference
}

// A picture the loader thread has decoded is not the main thread's until its
// postload: before it, the texture shows no size, no memory and no hit mask
// (as a hit test or a script would see it), then all of them at once.
TEST_F(ResourceQueue, ADecodedPictureIsTheMainThreadsOnlyAtItsPostload) {
    TempFolder root;
    manager()->setResourceRoot(root.slash());
    std::filesystem::create_directories(root.slash() + "Data");
    ScopedRenderSystem renderSystem(false);
    // 40x30, its left half transparent.
    std::vector<uint8_t> rgba(40 * 30 * 4, 255);
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 20; ++x) rgba[(y * 40 + x) * 4 + 3] = 0;
    writeFile(root.slash() + "Data/half.png", makeRgbaPng(40, 30, rgba));

    RefPtr<Texture> t = manager()->getTexture("Data/half.png", false);
    g_gate.close();
    RefPtr<GatedResource> behind = get("behind");
    // Loads run one at a time in queue order: the one behind has started, so
    // the picture is decoded and waits in the done list for its postload.
    g_gate.waitStarted(1);
    EXPECT_FALSE(t->isReady());
    EXPECT_EQ(t->getOriginalWidth(), 0);
    EXPECT_EQ(t->getOriginalHeight(), 0);
    EXPECT_EQ(t->getTextureWidth(), 0);
    EXPECT_EQ(t->getMemory(), 0u);
    EXPECT_TRUE(t->isOpaqueAt(Vector2f(5, 5))); // no mask yet
    g_gate.release();
    finishLoading();
    ASSERT_TRUE(t->isReady());
    EXPECT_EQ(t->getOriginalWidth(), 40);
    EXPECT_EQ(t->getOriginalHeight(), 30);
    EXPECT_EQ(t->getTextureWidth(), 64);
    EXPECT_EQ(t->getMemory(), 64u * 32u * 4u);
    EXPECT_FALSE(t->isOpaqueAt(Vector2f(5, 5)));
    EXPECT_TRUE(t->isOpaqueAt(Vector2f(30, 5)));
}

TEST(ResourceThreads, ManyTexturesLoadOnTheLoaderThread) {
    TempFolder root;
    manager()->setResourceRoot(root.slash());
    std::filesystem::create_directories(root.slash() + "Data/T");
    ScopedRenderSystem renderSystem(false);
    const int count = 120;
    for (int i = 0; i < count; ++i) {
        const uint32_t w = 1 + i % 37, h = 1 + (i * 7) % 29;
        std::vector<uint8_t> rgba(w * h * 4, static_cast<uint8_t>(i));
        writeFile(root.slash() + "Data/T/t" + std::to_string(i) + ".png", makeRgbaPng(w, h, rgba));
    }
    const uint32_t memoryBefore = manager()->getTextureMemoryUsage();
    std::vector<RefPtr<Texture>> textures;
    for (int i = 0; i < count; ++i)
        textures.push_back(manager()->getTexture("Data/T/t" + std::to_string(i) + ".png", false));
    // A few of them are released while queued and a few asked for again.
    for (int i = 0; i < count; i += 10) textures[i].reset();
    for (int i = 5; i < count; i += 10) EXPECT_EQ(manager()->getTexture("Data/T/t" + std::to_string(i) + ".png", false).get(), textures[i].get());
    finishLoading();
    uint32_t memory = 0;
    for (int i = 0; i < count; ++i) {
        if (!textures[i]) continue;
        SCOPED_TRACE(i);
        ASSERT_TRUE(textures[i]->isReady());
        EXPECT_EQ(textures[i]->getOriginalWidth(), 1 + i % 37);
        EXPECT_EQ(textures[i]->getTextureWidth(), static_cast<int>(RenderSystem::nextPowerOfTwo(1 + i % 37)));
        EXPECT_TRUE(textures[i]->hasTextureHandle());
        EXPECT_EQ(textures[i]->getPixels(), nullptr); // CPU copy freed after upload
        memory += textures[i]->getMemory();
    }
    EXPECT_EQ(manager()->getTextureMemoryUsage() - memoryBefore, memory);
    textures.clear();
    EXPECT_EQ(manager()->getTextureMemoryUsage(), memoryBefore);
}

namespace {

std::atomic<int> g_leavesAlive{0};
std::atomic<int> g_badLookups{0};

class Leaf : public Resource {
public:
    Leaf(const std::string& path, const std::string& key) : Resource(path, key) { ++g_leavesAlive; }
    ~Leaf() override { --g_leavesAlive; }
    void load() override {}
};

// Asks for one name and drops it again, over and over; some rounds keep the
// leaf a little longer so the count also passes through 2 and 3.
void lookUpAndDrop(ResourceCache& cache, int rounds) {
    RefPtr<Leaf> kept;
    for (int i = 0; i < rounds; ++i) {
        RefPtr<Leaf> leaf = manager()->getResource<Leaf>(cache, "leaf", false);
        if (!leaf || !leaf->isAlive()) ++g_badLookups;
        if (i % 2) kept = leaf;
        else if (i % 3 == 0) kept.reset();
    }
}

ResourceCache g_hammerCache;
const int kRounds = 50000;
std::atomic<bool> g_hammerStarted{false}, g_mainStarted{false};

// Its load runs the lookups on the loader thread, where a bitmap font asks for
// its pages, once the main thread is ready to run its own at the same time.
class Hammer : public Resource {
public:
    Hammer(const std::string& path, const std::string& key) : Resource(path, key) {}
    void load() override {
        g_hammerStarted = true;
        while (!g_mainStarted) std::this_thread::yield();
        lookUpAndDrop(g_hammerCache, kRounds);
    }
};

} // namespace

// The loader thread and the main thread look up and release the same name at
// once: no lookup hands out a resource that is being destroyed (the sanitizer
// build catches a use after free), none is deleted twice or left behind.
TEST(ResourceThreads, LookupsAndReleasesOfOneNameOnBothThreads) {
    ResourceCache cache;
    const int aliveBefore = g_leavesAlive;
    RefPtr<Hammer> hammer = manager()->getResource<Hammer>(cache, "hammer", false);
    while (!g_hammerStarted) std::this_thread::yield();
    g_mainStarted = true;
    lookUpAndDrop(g_hammerCache, kRounds);
    finishLoading();
    EXPECT_TRUE(hammer->isReady());
    EXPECT_EQ(g_badLookups, 0);
    EXPECT_TRUE(g_hammerCache.empty());
    EXPECT_EQ(g_leavesAlive, aliveBefore);
}
