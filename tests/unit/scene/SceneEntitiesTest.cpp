// The scene's composite entities without a window: credits layout and
// scrolling, zoom easing and clamping, particle emitters at fixed steps,
// composition sequences, and what happens when their parts are destroyed.
#include "support/FakeFont.h"
#include "support/ResourceTestSupport.h"
#include "support/TestGLWindow.h"
#include "foundation/Log.h"
#include "foundation/RefCounted.h"
#include "platform/window/WindowView.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/AnimationEffector.h"
#include "scene/CompositionElement.h"
#include "scene/CompositionSequence.h"
#include "scene/Credits.h"
#include "scene/EntityManager.h"
#include "scene/GraveEntity.h"
#include "scene/ParticleEntity.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "scene/ZoomEntity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace QeltEngine;
using QeltTest::FakeFont;

namespace {

// getInstance is the first call SetUp makes; frame advances the whole scene by dt, 0.1 s unless
// given.
EntityManager* manager() { return EntityManager::getInstance(); }
void frame(float dt = 0.1f) { manager()->update(dt); }

class SceneEntities : public ::testing::Test {
protected:
    // Entities attach themselves only once the manager has its game layer.
    void SetUp() override { manager(); }
    // The order matters: pending entities must become children before destroyChilds or they would
    // outlive the case, and the last frame lets the manager finish the destruction.
    void TearDown() override {
        // Entities made since the last frame become children first.
        manager()->processPending();
        manager()->getGame()->destroyChilds();
        frame();
    }
};

// Hands back the text the batch has captured since it was created.
std::string takeLog(LogBatch& batch) { return batch.takeText(); }

// The window's world size for one case. The pixel suites' window lives as
// long as the program: it is resized and put back afterwards; without it the
// case makes a window of its own.
class WorldSize {
public:
    // With the shared test window present, its physical and world sizes are saved and both are set
    // to the requested size. Otherwise a private WindowView of that size lives as long as this
    // object.
    explicit WorldSize(const Vector2f& world) {
        m_shared = QeltTest::TestGLWindow::window();
        if (!m_shared) {
            m_own = std::make_unique<WindowView>(world, world);
            return;
        }
        m_pixels = m_shared->getPhysicalSize();
        m_world = m_shared->getWorldSize();
        m_shared->setSizes(world, world);
    }
    ~WorldSize() {
        // Only the shared window needs its sizes put back; a private one goes away with m_own.
        if (m_shared) m_shared->setSizes(m_pixels, m_world);
    }

private:
    QeltTest::TestWindow* m_shared = nullptr;
    std::unique_ptr<WindowView> m_own;
    Vector2f m_pixels, m_world;
};

} // namespace

// ---- saved sprites ------------------------------------------------------------------

// A saved sprite reads its image from the storage folder, queued or not: the
// folder travels with the texture to the loader thread, and the shared
// resource root is never swapped (a same-named file there is not taken).
TEST_F(SceneEntities, SavedSpritesReadTheStorageFolderQueuedOrInstant) {
    // Textures need a render system; this one lasts for the whole case.
    QeltTest::ScopedRenderSystem renderer(true);
    ResourceManager* resources = ResourceManager::getInstance();
    const std::string savedRoot = resources->getResourceRoot(), savedStorage = resources->getStorageRoot();
    // With the data package closed, images come from the folders set next.
    resources->closeDataPackage();
    TempFolder data, storage;
    resources->setResourceRoot(data.slash());
    resources->setStorageRoot(storage.slash());
    // The same name is written in both folders at different sizes (2x2 in data, 8x4 in storage),
    // so the width shows which folder was read.
    QeltTest::writeFile(data.slash() + "shot.png", QeltTest::makeRgbaPng(2, 2, std::vector<uint8_t>(2 * 2 * 4, 9)));
    QeltTest::writeFile(storage.slash() + "shot.png", QeltTest::makeRgbaPng(8, 4, std::vector<uint8_t>(8 * 4 * 4, 200)));
    QeltTest::writeFile(storage.slash() + "now.png", QeltTest::makeRgbaPng(6, 2, std::vector<uint8_t>(6 * 2 * 4, 7)));

    // Judging by the three sprites, the second argument asks for an immediate load and the third
    // for the storage folder; this one is queued.
    SpriteEntity* queued = SpriteEntity::create("shot.png", false, true);
    // Queuing the load must not swap the shared resource root, even briefly.
    EXPECT_EQ(resources->getResourceRoot(), data.slash());
    QeltTest::finishLoading();
    ASSERT_NE(queued->getTexture(), nullptr);
    EXPECT_EQ(queued->getTexture()->getOriginalWidth(), 8);
    EXPECT_EQ(queued->getTexture()->getOriginalHeight(), 4);

    SpriteEntity* instant = SpriteEntity::create("now.png", true, true);
    ASSERT_NE(instant->getTexture(), nullptr);
    EXPECT_EQ(instant->getTexture()->getOriginalWidth(), 6);

    SpriteEntity* plain = SpriteEntity::create("shot.png", true, false);
    ASSERT_NE(plain->getTexture(), nullptr);
    EXPECT_EQ(plain->getTexture()->getOriginalWidth(), 2);

    // The textures are released and the loader drained before the roots go back, so no queued load
    // reads the restored folders.
    for (SpriteEntity* sprite : {queued, instant, plain}) sprite->setTexture(static_cast<Texture*>(nullptr));
    QeltTest::finishLoading();
    resources->setResourceRoot(savedRoot);
    resources->setStorageRoot(savedStorage);
}

