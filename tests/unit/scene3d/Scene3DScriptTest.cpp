// The 3D scene as scripts see it: factories, loading, skeletal playback and
// the checked handles that refuse objects that are gone.
#include "foundation/Log.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "support/LuaTestSupport.h"
#include "resources/ResourceManager.h"
#include "scene/Entity.h"
#include "scene/EntityManager.h"
#include "scene/WatchedPtr.h"
#include "scene3d/Animation.h"
#include "scene3d/QeltModel.h"
#include "scene3d/Skeleton.h"
#include "script/ScriptManager.h"
#include "input/InputDispatcher.h"
#include "unit/scene3d/Scene3DTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace QeltEngine;
using namespace QeltTest3D;

namespace {

class Scene3DScript : public ::testing::Test {
protected:
    void SetUp() override {
        QeltModel::setEcho(false);
        Scene3DView::set(&view);
        renderer = std::make_unique<NullRenderSystem>();
        setRenderSystem(renderer.get());
        // The dispatcher drives the scene tree itself (no cursors, no controls).
        InputDispatcher::setScene(EntityManager::getInstance());
        L = ScriptManager::getInstance()->getLuaState();
        dir = std::filesystem::temp_directory_path() / ("qelt3dlua-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ResourceManager::getInstance()->setResourceRoot(dir.string());
    }
    void TearDown() override {
        // Entities made since the last frame become children first.
        EntityManager::getInstance()->processPending();
        EntityManager::getInstance()->getGui()->destroyChilds();
        frame();
        setRenderSystem(nullptr);
        renderer.reset();
        Scene3DView::set(nullptr);
        ResourceManager::getInstance()->setResourceRoot("");
        std::filesystem::remove_all(dir);
        QeltModel::setEcho(true);
    }
    void run(const std::string& code) { ASSERT_TRUE(QeltEngine::test::runLua(code)); }
    std::string global(const char* name) { return QeltEngine::test::luaGlobalText(name); }
    void frame(float dt = 0.1f) { InputDispatcher::getInstance()->onGameUpdate(dt); }

    FakeView view;
    std::unique_ptr<NullRenderSystem> renderer;
    lua_State* L = nullptr;
    std::filesystem::path dir;
};

TEST_F(Scene3DScript, HandlesOfGoneObjectsAreRefused) {
    LogBatch batch;
    run(R"(
        lights = {}
        for i = 1, 9 do lights[i] = CreateLight() end
        group = CreateEntity3D()
        mesh = CreateRenderedObject3D()
        mesh:createCube()
        mesh:attachTo(group)
        out = lights[9]:getName() .. " " .. mesh:getSurfaceCount()
    )");
    EXPECT_EQ(global("out"), "Light 1");
    frame();
    run(R"(
        group:destroy()
        ok9 = pcall(function() return lights[9]:getOpacity() end)
    )");
    frame();
    run(R"(
        okMesh = pcall(function() return mesh:getSurfaceCount() end)
        out = tostring(ok9) .. " " .. tostring(okMesh) .. " " .. lights[8]:getName()
    )");
    EXPECT_EQ(global("out"), "false false Light");
    const std::string text = batch.takeText();
    EXPECT_NE(text.find("Can't set Light - max count is 8."), std::string::npos);
    EXPECT_NE(text.find("Accessing deleted object"), std::string::npos);
}

// A loaded animation lives while something keeps it: the script's value, a
// skeleton playing it, an entity replaying one of its tracks. One that
// nothing keeps goes with the script's last value (before, every discarded
// load stayed behind for good).
TEST_F(Scene3DScript, AnimationsLiveAsLongAsSomethingKeepsThem) {
    MeshSpec mesh;
    mesh.name = "body";
    mesh.vertices = {{0, 0, 0, {{0, 1.0f}}}, {1, 0, 0, {{0, 1.0f}}}, {0, 1, 0, {{0, 1.0f}}}};
    mesh.bones = {{"hip", 0, -1}};
    modelFile({mesh}, {}).save((dir / "body.bin").string());
    animationFile({{"hip", {1, 2, 3}}}).save((dir / "walk.anim").string());
    run(R"(
        for i = 1, 200 do Load3DAnimation("walk.anim") end
        dropped = Load3DAnimation("walk.anim")
        played = CreateLoader3D():loadAnimation("walk.anim")
        replayed = Load3DAnimation("walk.anim")
        swapped = Load3DAnimation("walk.anim")
        body = LoadSingle3DObject("body.bin", "body")
        other = LoadSingle3DObject("body.bin", "body")
        mover = CreateEntity3D()
    )");
    auto watch = [&](const char* name) {
        return WatchedPtr<Animation>(luabind::object_cast<Animation*>(luabind::globals(L)[name]));
    };
    WatchedPtr<Animation> dropped = watch("dropped"), played = watch("played"), replayed = watch("replayed"),
                          swapped = watch("swapped");
    run(R"(
        body:getSkeleton():setAnimation(swapped)
        body:getSkeleton():setAnimation(played)
        mover:setAnimationTrack(replayed:getTrack(0))
        dropped = nil; played = nil; replayed = nil
        collectgarbage(); collectgarbage()
        -- Let go of by the skeleton, the animation the script still holds
        -- can play elsewhere.
        other:getSkeleton():setAnimation(swapped)
        out = tostring(other:getSkeleton():getBonesCount())
    )");
    EXPECT_EQ(global("out"), "1");
    EXPECT_EQ(dropped.get(), nullptr);
    EXPECT_NE(played.get(), nullptr);
    EXPECT_NE(replayed.get(), nullptr);
    EXPECT_NE(swapped.get(), nullptr);

    run(R"(
        body:setSkeleton(nil)
        mover:setAnimationTrack(nil)
        swapped = nil
        collectgarbage(); collectgarbage()
    )");
    EXPECT_EQ(played.get(), nullptr);
    EXPECT_EQ(replayed.get(), nullptr);
    EXPECT_NE(swapped.get(), nullptr); // still played by the other skeleton
    run("other:destroy(); body:destroy(); mover:destroy()");
    frame();
    EXPECT_EQ(swapped.get(), nullptr);
}

// A skeleton given a second animation, or none, leaves every bone that the
// new one has no track for on the track it had: a walk with an arm wave over
// it keeps the legs walking. The first animation stays alive while a bone
// still reads it, whether the script keeps its own value or not, and goes
// with the skeleton once nothing else holds it.
TEST_F(Scene3DScript, BonesKeepTracksTheNextAnimationLacks) {
    MeshSpec mesh;
    mesh.name = "body";
    mesh.vertices = {{0, 0, 0, {{0, 1.0f}}}, {1, 0, 0, {{1, 1.0f}}}, {0, 1, 0, {{1, 1.0f}}}};
    mesh.bones = {{"hip", 0, -1}, {"knee", 1, 0}};
    modelFile({mesh}, {}).save((dir / "body.bin").string());
    animationFile({{"hip", {1, 2, 3}}, {"knee", {10, 20, 30}}}).save((dir / "walk.anim").string());
    animationFile({{"hip", {100, 200}}}).save((dir / "wave.anim").string());

    struct Case {
        const char* next; // what setAnimation is given after walk
        bool scriptKeepsWalk;
        const char* hipTrackOf; // global whose animation the hip then reads
        float hipX[2];          // x of each bone over the next two steps
        float kneeX[2];
    };
    const Case cases[] = {
        {"wave", true, "wave", {100, 200}, {130, 210}},
        {"wave", false, "wave", {100, 200}, {130, 210}},
        {"nil", true, "walk", {3, 1}, {33, 11}},
        {"nil", false, "walk", {3, 1}, {33, 11}},
    };
    auto animationOf = [&](const char* name) { return luabind::object_cast<Animation*>(luabind::globals(L)[name]); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.next) + (c.scriptKeepsWalk ? ", walk kept" : ", walk dropped"));
        run(R"(
            body = LoadSingle3DObject("body.bin", "body")
            walk = Load3DAnimation("walk.anim")
            wave = Load3DAnimation("wave.anim")
            sk = body:getSkeleton()
            sk:setAnimation(walk)
            sk:setMode(4)
            sk:setFPS(1)
            sk:play()
        )");
        Skeleton* skeleton = luabind::object_cast<Skeleton*>(luabind::globals(L)["sk"]);
        ASSERT_NE(skeleton, nullptr);
        Bone* hip = skeleton->findBoneByName("hip");
        Bone* knee = skeleton->findBoneByName("knee");
        WatchedPtr<Animation> walk(animationOf("walk"));
        Animation* hipAnimation = animationOf(c.hipTrackOf);
        skeleton->update(0, false);
        skeleton->update(1, false); // both bones now at key 1 of walk

