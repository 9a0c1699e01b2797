// The 3D scene without pixels: camera matrices, the 3D entity's matrix
// rules, skeletal playback and skinning, picking, generated shapes, lights
// and the 3D effector.
#include "foundation/Log.h"
#include "scene/Entity.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/WatchedPtr.h"
#include "scene3d/Animation.h"
#include "scene3d/AnimationEffector3D.h"
#include "scene3d/Camera.h"
#include "scene3d/Light.h"
#include "scene3d/RenderedObject3D.h"
#include "scene3d/Skeleton.h"
#include "scene3d/Surface3D.h"
#include "unit/scene3d/Scene3DTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace QeltEngine;
using namespace QeltTest3D;

namespace {

class Scene3D : public ::testing::Test {
protected:
    void SetUp() override {
        Scene3DView::set(&view);
        renderer = std::make_unique<NullRenderSystem>();
        setRenderSystem(renderer.get());
        m = EntityManager::getInstance();
    }
    void TearDown() override {
        // Entities made since the last frame become children first.
        m->processPending();
        m->getGui()->destroyChilds();
        m->getGame()->destroyChilds();
        m->processPending();
        setRenderSystem(nullptr);
        renderer.reset();
        Scene3DView::set(nullptr);
    }
    // The render pass's transform step over the whole tree.
    void transform() { m->getRoot()->updateScreenTransform(nullptr, 1, false); }

    FakeView view;
    std::unique_ptr<NullRenderSystem> renderer;
    EntityManager* m = nullptr;
};

void expectNear(float actual, float expected) { EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-6f + 1e-6f); }

TEST_F(Scene3D, CameraProjectionFollowsWorldSize) {
    auto* wide = new Camera();
    const Matrix44& p = wide->getProjMatrix();
    expectNear(p.m[0], 1.0f);
    expectNear(p.m[5], 1366.0f / 768.0f);
    expectNear(p.m[10], -1.00001991f);
    expectNear(p.m[14], -0.200001985f);
    EXPECT_EQ(p.m[11], -1);
    EXPECT_EQ(p.m[15], 0);
    EXPECT_EQ(renderer->getCurrentCamera(), static_cast<RenderCamera*>(wide));

    view.size = Vector2f(1024, 768);
    auto* narrow = new Camera();
    expectNear(narrow->getProjMatrix().m[0], 1.33398438f);
    expectNear(narrow->getProjMatrix().m[5], 1.33333349f);
    EXPECT_EQ(renderer->getCurrentCamera(), static_cast<RenderCamera*>(narrow));

    // The bounds given to an orthographic projection never survive; setZNear
    // goes back to a perspective while the camera stays orthographic.
    narrow->setOrthoProjection(-5, 5, -5, 5, 1, 11);
    const Matrix44 ortho = narrow->getProjMatrix();
    expectNear(ortho.m[0], 2.0f / 1024);
    expectNear(ortho.m[5], 2.0f / (0 - 768.0f));
    expectNear(ortho.m[10], -0.2f);
    expectNear(ortho.m[14], -1.2f);
    narrow->setZNear(2);
    EXPECT_EQ(narrow->getProjMatrix().m[11], -1);
    narrow->updatePerspectiveProjection();
    EXPECT_EQ(narrow->getProjMatrix().m[11], 0);

    // Destroying a camera that is not current leaves the current one.
    wide->destroy();
    m->processPending();
    EXPECT_EQ(renderer->getCurrentCamera(), static_cast<RenderCamera*>(narrow));
    narrow->destroy();
    m->processPending();
    EXPECT_EQ(renderer->getCurrentCamera(), nullptr);
}