// ---- credits ------------------------------------------------------------------------

TEST_F(SceneEntities, CreditsLayOutTopDownWithIndents) {
    RefPtr<Font> font(new FakeFont(0.5f));
    Credits* credits = new Credits();
    credits->setPersonFont(font.get());
    credits->setSectionFont(font.get());
    credits->setSectionIndent(30);
    credits->addSection("Programming");
    credits->addPerson("Ann");
    credits->addPerson("Bob");
    credits->layoutFields();
    const auto& fields = credits->getFields();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_FLOAT_EQ(fields[0].entity.get()->getY(), 37);
    EXPECT_FLOAT_EQ(fields[1].entity.get()->getY(), 51);
    EXPECT_FLOAT_EQ(fields[2].entity.get()->getY(), 65);
    EXPECT_FLOAT_EQ(credits->getCreditsHeight(), 72);
    EXPECT_EQ(fields[0].entity.get()->getName(), "sectionText");
    EXPECT_EQ(fields[1].entity.get()->getName(), "personText");

    // Colours apply at the next layout only.
    credits->setPersonColor(Colorf(1, 0, 0, 1));
    // The field is not recoloured until layoutFields runs again.
    EXPECT_EQ(fields[1].entity.get()->getColor(), Colorf(1, 1, 1, 1));
    credits->addPerson("Cy");
    credits->layoutFields();
    EXPECT_EQ(fields[1].entity.get()->getColor(), Colorf(1, 0, 0, 1));
    // fields refers to the live list, so it shows the new layout; the added line goes to the end
    // and leaves earlier positions alone.
    EXPECT_FLOAT_EQ(fields[1].entity.get()->getY(), 51); // earlier lines keep their places
}

TEST_F(SceneEntities, CreditsScrollAndWrapWithOnSlideEnd) {
    Credits* credits = new Credits();
    credits->setAreaSize(400, 300);
    // The initial scroll is 150, half of the 300 area height.
    EXPECT_FLOAT_EQ(credits->getScroll(), 150);
    SpriteEntity* tall = new SpriteEntity();
    tall->setSize(Vector2f(10, 1000));
    credits->addEntity(tall);
    int ends = 0;
    credits->onSlideEnd.connect([&ends]() { ++ends; });

    credits->update(1.0f); // speed 2: 20 units per second
    EXPECT_FLOAT_EQ(credits->getCreditsHeight(), 1000);
    EXPECT_FLOAT_EQ(credits->getScroll(), 130);
    EXPECT_FLOAT_EQ(credits->getContent()->getY(), 130);

    // 130 - 1000 = -870, then 0.28 s more gives -1150 exactly. The wrap needs the scroll to pass
    // strictly below that, which the next 0.001 s does; onSlideEnd fires and the scroll returns to
    // 150.
    credits->setSpeed(100); // 1000 units per second
    credits->update(1.0f);  // -870
    credits->update(0.28f); // -1150: not yet below
    EXPECT_EQ(ends, 0);
    credits->update(0.001f);
    EXPECT_EQ(ends, 1);
    EXPECT_FLOAT_EQ(credits->getScroll(), 150);
}