        run(std::string("sk:setAnimation(") + c.next + ")" + (c.scriptKeepsWalk ? "" : "; walk = nil") +
            "; collectgarbage(); collectgarbage()");
        ASSERT_NE(walk.get(), nullptr);
        ASSERT_NE(knee->getAnimationTrack(), nullptr);
        EXPECT_EQ(knee->getAnimationTrack()->getOwner(), walk.get());
        EXPECT_EQ(knee->getAnimationTrack()->getName(), "knee");
        ASSERT_NE(hip->getAnimationTrack(), nullptr);
        EXPECT_EQ(hip->getAnimationTrack()->getOwner(), hipAnimation);
        for (int step = 0; step < 2; ++step) {
            EXPECT_TRUE(skeleton->update(1, false));
            EXPECT_EQ(hip->currentMatrix.m[12], c.hipX[step]) << "step " << step;
            EXPECT_EQ(knee->currentMatrix.m[12], c.kneeX[step]) << "step " << step;
        }

        run("body:setSkeleton(nil); collectgarbage(); collectgarbage()");
        EXPECT_EQ(walk.get() != nullptr, c.scriptKeepsWalk);
        run("body:destroy(); walk = nil; wave = nil; sk = nil; collectgarbage(); collectgarbage()");
        frame();
        EXPECT_EQ(walk.get(), nullptr);
    }
}