TEST_F(Scene3D, EntityMatrixRules) {
    auto* e = new Entity3D();
    m->processPending();
    EXPECT_EQ(e->getParent(), m->getGui());
    e->setPosition(Vector3(5, 0, 0));
    transform();
    // The first pass leaves identity (x parent); the transform applies after.
    EXPECT_EQ(e->getWorldMatrix().m[12], 0);
    transform();
    expectNear(e->getWorldMatrix().m[12], 5);
    // Rotation (0, 0, 0) still turns by 180 degrees about Z.
    expectNear(e->getWorldMatrix().m[0], -1);
    expectNear(e->getWorldMatrix().m[5], -1);

    e->setOpacity(-0.5f);
    EXPECT_EQ(e->getOpacity(), 0);
    e->setOpacity(7);
    EXPECT_EQ(e->getOpacity(), 1);

    // Under a 2D drawable the parent's matrix is not used.
    SpriteEntity* sprite = new SpriteEntity();
    sprite->setPosition(Vector2f(100, 0));
    auto* child = new Entity3D();
    child->attachTo(sprite);
    m->processPending();
    transform();
    transform();
    EXPECT_EQ(child->getWorldMatrix().m[12], 0);

    // Track replay: one frame per update once a frame's time has passed.
    RefPtr<Animation> animation(new Animation());
    auto* track = new AnimationTrack("t");
    for (float x : {1.0f, 2.0f, 3.0f}) {
        Matrix44 k;
        k.m[12] = x;
        track->addKey(k);
    }
    animation->addTrack(track);
    e->setAnimationTrack(track);
    e->update(0.05f);
    EXPECT_EQ(e->getWorldMatrix().m[12], 2);
    e->update(0.05f);
    EXPECT_EQ(e->getWorldMatrix().m[12], 3);
    e->update(0.05f);
    EXPECT_EQ(e->getWorldMatrix().m[12], 1);

    // The entity keeps the animation of the track it replays: dropped by
    // everyone else it stays, and it goes once the entity lets go.
    RefPtr<Animation> kept(new Animation());
    auto* keptTrack = new AnimationTrack("g");
    keptTrack->addKey(Matrix44());
    kept->addTrack(keptTrack);
    WatchedPtr<Animation> keptWatch(kept.get());
    e->setAnimationTrack(keptTrack);
    kept.reset();
    ASSERT_NE(keptWatch.get(), nullptr);
    EXPECT_EQ(e->getAnimationTrack(), keptTrack);
    e->update(0.05f);
    EXPECT_EQ(e->getWorldMatrix().m[12], 0);
    e->setAnimationTrack(nullptr);
    EXPECT_EQ(keptWatch.get(), nullptr);
}

// A skeleton of a root bone and one child, each with a track of x offsets.
struct Rig {
    Skeleton* skeleton = new Skeleton();
    Bone* root;
    Bone* child;
    explicit Rig(std::vector<float> rootKeys, std::vector<float> childKeys = {}) {
        root = skeleton->addBone();
        root->name = "root";
        root->id = 0;
        child = skeleton->addBone();
        child->name = "child";
        child->id = 3;
        child->parentId = 0;
        skeleton->linkBones();
        auto* animation = new Animation();
        for (auto& [name, keys] : {std::make_pair(std::string("root"), rootKeys), std::make_pair(std::string("child"), childKeys)}) {
            if (keys.empty()) continue;
            auto* t = new AnimationTrack(name);
            for (float x : keys) {
                Matrix44 k;
                k.m[12] = x;
                t->addKey(k);
            }
            animation->addTrack(t);
        }
        skeleton->setAnimation(animation);
    }
};

TEST_F(Scene3D, SkeletonPlayModes) {
    struct Case {
        int mode;
        std::vector<float> expected; // root x after each step; -1: playback ended
    };
    const Case cases[] = {
        {SKELETON_MODE_LOOP, {0, 1, 2, 0, 1, 2}},
        {SKELETON_MODE_ONCE, {0, 1, 2, -1}},
        {SKELETON_MODE_BACKWARDS, {0, -1}},
    };
    for (const Case& c : cases) {
        Rig rig({0, 1, 2});
        Skeleton& s = *rig.skeleton;
        s.setMode(c.mode);
        s.setFPS(1);
        s.play();
        s.update(0, false); // the first update applies a pose at once
        rig.root->setFrame(0);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const bool playing = s.update(1.0f, false);
            if (c.expected[i] < 0) {
                EXPECT_FALSE(playing) << "mode " << c.mode << " step " << i;
            } else {
                EXPECT_TRUE(playing) << "mode " << c.mode << " step " << i;
                EXPECT_EQ(rig.root->currentMatrix.m[12], c.expected[i]) << "mode " << c.mode << " step " << i;
            }
        }
        delete rig.skeleton;
    }
    // Backwards from frame 0 leaves the frame at the last key: a second run
    // goes through all keys.
    Rig back({0, 1, 2});
    back.skeleton->setMode(SKELETON_MODE_BACKWARDS);
    back.skeleton->setFPS(1);
    back.skeleton->play();
    back.skeleton->update(0, false);
    back.root->setFrame(0);
    back.skeleton->update(1, false);
    back.skeleton->update(1, false);
    back.skeleton->play();
    std::vector<float> seen;
    while (back.skeleton->update(1, false)) seen.push_back(back.root->currentMatrix.m[12]);
    EXPECT_EQ(seen, (std::vector<float>{2, 1, 0}));
    delete back.skeleton;

    // fps 25 and frames of 0.02 s: a step every second update.
    Rig timed({0, 1, 2, 3, 4, 5});
    timed.skeleton->setMode(SKELETON_MODE_LOOP);
    timed.skeleton->play();
    timed.skeleton->update(0.0f, false);
    timed.root->setFrame(0);
    std::vector<float> xs;
    for (int i = 0; i < 6; ++i) {
        timed.skeleton->update(0.02f, false);
        xs.push_back(timed.root->currentMatrix.m[12]);
    }
    EXPECT_EQ(xs, (std::vector<float>{0, 0, 0, 1, 1, 2}));
    delete timed.skeleton;
}

