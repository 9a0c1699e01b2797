// Sprites on pictures loaded in the background: what the main thread sees of
// a picture the loader thread is decoding, and the size a sprite takes from
// its picture whichever came first, the picture or the script's calls.
#include "input/InputDispatcher.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/EntityManager.h"
#include "scene/NinePatchSpriteEntity.h"
#include "scene/SpriteEntity.h"
#include "scene/ZoomEntity.h"
#include "support/ResourceTestSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace QeltEngine;

namespace {

class SpriteTextures : public ::testing::Test {
protected:
    void SetUp() override {
        InputDispatcher::setScene(EntityManager::getInstance());
        resources = ResourceManager::getInstance();
        QeltTest::finishLoading();
        savedRoot = resources->getResourceRoot();
        resources->closeDataPackage();
        resources->setResourceRoot(data.slash());
    }
    void TearDown() override {
        clearScene();
        resources->setResourceRoot(savedRoot);
    }
    // A frame as the main loop runs it: finished loads are postloaded, the
    // tree is updated and the resting pointer hit-tested again.
    void frame(float dt = 1.0f / 60) { InputDispatcher::getInstance()->onGameUpdate(dt); }
    // Every sprite goes, and with them their pictures.
    void clearScene() {
        EntityManager* m = EntityManager::getInstance();
        m->processPending();
        m->getGame()->destroyChilds();
        frame();
        QeltTest::finishLoading();
    }
    void picture(const std::string& name, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
        QeltTest::writeFile(data.slash() + name, QeltTest::makeRgbaPng(width, height, rgba));
    }

    ResourceManager* resources = nullptr;
    std::string savedRoot;
    TempFolder data;
};

// A hover that swaps pictures every frame while the pointer rests on the
// sprite: every frame's hit test meets a picture that the loader thread is
// decoding. Until its postload the picture has no size and no mask (the hit
// test takes it as opaque), never a half-written one.
TEST_F(SpriteTextures, PicturesSwappedEveryFrameUnderARestingPointerAreSeenWhole) {
    QeltTest::ScopedRenderSystem renderer(true);
    const int kPictures = 8;
    const uint32_t side = 256;
    for (int i = 0; i < kPictures; ++i) {
        // Transparent at the top-left corner, opaque from column 16 on.
        std::vector<uint8_t> rgba(side * side * 4, static_cast<uint8_t>(40 + i));
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < 16; ++x) rgba[(y * side + x) * 4 + 3] = 0;
        picture("p" + std::to_string(i) + ".png", side, side, rgba);
    }
    SpriteEntity* sprite = SpriteEntity::create("", false, false);
    sprite->setSize(Vector2f(200, 200));
    sprite->setPosition(Vector2f(300, 300));
    InputDispatcher* input = InputDispatcher::getInstance();
    input->activationSignal.notify(true);
    input->onMouseMove(Vector2f(300, 300));
    frame();

    int halfSeen = 0, loadingSeen = 0, readySeen = 0;
    for (int f = 0; f < 300; ++f) {
        sprite->setTexture("p" + std::to_string(f % kPictures) + ".png");
        Texture* t = sprite->getTexture();
        ASSERT_NE(t, nullptr);
        // What a hit test reads, for as long as the loader needs to finish:
        // the decoding ends meanwhile, the postload only in the frame below.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (!t->isReady() && std::chrono::steady_clock::now() < until) {
            ++loadingSeen;
            if (t->getOriginalWidth() != 0 || t->getTextureWidth() != 0 || !t->isOpaqueAt(Vector2f(0, 0)))
                ++halfSeen;
        }
        frame();
        if (t->isReady()) {
            ++readySeen;
            EXPECT_EQ(t->getOriginalWidth(), static_cast<int>(side));
            EXPECT_FALSE(t->isOpaqueAt(Vector2f(0, 0)));
            EXPECT_TRUE(t->isOpaqueAt(Vector2f(100, 0)));
        }
    }
    input->activationSignal.notify(false);
    EXPECT_EQ(halfSeen, 0);
    EXPECT_GT(loadingSeen, 0);
    EXPECT_GT(readySeen, 0);
}