TEST_F(SceneEntities, CreditsSkipALineAScriptDestroyed) {
    RefPtr<Font> font(new FakeFont(0.5f));
    Credits* credits = new Credits();
    credits->setPersonFont(font.get());
    credits->addPerson("Ann");
    credits->addPerson("Bob");
    credits->layoutFields();
    // Each field holds its entity through a handle that reads null once the entity is destroyed
    // and a frame has run.
    RenderedObject* first = credits->getFields()[0].entity.get();
    first->destroy();
    frame();
    EXPECT_EQ(credits->getFields()[0].entity.get(), nullptr);
    // The layout skips the empty line, so Bob takes the first place (y 7) and Cy follows, for a
    // height of 28.
    credits->addPerson("Cy"); // lays out everything again
    credits->layoutFields();
    EXPECT_FLOAT_EQ(credits->getFields()[1].entity.get()->getY(), 7);
    EXPECT_FLOAT_EQ(credits->getCreditsHeight(), 28);
}

// The roll itself, a parent of it or a locked entity cannot move into the
// roll (the manager's row says so): none becomes a line the layout would
// move and colour.
TEST_F(SceneEntities, CreditsTakeNoLineTheyCannotHold) {
    Entity* game = EntityManager::getInstance()->getGame();
    RenderedObject* group = new RenderedObject();
    Credits* credits = new Credits();
    credits->attachTo(group);
    frame();
    LogBatch batch;
    // Both are refused: the roll itself, and the group that is the roll's parent. Each is logged
    // with "below itself" and no field is added.
    credits->addEntity(credits);
    credits->addEntity(group);
    group->setY(5);
    credits->update(0.1f);
    const std::string log = takeLog(batch);
    EXPECT_NE(log.find("below itself"), std::string::npos) << log;
    EXPECT_TRUE(credits->getFields().empty());
    // The refused group keeps its own y and its place under the game root.
    EXPECT_FLOAT_EQ(group->getY(), 5);
    EXPECT_EQ(group->getParent(), game);
    // Destroying the group also takes the credits attached below it.
    group->destroy();
    frame();
}

// ---- zoom ---------------------------------------------------------------------------

TEST_F(SceneEntities, ZoomEasesOutAndOvershootsByTheStepRemainder) {
    ZoomEntity* zoom = new ZoomEntity();
    zoom->setBoundRect(Rectanglef(Vector2f(0, 0), Vector2f(1024, 768)));
    // The scale steps grow by 0.4, 0.32, 0.24, 0.16 and 0.08, shrinking by 0.08 each time. Their
    // sum, 1.2, lands 0.2 past the target of 2.
    zoom->performZoomToPoint(Vector2f(0, 0), 2);
    const float expected[5] = {1.4f, 1.72f, 1.96f, 2.12f, 2.2f};
    for (float e : expected) {
        zoom->update(0.1f);
        EXPECT_NEAR(zoom->getScrScale().x, e, 1e-4);
    }
    // Once the steps run out the scale stays at 2.2 and isZooming turns false.
    zoom->update(0.1f);
    EXPECT_NEAR(zoom->getScrScale().x, 2.2f, 1e-3);
    EXPECT_FALSE(zoom->isZooming());

    // Beyond the maximum animates to the maximum; the current scale does nothing.
    zoom->setMaxZoom(3);
    // A target of 5 is held to the maximum of 3; the tolerance allows the same overshoot as above.
    zoom->performZoomToPoint(Vector2f(0, 0), 5);
    for (int i = 0; i < 10; ++i) zoom->update(0.1f);
    EXPECT_NEAR(zoom->getScrScale().x, 3.0f, 0.2f);
    const float now = zoom->getScrScale().x;
    // Asking for the current scale starts no animation.
    zoom->performZoomToPoint(Vector2f(0, 0), now);
    EXPECT_FALSE(zoom->isZooming());
}