// The per-frame bone walk and setFrame keep a stack of their own: a chain
// of 65,536 bones (the most ids a skeleton takes) is posed parent before
// child, each bone one step further along, and every bone takes the frame.
TEST_F(Scene3D, LongBoneChainsAreWalkedWithoutRecursion) {
    constexpr int kBones = 65536;
    Skeleton skeleton;
    for (int i = 0; i < kBones; ++i) {
        Bone* bone = skeleton.addBone();
        bone->name = "b" + std::to_string(i);
        bone->id = i;
        bone->parentId = i - 1;
        bone->useTRS = true;
        bone->scale = Vector3(1, 1, 1);
        bone->position = Vector3(1, 0, 0);
    }
    skeleton.linkBones();
    RefPtr<Animation> animation(new Animation());
    auto* leafTrack = new AnimationTrack("b" + std::to_string(kBones - 1));
    leafTrack->addKey(Matrix44());
    leafTrack->addKey(Matrix44());
    animation->addTrack(leafTrack);
    skeleton.setAnimation(animation.get());
    Bone* leaf = skeleton.getBone(kBones - 1);
    Bone* beforeLeaf = skeleton.getBone(kBones - 2);

    skeleton.update(0, true);
    EXPECT_EQ(beforeLeaf->currentMatrix.m[12], static_cast<float>(kBones - 1));
    // The leaf's own key (identity) times its parent's matrix.
    EXPECT_EQ(leaf->currentMatrix.m[12], static_cast<float>(kBones - 1));

    skeleton.setFrame(5);
    EXPECT_EQ(skeleton.getBone(kBones / 2)->frame, 5);
    EXPECT_EQ(leaf->frame, 2); // clamped to its track's key count
}

TEST_F(Scene3D, SkinningWeightsAndPoses) {
    // Bone 0 (root) moves along x by its key; bone 3 (child) adds its own
    // key on top of the root's.
    auto* object = new RenderedObject3D();
    auto* surface = new Surface3D();
    struct Row {
        std::vector<std::pair<int32_t, float>> influences;
        float expectedX[2]; // after the first and the second step
    };
    const Row rows[] = {
        {{{0, 1.0f}}, {1 + 10, 1 + 20}},
        {{{3, 1.0f}}, {1 + 10 + 100, 1 + 20 + 200}},
        {{{0, 0.5f}, {3, 0.5f}}, {1 + 10 + 50, 1 + 20 + 100}},
        {{{0, 0.5f}}, {0.5f * 11, 0.5f * 21}}, // halfway towards the origin
        {{}, {0, 0}},                          // no influence: the origin
    };
    for (const Row& r : rows) {
        MeshVertex v;
        v.position[0] = 1;
        surface->vertices.push_back(v);
        std::vector<int32_t> ids;
        std::vector<float> w;
        for (auto& inf : r.influences) {
            ids.push_back(inf.first);
            w.push_back(inf.second);
        }
        surface->addVertexInfluences(ids.data(), w.data(), ids.size());
    }
    object->addSurface(surface);
    Rig rig({10, 20}, {100, 200});
    object->setSkeleton(rig.skeleton);
    object->setFPS(1);
    object->setMode(SKELETON_MODE_LOOP);
    object->play();
    object->update(0.5f); // first pose (key 0) and skin
    for (int step = 0; step < 2; ++step) {
        for (std::size_t i = 0; i < std::size(rows); ++i)
            EXPECT_FLOAT_EQ(surface->vertices[i].position[0], rows[i].expectedX[step]) << "row " << i << " step " << step;
        object->update(1.0f);
    }
    // Nothing moved: skinning is skipped.
    Rig still({10, 10}, {100, 100});
    auto* other = new RenderedObject3D();
    other->createCube();
    other->setSkeleton(still.skeleton);
    other->setMode(SKELETON_MODE_LOOP);
    other->setFPS(1);
    other->play();
    for (int i = 0; i < 5; ++i) other->update(1.0f);
    EXPECT_EQ(other->getSkinCount(), 1u);
    // One skeleton, one owner: a second object cannot take it.
    LogBatch batch;
    object->setSkeleton(other->getSkeleton());
    EXPECT_EQ(object->getSkeleton(), rig.skeleton);
    EXPECT_NE(batch.takeText().find("belongs to another 3D object"), std::string::npos);
}