// A skeleton given the animation it already has sets it again: each bone
// with a track in it goes back to that track's first key (its frame stays),
// also while the skeleton is stopped, and bones it has no track for keep
// theirs and their pose.
TEST_F(Scene3DScript, SettingTheSameAnimationAgainShowsItsFirstKeys) {
    MeshSpec mesh;
    mesh.name = "body";
    mesh.vertices = {{0, 0, 0, {{0, 1.0f}}}, {1, 0, 0, {{1, 1.0f}}}, {0, 1, 0, {{1, 1.0f}}}};
    mesh.bones = {{"hip", 0, -1}, {"knee", 1, 0}};
    modelFile({mesh}, {}).save((dir / "body.bin").string());
    animationFile({{"hip", {1, 2, 3}}, {"knee", {10, 20, 30}}}).save((dir / "walk.anim").string());
    animationFile({{"hip", {100, 200}}}).save((dir / "wave.anim").string());

    struct Case {
        const char* name;
        const char* before;  // set in turn before the two steps
        const char* again;   // set again once the skeleton is stopped
        const char* kneeTrackOf;
        float hipX, kneeX;          // right after setting it again
        float nextHipX, nextKneeX;  // after the next step
    };
    const Case cases[] = {
        {"walk, walk again", "sk:setAnimation(walk)", "walk", "walk", 1, 10, 3, 33},
        {"walk and wave, wave again", "sk:setAnimation(walk); sk:setAnimation(wave)", "wave", "walk", 100, 220,
         100, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(std::string(R"(
            body = LoadSingle3DObject("body.bin", "body")
            walk = Load3DAnimation("walk.anim")
            wave = Load3DAnimation("wave.anim")
            sk = body:getSkeleton()
        )") + c.before + R"(
            sk:setMode(4)
            sk:setFPS(1)
            sk:play()
        )");
        Skeleton* skeleton = luabind::object_cast<Skeleton*>(luabind::globals(L)["sk"]);
        ASSERT_NE(skeleton, nullptr);
        Bone* hip = skeleton->findBoneByName("hip");
        Bone* knee = skeleton->findBoneByName("knee");
        skeleton->update(0, false);
        skeleton->update(1, false); // both bones now at key 1
        const Matrix44 kneeBind = knee->bindMatrix;

        LogBatch batch;
        run(std::string("sk:stop(); sk:setAnimation(") + c.again + ")");
        EXPECT_EQ(batch.takeText(), "");
        EXPECT_EQ(luabind::object_cast<Animation*>(luabind::globals(L)[c.again]), skeleton->getAnimation());
        EXPECT_EQ(knee->getAnimationTrack()->getOwner(),
                  luabind::object_cast<Animation*>(luabind::globals(L)[c.kneeTrackOf]));
        EXPECT_EQ(hip->currentMatrix.m[12], c.hipX);
        EXPECT_EQ(knee->currentMatrix.m[12], c.kneeX);
        Matrix44 kneeSkin = kneeBind;
        kneeSkin *= knee->currentMatrix;
        EXPECT_EQ(knee->skinMatrix.m[12], kneeSkin.m[12]);
        EXPECT_EQ(hip->frame, 2);
        EXPECT_EQ(knee->frame, 2);

        run("sk:play()");
        EXPECT_TRUE(skeleton->update(1, false));
        EXPECT_EQ(hip->currentMatrix.m[12], c.nextHipX);
        EXPECT_EQ(knee->currentMatrix.m[12], c.nextKneeX);
        run("body:destroy(); walk = nil; wave = nil; sk = nil; collectgarbage(); collectgarbage()");
        frame();
    }
}

TEST_F(Scene3DScript, LoadPlayAndMove) {
    MeshSpec mesh;
    mesh.name = "body";
    mesh.vertices = {{0, 0, 0, {{0, 1.0f}}}, {1, 0, 0, {{0, 1.0f}}}, {0, 1, 0, {{1, 1.0f}}}};
    mesh.bones = {{"hip", 0, -1}, {"knee", 1, 0}};
    modelFile({mesh}, {CameraSpec{"cam"}}).save((dir / "body.bin").string());
    animationFile({{"hip", {1, 2, 3}}, {"knee", {4}}}).save((dir / "walk.anim").string());
    run(R"(
        root = Load3DObject("body.bin")
        body = LoadSingle3DObject("body.bin", "body")
        walk = Load3DAnimation("walk.anim")
        sk = body:getSkeleton()
        sk:setAnimation(walk)
        body:setMode(4)
        body:setFPS(10)
        body:play()
        fx = CreateAnimationEffector3D()
        fx:attachTo(body)
        fx:setKey(8, 0, 0); fx:setKey(8, 1, 10)
        fx:play()
        missing = Load3DObject("none.bin")
        out = root:getName() .. " " .. sk:getBonesCount() .. " " .. walk:getTrackCount() .. " " ..
              tostring(missing) .. " " .. tostring(walk:getTrack(5))
    )");
    EXPECT_EQ(global("out"), "rootObj3D 2 2 nil nil");
    for (int i = 0; i < 5; ++i) frame(0.1f);
    run(R"(
        out = tostring(body:getPosition().z > 3 and body:getPosition().z <= 5) .. string.format(" %.0f", body:getFPS())
        body:setSkeleton(nil)
        okSkeleton = pcall(function() return sk:getBonesCount() end)
        body:play()
        out = out .. " " .. tostring(okSkeleton)
    )");
    EXPECT_EQ(global("out"), "true 10 false");
}

} // namespace