TEST_F(SceneEntities, ZoomDisabledFreezesTheAnimation) {
    ZoomEntity* zoom = new ZoomEntity();
    zoom->setBoundRect(Rectanglef(Vector2f(0, 0), Vector2f(1024, 768)));
    zoom->performZoomToPoint(Vector2f(0, 0), 2);
    zoom->update(0.1f);
    // While zoom is disabled an update leaves the scale at 1.4. Re-enabled, the four remaining
    // steps reach 2.2.
    zoom->setZoomEnabled(false);
    zoom->update(0.1f);
    EXPECT_NEAR(zoom->getScrScale().x, 1.4f, 1e-4);
    zoom->setZoomEnabled(true);
    for (int i = 0; i < 4; ++i) zoom->update(0.1f);
    EXPECT_NEAR(zoom->getScrScale().x, 2.2f, 1e-3);
}

// Without a duration the zoom lands at once and exactly, also in the middle
// of an animated one, which ends there instead of carrying the scale on.
TEST_F(SceneEntities, ZoomWithoutDurationLandsExactlyAndEndsARunningOne) {
    ZoomEntity* zoom = new ZoomEntity();
    zoom->setBoundRect(Rectanglef(Vector2f(0, 0), Vector2f(1024, 768)));
    zoom->performZoomToPoint(Vector2f(0, 0), 2);
    zoom->update(0.1f);
    // With all animation properties zero, the next zoom is applied at once and ends the one in
    // progress.
    zoom->setZoomAnimationProperties(0, 0, 0);
    zoom->performZoomToPoint(Vector2f(0, 0), 1.5f);
    EXPECT_FLOAT_EQ(zoom->getScrScale().x, 1.5f);
    EXPECT_FALSE(zoom->isZooming());
    for (int i = 0; i < 5; ++i) zoom->update(0.1f);
    EXPECT_FLOAT_EQ(zoom->getScrScale().x, 1.5f);
}

TEST_F(SceneEntities, ZoomClampsToItsBoundRectangle) {
    ZoomEntity* zoom = new ZoomEntity();
    zoom->setBoundRect(Rectanglef(Vector2f(0, 0), Vector2f(1024, 768)));
    zoom->setScale(2.0f);
    // At scale 2 the 1024-wide bound covers 2048, so here x is held between -1024 and 0; y -100
    // lies inside its own range and is kept.
    zoom->setPositionClamped(Vector2f(100, 0));
    EXPECT_EQ(zoom->getPosition(), Vector2f(0, 0));
    zoom->setPositionClamped(Vector2f(-1500, 0));
    EXPECT_EQ(zoom->getPosition(), Vector2f(-1024, 0));
    zoom->setPositionClamped(Vector2f(-500, -100));
    EXPECT_EQ(zoom->getPosition(), Vector2f(-500, -100));

    // A bound that starts at -171 moves the upper x limit to -171.
    zoom->setBoundRect(Rectanglef(Vector2f(-171, 0), Vector2f(1366, 768)));
    zoom->setPositionClamped(Vector2f(50, 0));
    EXPECT_EQ(zoom->getPosition().x, -171);
}

// resetZoom zooms to the minimum about (world width / 2, world height / 2)
// of its parent's coordinates, the point that stays in place: under a game
// root that sits 171 in on the wide screen it lies right of the screen's
// middle (512, 384 there).
TEST_F(SceneEntities, ResetZoomKeepsTheMiddleOfTheWorldSizeInPlace) {
    struct Case {
        Vector2f world;
        Vector2f position;
    };
    // Zooming from 1 to 2 about the point (w / 2, h / 2) keeps that point in place only if the
    // position is -(w / 2, h / 2). That gives -512, -384 for a world of 1024 x 768 and -683, -384
    // for 1366 x 768.
    for (const Case& c : {Case{{1024, 768}, {-512, -384}}, Case{{1366, 768}, {-683, -384}}}) {
        // The world size goes back when each loop pass ends; the zoom entities are cleared by
        // TearDown.
        WorldSize world(c.world);
        ZoomEntity* zoom = new ZoomEntity();
        zoom->setBoundRect(Rectanglef(Vector2f(-171, 0), Vector2f(1366, 768)));
        zoom->setZoomLimits(2, 3);
        zoom->resetZoom();
        EXPECT_FLOAT_EQ(zoom->getScrScale().x, 2) << c.world.x;
        EXPECT_EQ(zoom->getPosition(), c.position) << c.world.x;
    }
}