// setFrame on a stopped model shows that key at the next update and holds it
// there (the bones do not step on unseen); play goes on from the key after
// it. A backward run starts where the bones are: from the first key it ends
// at its next step, from the last it runs back through every key.
TEST_F(Scene3D, SetFrameShowsItsKeyOnAStoppedModelAndBackwardRunsStartThere) {
    auto* object = new RenderedObject3D();
    auto* surface = new Surface3D();
    MeshVertex vertex;
    vertex.position[0] = 1;
    surface->vertices.push_back(vertex);
    const int32_t rootId = 0;
    const float whole = 1;
    surface->addVertexInfluences(&rootId, &whole, 1);
    object->addSurface(surface);
    Rig rig({10, 20, 30});
    object->setSkeleton(rig.skeleton);
    object->setFPS(1);
    auto x = [surface] { return surface->vertices[0].position[0]; };

    object->setFrame(2);
    for (int i = 0; i < 3; ++i) {
        object->update(1.0f);
        EXPECT_EQ(x(), 1 + 30) << "update " << i;
        EXPECT_EQ(rig.root->currentMatrix.m[12], 30) << "update " << i;
    }
    object->setFrame(0);
    object->update(1.0f);
    EXPECT_EQ(x(), 1 + 10);
    object->play();
    object->update(1.0f);
    EXPECT_EQ(x(), 1 + 20);

    object->stop();
    object->setMode(SKELETON_MODE_BACKWARDS);
    object->setFrame(0);
    object->update(1.0f);
    EXPECT_EQ(x(), 1 + 10);
    object->play();
    object->update(1.0f);
    EXPECT_FALSE(rig.skeleton->isPlaying());
    EXPECT_EQ(x(), 1 + 10);

    object->setFrame(2);
    std::vector<float> seen;
    object->update(1.0f);
    seen.push_back(x());
    object->play();
    for (int i = 0; i < 10 && rig.skeleton->isPlaying(); ++i) {
        object->update(1.0f);
        if (rig.skeleton->isPlaying()) seen.push_back(x());
    }
    EXPECT_EQ(seen, (std::vector<float>{1 + 30, 1 + 20, 1 + 10}));
}

TEST_F(Scene3D, PlaybackWithoutSkeletonWritesTheRow) {
    auto* object = new RenderedObject3D();
    LogBatch batch;
    object->play();
    object->setFrame(2);
    object->setTexture(nullptr);
    EXPECT_EQ(object->getSurface(0), nullptr);
    EXPECT_EQ(object->getFPS(), 0);
    const std::string text = batch.takeText();
    EXPECT_NE(text.find("Sceleton don't set!"), std::string::npos) << text;
    EXPECT_NE(text.find("no surface"), std::string::npos);
    object->update(0.1f);
}

TEST_F(Scene3D, PickingThroughTheCamera) {
    auto* camera = new Camera();
    camera->setPosition(Vector3(0, 0, 10));
    auto* cube = new RenderedObject3D();
    cube->setRotation(Vector3(0, 0, 180)); // cancels the built-in half turn
    cube->createCube();
    auto* root = new RenderedObject3D(); // a loaded root: no surfaces
    m->processPending();
    transform();
    transform();
    Vector3 hit;
    ASSERT_TRUE(cube->pickAtScreenPosition(Vector2f(683, 384), hit));
    EXPECT_NEAR(hit.x, 0, 1e-4);
    EXPECT_NEAR(hit.y, 0, 1e-4);
    EXPECT_NEAR(hit.z, 1, 1e-4); // the face nearest to the camera
    EXPECT_FALSE(cube->pickAtScreenPosition(Vector2f(5, 5), hit));
    EXPECT_FALSE(root->pickAtScreenPosition(Vector2f(683, 384), hit));
    // The hit test of the scene finds the cube and records the point.
    EXPECT_EQ(m->findResponderAt(Vector2f(683, 384), static_cast<Entity*>(nullptr)), cube);
    EXPECT_NEAR(cube->getPickPosition().z, 1, 1e-4);
    camera->destroy();
    m->processPending();
    EXPECT_FALSE(cube->pickAtScreenPosition(Vector2f(683, 384), hit));
}