// setAnimationFrameSize(32, 32) on a 128x32 sheet of four frames, the same
// calls for every enemy: the first one's sheet is still loading at the calls,
// every later one's has loaded. A sprite given no size is drawn at one
// frame's size in both timings, one given a size keeps it.
TEST_F(SpriteTextures, TheSameCallsGiveTheSameSizeWhetherThePictureLoadedBeforeOrAfter) {
    QeltTest::ScopedRenderSystem renderer(true);
    picture("sheet.png", 128, 32, std::vector<uint8_t>(128 * 32 * 4, 200));
    struct Case {
        const char* name;
        std::function<void(SpriteEntity*)> calls;
        Vector2f size;
        int frames;
    };
    const Case cases[] = {
        {"frame size", [](SpriteEntity* s) { s->setAnimationFrameSize(32, 32); }, Vector2f(32, 32), 4},
        {"no calls", [](SpriteEntity*) {}, Vector2f(128, 32), 1},
        {"frame size changed", [](SpriteEntity* s) { s->setAnimationFrameSize(32, 32); s->setAnimationFrameSize(64, 32); },
         Vector2f(64, 32), 2},
        {"own size, then frame size", [](SpriteEntity* s) { s->setSize(50, 40); s->setAnimationFrameSize(32, 32); },
         Vector2f(50, 40), 4},
        {"frame size, then own size", [](SpriteEntity* s) { s->setAnimationFrameSize(32, 32); s->setSize(50, 40); },
         Vector2f(50, 40), 4},
        {"animation size", [](SpriteEntity* s) { s->setAnimationSize(64, 32); }, Vector2f(64, 32), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteEntity* first = SpriteEntity::create("sheet.png", false, false);
        ASSERT_FALSE(first->getTexture()->isReady());
        c.calls(first);
        QeltTest::finishLoading();
        SpriteEntity* later = SpriteEntity::create("sheet.png", false, false);
        ASSERT_TRUE(later->getTexture()->isReady());
        c.calls(later);
        for (SpriteEntity* s : {first, later}) {
            EXPECT_EQ(s->getWidth(), c.size.x) << (s == first ? "loaded after" : "loaded before");
            EXPECT_EQ(s->getHeight(), c.size.y) << (s == first ? "loaded after" : "loaded before");
            EXPECT_EQ(s->getFramesCount(), c.frames) << (s == first ? "loaded after" : "loaded before");
            EXPECT_EQ(s->getHotSpot().x, c.size.x / 2); // centred, none was set
        }
        clearScene(); // the sheet goes with its sprites: the next case loads it afresh
    }
}

// Every call that changes what a sprite shows, in three timings: every
// picture loaded before the calls, only the first picture loaded (the swap's
// picture loads after), nothing loaded before. Whatever the timing, a sprite
// nobody gave a size ends at the size of what it shows (the texture
// rectangle, the frame, the picture it shows now), one given a size keeps it.
TEST_F(SpriteTextures, EveryCallGivesTheSameSizeInEveryTiming) {
    QeltTest::ScopedRenderSystem renderer(true);
    const std::vector<uint8_t> grey(200 * 200 * 4, 200);
    picture("sheet.png", 128, 32, grey);
    picture("cards.png", 100, 60, grey);
    picture("a.png", 20, 30, grey);
    picture("b.png", 30, 40, grey);
    using Make = std::function<SpriteEntity*(const std::string&)>;
    const Make sprite = [](const std::string& path) { return SpriteEntity::create(path, false, false); };
    const Make instant = [](const std::string& path) { return SpriteEntity::create(path, true, false); };
    const Make ninePatch = [](const std::string& path) { return new NinePatchSpriteEntity(path); };
    const Make zoom = [](const std::string& path) { return new ZoomEntity(path); };
    struct Case {
        const char* name;
        Make make;
        const char* first;  // the picture the sprite is made on
        const char* second; // the picture the calls swap to, if any
        std::function<void(SpriteEntity*)> calls;
        Vector2f size;
    };
    const Case cases[] = {
        {"a card cut from a sheet", sprite, "cards.png", nullptr,
         [](SpriteEntity* s) { s->setTextureRect(10, 20, 25, 35); }, Vector2f(25, 35)},
        {"a card, then the rectangle moved", sprite, "cards.png", nullptr,
         [](SpriteEntity* s) { s->setTextureRect(10, 20, 25, 35); s->changeTextureRect(30, 0); }, Vector2f(25, 35)},
        {"a card, then another card's rectangle", sprite, "cards.png", nullptr,
         [](SpriteEntity* s) { s->setTextureRect(10, 20, 25, 35); s->setTextureRect(0, 0, 40, 10); },
         Vector2f(40, 10)},
        {"a mirrored rectangle", sprite, "cards.png", nullptr,
         [](SpriteEntity* s) { s->setTextureRect(Rectanglef(Vector2f(35, 20), Vector2f(-25, 35))); },
         Vector2f(25, 35)},
        {"own size, then a card", sprite, "cards.png", nullptr,
         [](SpriteEntity* s) { s->setSize(50, 40); s->setTextureRect(10, 20, 25, 35); }, Vector2f(50, 40)},
        {"a card, then own size", sprite, "cards.png", nullptr,
         [](SpriteEntity* s) { s->setTextureRect(10, 20, 25, 35); s->setSize(50, 40); }, Vector2f(50, 40)},
        {"own size (0, 0) stays", sprite, "cards.png", nullptr, [](SpriteEntity* s) { s->setSize(0, 0); },
         Vector2f(0, 0)},
        {"a card, then frames again", sprite, "sheet.png", nullptr,
         [](SpriteEntity* s) { s->setTextureRect(0, 0, 10, 10); s->setAnimationFrameSize(32, 32); },
         Vector2f(32, 32)},
        {"frames, then the whole picture again", sprite, "sheet.png", nullptr,
         [](SpriteEntity* s) { s->setAnimationFrameSize(32, 32); s->setAnimationFrameSize(0, 0); },
         Vector2f(128, 32)},
        {"a portrait swapped", sprite, "a.png", "b.png", [](SpriteEntity* s) { s->setTexture("b.png"); },
         Vector2f(30, 40)},
        {"a portrait swapped at once", sprite, "a.png", "b.png",
         [](SpriteEntity* s) { s->setTextureInstant("b.png"); }, Vector2f(30, 40)},
        {"swapped and back", sprite, "a.png", "b.png",
         [](SpriteEntity* s) { s->setTexture("b.png"); s->setTexture("a.png"); }, Vector2f(20, 30)},
        {"a portrait of its own size swapped", sprite, "a.png", "b.png",
         [](SpriteEntity* s) { s->setSize(50, 50); s->setTexture("b.png"); }, Vector2f(50, 50)},
        {"frames of a set size swapped", sprite, "sheet.png", "b.png",
         [](SpriteEntity* s) { s->setAnimationFrameSize(10, 20); s->setTexture("b.png"); }, Vector2f(10, 20)},
        {"a card swapped to another sheet", sprite, "cards.png", "b.png",
         [](SpriteEntity* s) { s->setTextureRect(5, 5, 12, 14); s->setTexture("b.png"); }, Vector2f(12, 14)},
        {"animation size, then swapped", sprite, "sheet.png", "b.png",
         [](SpriteEntity* s) { s->setAnimationSize(16, 8); s->setTexture("b.png"); }, Vector2f(16, 8)},
        {"made at once, then a card", instant, "cards.png", nullptr,
         [](SpriteEntity* s) { s->setTextureRect(10, 20, 25, 35); }, Vector2f(25, 35)},
        {"a nine-patch swapped", ninePatch, "a.png", "b.png", [](SpriteEntity* s) { s->setTexture("b.png"); },
         Vector2f(30, 40)},
        {"a nine-patch of its own size swapped", ninePatch, "a.png", "b.png",
         [](SpriteEntity* s) { s->setSize(70, 20); s->setTexture("b.png"); }, Vector2f(70, 20)},
        {"a zoom container keeps no size", zoom, "cards.png", "b.png",
         [](SpriteEntity* s) { s->setTextureRect(10, 20, 25, 35); s->setTexture("b.png"); }, Vector2f(0, 0)},
    };
    enum Timing { AllLoadedBefore, FirstLoadedBefore, NothingLoadedBefore };
    const char* timingNames[] = {"every picture loaded before", "the first picture loaded before",
                                 "nothing loaded before"};
    for (const Case& c : cases) {
        for (Timing timing : {AllLoadedBefore, FirstLoadedBefore, NothingLoadedBefore}) {
            SCOPED_TRACE(std::string(c.name) + ", " + timingNames[timing]);
            // Sprites that hold the pictures meant to be loaded already.
            if (timing != NothingLoadedBefore) SpriteEntity::create(c.first, true, false)->setVisible(false);
            if (timing == AllLoadedBefore && c.second)
                SpriteEntity::create(c.second, true, false)->setVisible(false);
            SpriteEntity* s = c.make(c.first);
            c.calls(s);
            QeltTest::finishLoading();
            frame();
            EXPECT_EQ(s->getSize(), c.size) << s->getWidth() << "x" << s->getHeight();
            clearScene();
        }
    }
}

} // namespace