TEST_F(SceneEntities, ZoomRefusesSizeAndHotSpot) {
    ZoomEntity* zoom = new ZoomEntity();
    LogBatch batch;
    // Both setters only log and keep their values at zero.
    zoom->setSize(Vector2f(100, 100));
    zoom->setHotSpot(Vector2f(5, 5));
    const std::string log = takeLog(batch);
    EXPECT_NE(log.find("setSize for ZoomEntity don't work"), std::string::npos);
    EXPECT_NE(log.find("setHotSpot for ZoomEntity don't work"), std::string::npos);
    EXPECT_EQ(zoom->getSize(), Vector2f(0, 0));
    EXPECT_EQ(zoom->getHotSpot(), Vector2f(0, 0));
    EXPECT_EQ(zoom->getName(), "ZoomEntity");
}

// ---- particles ----------------------------------------------------------------------

namespace {

// A content folder of the test's own with particle files in it.
class ParticleFiles : public SceneEntities {
protected:
    void SetUp() override {
        SceneEntities::SetUp();
        // mkdtemp replaces the XXXXXX with a unique name and returns null if it fails.
        char pattern[] = "/tmp/qelt_scene2_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = std::string(pattern) + "/";
        m_savedRoot = ResourceManager::getInstance()->getResourceRoot();
        // Particle files are looked up under the resource root, so it points at the temporary
        // folder until TearDown restores it.
        ResourceManager::getInstance()->setResourceRoot(m_folder);
    }
    void TearDown() override {
        // The root goes back before the folder is removed, so nothing resolves into a deleted
        // path.
        ResourceManager::getInstance()->setResourceRoot(m_savedRoot);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        SceneEntities::TearDown();
    }
    // The buffer is zeroed past the 128 encoded bytes, so a size of 200 writes 72 trailing zeros
    // and a size of 12 truncates the descriptor.
    void write(const std::string& name, const ParticleDescriptor& d, size_t size = 128) {
        uint8_t block[256] = {};
        d.toBytes(block);
        FILE* f = std::fopen((m_folder + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(block, 1, size, f);
        std::fclose(f);
    }
    static ParticleDescriptor descriptor(int rate, float lifetime) {
        ParticleDescriptor d;
        d.emissionRate = rate;
        d.lifetime = lifetime;
        d.particleLifeMin = d.particleLifeMax = 10;
        d.speedMin = d.speedMax = 50;
        d.sizeStart = d.sizeEnd = 1;
        d.colorStart = d.colorEnd = Colorf(1, 1, 1, 1);
        return d;
    }
    std::string m_folder;
    std::string m_savedRoot;
};

} // namespace

TEST_F(ParticleFiles, EmitterLoadsItsDescriptorAndEmitsAtFixedSteps) {
    // Six per second, endless: the same 1-then-3 emission as the pool's fractional carry.
    write("fx.bin", descriptor(6, -1));
    ParticleEntity* emitter = new ParticleEntity();
    EXPECT_EQ(emitter->getName(), "ParticleEntity");
    ASSERT_TRUE(emitter->setParticle("fx.bin", ""));
    EXPECT_EQ(emitter->getNumberOfEmissions(), 6);
    EXPECT_EQ(emitter->getLifetime(), -1.0f);
    emitter->update(0.25f);
    // Before fire, updates emit nothing.
    EXPECT_EQ(emitter->getParticleAlive(), 0); // not fired yet
    emitter->fire();
    emitter->update(0.25f);
    EXPECT_EQ(emitter->getParticleAlive(), 1);
    emitter->update(0.25f);
    EXPECT_EQ(emitter->getParticleAlive(), 3);
    emitter->setNumberOfEmissions(1000);
    // 1000 per second for one second is held to the pool's 500.
    emitter->update(1.0f);
    EXPECT_EQ(emitter->getParticleAlive(), 500);
    emitter->stopParticle(true);
    EXPECT_EQ(emitter->getParticleAlive(), 0);
}

TEST_F(ParticleFiles, MissingOrMisSizedDescriptors) {
    ParticleEntity* emitter = new ParticleEntity();
    {
        LogBatch batch;
        // A missing file returns false, logs, and leaves the descriptor zero, so firing later
        // emits nothing.
        EXPECT_FALSE(emitter->setParticle("nothing.bin", ""));
        EXPECT_NE(takeLog(batch).find("Particle file 'nothing.bin' can't be opened."), std::string::npos);
    }
    EXPECT_EQ(emitter->getNumberOfEmissions(), 0);
    EXPECT_EQ(emitter->getSpeedMax(), 0.0f);
    emitter->fire();
    emitter->update(1.0f);
    EXPECT_EQ(emitter->getParticleAlive(), 0);

    write("short.bin", descriptor(10, -1), 12);
    write("long.bin", descriptor(10, -1), 200);
    LogBatch batch;
    // Files of the wrong size are still accepted but logged. The 12-byte file supplies the rate,
    // and its speed past the end reads zero.
    EXPECT_TRUE(emitter->setParticle("short.bin", ""));
    EXPECT_EQ(emitter->getNumberOfEmissions(), 10);
    EXPECT_EQ(emitter->getSpeedMax(), 0.0f); // past the file: zero
    EXPECT_TRUE(emitter->setParticle("long.bin", ""));
    EXPECT_EQ(emitter->getSpeedMax(), 50.0f);
    const std::string log = takeLog(batch);
    EXPECT_NE(log.find("'short.bin' is not a 128-byte descriptor (shorter)"), std::string::npos) << log;
    EXPECT_NE(log.find("'long.bin' is not a 128-byte descriptor (longer)"), std::string::npos) << log;
}

TEST_F(ParticleFiles, EmitterScaleIsAppliedOnce) {
    ParticleEntity* emitter = new ParticleEntity();
    Particle p;
    p.size = 1;
    p.position = Vector2f(10, 0);
    // The birth matrix already carries a scale of 2 and a translation of 100, 100.
    p.birthMatrix.scale(Vector2f(2, 2));
    p.birthMatrix.translate(100, 100);
    emitter->setScale(2.0f);
    // The combined matrix has a scale of 2, not 4, so the emitter's scale is counted once. The
    // point (1, 0) maps to 100 + 2 * (10 + 1) = 122.
    const Matrix44 m = emitter->particleMatrix(p);
    EXPECT_FLOAT_EQ(m.m[0], 2.0f);
    EXPECT_EQ(m.transformPoint(Vector2f(1, 0)), Vector2f(122, 100));
    // The particle scale multiplies in on top: 2 * 3 = 6.
    emitter->setParticlesScale(3);
    EXPECT_FLOAT_EQ(emitter->particleMatrix(p).m[0], 6.0f);
}

// ---- compositions -------------------------------------------------------------------

TEST_F(SceneEntities, CyclicSequenceWrapsAtTheFifthHalfSecond) {
    // A new sequence starts under the grave and invisible; it shows once it has an element and a
    // duration.
    CompositionSequence* seq = new CompositionSequence();
    EXPECT_FALSE(seq->isVisible());
    EXPECT_EQ(seq->getParent(), static_cast<Entity*>(manager()->getGrave()));
    CompositionElement* a = new CompositionElement();
    seq->addElement(a);
    seq->setDuration(2);
    EXPECT_TRUE(seq->isVisible());
    seq->setCyclic(true);
    seq->play();
    int starts = 0;
    // The handler is connected after play, so only restarts are counted.
    seq->onStart.connect([&starts](Entity*) { ++starts; });
    // Reaching 2.0 does not wrap yet; the next half second wraps to 0 and drops the remainder, and
    // the wrap calls play again, which raises onStart.
    const float times[5] = {0.5f, 1.0f, 1.5f, 2.0f, 0.0f};
    for (float t : times) {
        seq->update(0.5f);
        EXPECT_FLOAT_EQ(seq->getCurrentTime(), t);
    }
    EXPECT_EQ(starts, 1); // play() again at the wrap
    for (int i = 0; i < 5; ++i) seq->update(0.5f);
    // Five more half seconds make a second wrap.
    EXPECT_EQ(starts, 2);
}

TEST_F(SceneEntities, OnceSequenceFinishesOnceAndSpeedScalesItsClock) {
    CompositionSequence* seq = new CompositionSequence();
    seq->setDuration(1);
    // At speed 2 the clock runs at twice real time: 0.25 s reads 0.5, and 0.3 s more gives 1.1,
    // past the duration of 1.
    seq->setSpeed(2);
    seq->play();
    int finishes = 0;
    seq->onFinish.connect([&finishes](Entity*) { ++finishes; });
    seq->update(0.25f);
    EXPECT_FLOAT_EQ(seq->getCurrentTime(), 0.5f);
    seq->update(0.3f);
    EXPECT_EQ(finishes, 1);
    // A sequence that is not cyclic finishes once; later updates do not raise onFinish again.
    seq->update(0.3f);
    EXPECT_EQ(finishes, 1);
    seq->rewind(false);
    EXPECT_EQ(seq->getCurrentTime(), 0.0f);
    // At speed 0 the rewound clock never moves, so the sequence never finishes again.
    seq->setSpeed(0);
    for (int i = 0; i < 10; ++i) seq->update(1.0f);
    EXPECT_EQ(finishes, 1);
}

TEST_F(SceneEntities, ParentLinksByNameAndTheirErrors) {
    CompositionSequence* seq = new CompositionSequence();
    CompositionElement* a = new CompositionElement();
    CompositionElement* b = new CompositionElement();
    CompositionElement* twin = new CompositionElement();
    a->setName("a");
    b->setName("b");
    twin->setName("a");
    seq->addElement(a);
    seq->addElement(b);
    seq->addElement(twin);
    // Of two elements named a, the lookup returns the one added first.
    EXPECT_EQ(seq->getElementByName("a"), a);
    // The links are only checked at play, where an unknown name is logged. A later link for the
    // same child replaces the earlier one, and a link to itself is dropped.
    seq->registerParentInfo("b", "nope");
    seq->registerParentInfo("b", "a"); // the second wins
    seq->registerParentInfo("x", "nope");
    seq->registerParentInfo("a", "a"); // ignored
    LogBatch batch;
    seq->setDuration(1);
    seq->play();
    const std::string log = takeLog(batch);
    EXPECT_NE(log.find("Invalid parentInfo 'x' -> 'nope' at"), std::string::npos) << log;
    EXPECT_EQ(log.find("'b' -> 'nope'"), std::string::npos);
    EXPECT_EQ(b->getParentElement(), a);
    EXPECT_EQ(a->getParentElement(), nullptr);
}

TEST_F(SceneEntities, ParentLinkLoopsDoNotHang) {
    CompositionSequence* seq = new CompositionSequence();
    CompositionElement* a = new CompositionElement();
    CompositionElement* b = new CompositionElement();
    seq->addElement(a);
    seq->addElement(b);
    // The two elements are each other's parent; building the transform order and applying it must
    // still end.
    a->setParentElement(b);
    b->setParentElement(a);
    seq->setDuration(1);
    seq->play(); // builds the transform order
    seq->updateScreenTransform(nullptr, 1, false);
    SUCCEED();
}

TEST_F(SceneEntities, DestroyedElementsAndEffectorsAreNotReached) {
    CompositionSequence* seq = new CompositionSequence();
    CompositionElement* a = new CompositionElement();
    CompositionElement* b = new CompositionElement();
    seq->addElement(a);
    seq->addElement(b);
    b->setParentElement(a);
    seq->setDuration(1);
    seq->play();
    // The effectors reach their elements only after a frame.
    frame(); // effectors reach their elements
    // Once a frame has run after these destroys, the sequence drops a, and b loses its parent link
    // and its effector. The calls below must not reach either one.
    a->destroy();
    b->getEffector()->destroy();
    frame();
    EXPECT_EQ(seq->getElements().size(), 1u);
    EXPECT_EQ(b->getParentElement(), nullptr);
    EXPECT_EQ(b->getEffector(), nullptr);
    seq->update(0.1f);
    seq->rewind(0.5f);
    seq->rewind(true);
    seq->updateScreenTransform(nullptr, 1, false);
    // Destroying the sequence destroys what is left of its elements.
    seq->destroy();
    frame();
    frame();
    // b must no longer be a child of the grave.
    EXPECT_TRUE(manager()->getGrave()->getChilds().empty() ||
                std::find(manager()->getGrave()->getChilds().begin(), manager()->getGrave()->getChilds().end(),
                          static_cast<Entity*>(b)) == manager()->getGrave()->getChilds().end());
}

TEST_F(SceneEntities, ElementRewindSortsKeysSetOutOfOrder) {
    CompositionElement* e = new CompositionElement();
    AnimationEffector* fx = e->getEffector();
    // Paused, the effector moves only when update is called directly.
    fx->pause();
    // x keys given latest first: 20 at 2 s, 0 at 0 s, 10 at 1 s.
    fx->setKey(1, 2, 20);
    fx->setKey(1, 0, 0);
    fx->setKey(1, 1, 10);
    e->rewind(true);
    // rewind(true) goes to the latest key (x 20 at 2 s) and rewind(false) to the earliest (0 at 0
    // s), so the keys are sorted by time. Rewinding also sets the effector playing.
    EXPECT_FLOAT_EQ(e->getX(), 20);
    e->rewind(false);
    EXPECT_FLOAT_EQ(e->getX(), 0);
    EXPECT_TRUE(fx->isPlaying());
    // Half-second steps between keys 0 at 0 s, 10 at 1 s and 20 at 2 s give 5, 10, 15, 20.
    const float expected[] = {5, 10, 15, 20};
    for (float x : expected) {
        fx->update(0.5f);
        EXPECT_FLOAT_EQ(e->getX(), x);
    }
}

TEST_F(SceneEntities, ElementFrameFollowsTheLifeTimeWindow) {
    CompositionElement* e = new CompositionElement();
    // Frame synchronisation needs a texture; a created one of 10 frames.
    RefPtr<Texture> texture = ResourceManager::getInstance()->createTexture(" frames", 100, 10, TPF_RGBA);
    e->setTexture(texture.get());
    e->setAnimationFrameSize(10, 10);
    e->setFramesCount(10);
    e->setFrameSynchronizationActive(true);
    AnimationEffector* fx = e->getEffector();
    // Frames follow the life-time window from 1 s to 3 s. Before it the first frame shows and
    // after it the last; mode 1 runs the same frames backward.
    fx->setLifeTime(1, 3);
    struct Case {
        float t;
        int forward, backward;
    } cases[] = {{0.5f, 0, 9}, {1.0f, 0, 9}, {2.0f, 5, 5}, {3.0f, 9, 0}, {4.0f, 9, 0}};
    for (const Case& c : cases) {
        fx->setCurTime(c.t);
        e->setMode(0);
        e->render();
        EXPECT_EQ(e->getFrame(), c.forward) << c.t;
        e->setMode(1);
        e->render();
        EXPECT_EQ(static_cast<int>(e->getFramePosition()), c.backward) << c.t;
    }
}

TEST_F(SceneEntities, TextEntityBasics) {
    RefPtr<Font> font(new FakeFont(1.0f));
    TextEntity* text = new TextEntity();
    EXPECT_EQ(text->getName(), "TextEntity");
    text->setFont(font.get());
    text->setFontSize(30);
    text->setText("abcdefghij");
    // The text wraps to the 200 bound; its laid-out width is 180.
    text->setBounds(200, 0);
    EXPECT_FLOAT_EQ(text->getSize().x, 180);
    text->setLinesIndent(-2);
    // An indent of -2 is stored as -1.
    EXPECT_EQ(text->getLinesIndent(), -1.0f);
    text->setText("");
    EXPECT_EQ(text->getSize(), Vector2f(0, 0));

    text->setText("abc");
    // Reading the size lays the text out. setLettersIndent then leaves it clean, so the new
    // spacing shows only after refreshProperties.
    text->getSize();
    text->setLettersIndent(1);
    EXPECT_FALSE(text->isDirty());
    text->refreshProperties();
    EXPECT_FLOAT_EQ(text->getSize().x, 150);

    LogBatch batch;
    // The byte 0xff ends the valid UTF-8, so only "ab" is laid out (width 90) and the string is
    // logged as invalid.
    text->setText(std::string("ab\xff" "cd"));
    EXPECT_FLOAT_EQ(text->getSize().x, 90); // the valid prefix only
    EXPECT_NE(takeLog(batch).find("Invalid utf-8 string 'ab"), std::string::npos);
}