// The pick position is a world point: the object's world matrix takes in its
// 2D ancestors, so in the wide world, whose root sits 171 pixels in, a cube
// at the game root's origin is hit at x = 171. (The camera, under the same
// root, moves with it and sees the cube where it did.)
TEST_F(Scene3D, ThePickPositionIsAWorldPointWithTheRootsOffset) {
    struct RootAt {
        RenderedObject* root;
        explicit RootAt(RenderedObject* r) : root(r) { root->setPosition(Vector2f(171, 0)); }
        ~RootAt() { root->setPosition(Vector2f(0, 0)); }
    } wide(m->getRoot());
    auto* camera = new Camera();
    camera->setPosition(Vector3(0, 0, 10));
    auto* cube = new RenderedObject3D();
    cube->setRotation(Vector3(0, 0, 180)); // cancels the built-in half turn
    cube->createCube();
    m->processPending();
    transform();
    transform();
    EXPECT_EQ(m->findResponderAt(Vector2f(683, 384), static_cast<Entity*>(nullptr)), cube);
    EXPECT_NEAR(cube->getPickPosition().x, 171, 1e-3);
    EXPECT_NEAR(cube->getPickPosition().y, 0, 1e-3);
    EXPECT_NEAR(cube->getPickPosition().z, 1, 1e-3);
    camera->destroy();
}

TEST_F(Scene3D, GeneratedShapes) {
    auto* o = new RenderedObject3D();
    o->createSphere(1);
    o->createSphere(2);
    o->createSphere(180);
    o->createCube();
    ASSERT_EQ(o->getSurfaceCount(), 4);
    EXPECT_EQ(o->getSurface(0)->getVertexCount(), 4u);
    EXPECT_EQ(o->getSurface(0)->getIndexCount(), 0u);
    EXPECT_EQ(o->getSurface(1)->getVertexCount(), 13u);
    EXPECT_EQ(o->getSurface(1)->getIndexCount(), 24u);
    EXPECT_TRUE(o->getSurface(2)->indicesValid());
    EXPECT_EQ(o->getSurface(3)->getVertexCount(), 24u);
    EXPECT_EQ(o->getSurface(3)->getIndexCount(), 36u);
    // Normals of the cube point out of each face.
    EXPECT_FLOAT_EQ(o->getSurface(3)->vertices[0].normal[2], -1);
    LogBatch batch;
    o->createSphere(181);
    EXPECT_EQ(o->getSurfaceCount(), 4);
    EXPECT_NE(batch.takeText().find("16-bit"), std::string::npos);
}

TEST_F(Scene3D, NinthLightIsRefusedAndDestroyed) {
    std::vector<Light*> lights;
    for (int i = 0; i < 8; ++i) lights.push_back(new Light());
    LogBatch batch;
    auto* ninth = new Light();
    EXPECT_NE(batch.takeText().find("Can't set Light - max count is 8."), std::string::npos);
    EXPECT_FALSE(ninth->isRegistered());
    EXPECT_EQ(renderer->getLights().size(), 8u);
    EXPECT_TRUE(ninth->isDestroyRequested());
    m->processPending();
    EXPECT_EQ(renderer->getLights().size(), 8u);
    lights[0]->destroy();
    m->processPending();
    EXPECT_EQ(renderer->getLights().size(), 7u);
    // Directional and spot lights are sent without w; scale never counts.
    lights[1]->setScale(Vector3(3, 3, 3));
    lights[1]->setPosition(Vector3(1, 2, 3));
    m->processPending();
    transform();
    EXPECT_EQ(lights[1]->getLightWorldMatrix().m[0], 1);
    EXPECT_EQ(lights[1]->getLightWorldMatrix().m[12], 1);
}

TEST_F(Scene3D, EffectorMovesOnly3DEntities) {
    auto* e = new Entity3D();
    auto* fx = new AnimationEffector3D();
    fx->attachTo(e);
    fx->setKey(1, 0, 0);
    fx->setKey(1, 1, 10);
    fx->setKey(4, 0, 3);
    fx->setKey(4, 1, 3);
    fx->setKey(12, 0, 45);
    fx->setKey(12, 1, 45);
    m->processPending();
    fx->play();
    m->update(0.5f);
    EXPECT_NEAR(e->getPosition().x, 5, 1e-4);
    EXPECT_EQ(e->getOpacity(), 1);
    EXPECT_EQ(e->getRotation().z, 45);
    EXPECT_TRUE(e->isMatrixDirty());

    SpriteEntity* sprite = new SpriteEntity();
    auto* flat = new AnimationEffector3D();
    flat->attachTo(sprite);
    flat->setKey(1, 0, 0);
    flat->setKey(1, 1, 10);
    m->processPending();
    flat->play();
    m->update(0.5f);
    EXPECT_EQ(sprite->getX(), 0);
}

} // namespace
