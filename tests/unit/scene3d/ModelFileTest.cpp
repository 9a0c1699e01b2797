// The model and animation readers (what they accept and what they refuse)
// and the 3D loader's linking rules, over files written by the test writer.
#include "foundation/Log.h"
#include "resources/ResourceManager.h"
#include "scene/Entity.h"
#include "scene/EntityManager.h"
#include "scene3d/Animation.h"
#include "scene3d/Camera.h"
#include "scene3d/Loader3D.h"
#include "scene3d/QeltModel.h"
#include "scene3d/RenderedObject3D.h"
#include "scene3d/Skeleton.h"
#include "scene3d/Surface3D.h"
#include "unit/scene3d/Scene3DTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <memory>

using namespace QeltEngine;
using namespace QeltTest3D;

namespace {

// Each test gets a temporary directory with a "3D" subfolder as the resource root, plus a fake
// view and a null render system; TearDown undoes these steps in reverse order.
class ModelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Turned back on in TearDown, so the setting never carries over to other test suites.
        QeltModel::setEcho(false);
        Scene3DView::set(&view);
        renderer = std::make_unique<NullRenderSystem>();
        setRenderSystem(renderer.get());
        m = EntityManager::getInstance();
        // The process id in the name keeps two test processes that run at once from writing into
        // the same directory.
        dir = std::filesystem::temp_directory_path() / ("qelt3d-" + std::to_string(::getpid()));
        // Tests save fixtures as "3D/<name>" and the loader resolves those same relative paths
        // against the resource root, so this folder must exist before any save.
        std::filesystem::create_directories(dir / "3D");
        ResourceManager::getInstance()->setResourceRoot(dir.string());
    }
    void TearDown() override {
        // Entities made since the last frame become children first.
        m->processPending();
        // Destroying the gui's children and then processing again carries out the destroy requests
        // while the render system and the view are still set; the render system is detached only
        // after that.
        m->getGui()->destroyChilds();
        m->processPending();
        setRenderSystem(nullptr);
        renderer.reset();
        Scene3DView::set(nullptr);
        ResourceManager::getInstance()->setResourceRoot("");
        // The resource root is cleared first, so no later lookup can reach the directory being
        // removed.
        std::filesystem::remove_all(dir);
        QeltModel::setEcho(true);
    }
    // The name is relative to the test directory, matching the root-relative paths passed to the
    // loader.
    void save(const FileWriter& w, const std::string& name) { w.save((dir / name).string()); }

    FakeView view;
    std::unique_ptr<NullRenderSystem> renderer;
    EntityManager* m = nullptr;
    std::filesystem::path dir;
};

// Three vertices: vertex 0 is fully on bone 0, vertex 1 is split half and half between bones 1 and
// 0, and vertex 2 is fully on bone 1. "hip" (id 0, parent -1) is the root and "knee" (id 1) hangs
// under it.
MeshSpec skinnedMesh() {
    MeshSpec mesh;
    mesh.name = "body";
    mesh.vertices = {{0, 0, 0, {{0, 1.0f}}}, {1, 0, 0, {{1, 0.5f}, {0, 0.5f}}}, {0, 1, 0, {{1, 1.0f}}}};
    mesh.bones = {{"hip", 0, -1}, {"knee", 1, 0}};
    return mesh;
}

TEST_F(ModelFiles, ReaderKeepsWhatTheFileHolds) {
    MeshSpec seven = skinnedMesh();
    seven.name = "seven";
    seven.indices = {0, 1, 2, 2, 1, 0};
    seven.indexCount = 7; // two whole triangles are stored
    seven.textures = {"wood.png", "unused.png"};
    MeshSpec plain;
    plain.name = "plain";
    // Both the camera's x rotation and its fov are stored as pi/2 radians.
    CameraSpec cam{"cam", {0, 0, 5}, {1.5707964f, 0, 0}, 1.5707964f};
    const FileWriter w = modelFile({seven, plain}, {cam});
    QeltModel model;
    std::string error;
    ASSERT_TRUE(QeltModel::parseModel(w.bytes.data(), w.bytes.size(), "Data/3D/house.bin", model, &error)) << error;
    ASSERT_EQ(model.meshes.size(), 2u);
    const QeltMesh& a = *model.meshes[0];
    EXPECT_EQ(a.indices.size(), 6u);
    ASSERT_TRUE(a.skeleton);
    EXPECT_EQ(a.skeleton->bones.size(), 2u);
    EXPECT_EQ(a.skeleton->root, 0);
    EXPECT_EQ(a.skeleton->bones[1].parent, 0);
    // Texture names are prefixed with the model path's directory: "wood.png" in
    // "Data/3D/house.bin" becomes "Data/3D/wood.png". Unused textures are kept too.
    EXPECT_EQ(a.textures, (std::vector<std::string>{"Data/3D/wood.png", "Data/3D/unused.png"}));
    // Bone ids keep their file order: vertex 1 was written as {1, 0.5} then {0, 0.5}.
    EXPECT_EQ(a.vertices[1].boneIds, (std::vector<int32_t>{1, 0}));
    EXPECT_FALSE(model.meshes[1]->skeleton); // bone count 0: no skeleton
    ASSERT_EQ(model.cameras.size(), 1u);
    // For the stored pi/2 angles the reader reports a rotation.x of 0 and a fov of 90.
    EXPECT_NEAR(model.cameras[0]->rotation.x, 0, 1e-4);
    EXPECT_NEAR(model.cameras[0]->fov, 90, 1e-4);

    // Each key of this writer is an identity matrix with the x offset in its translation row, so
    // key 1 of "hip" holds 2 at m[12].
    const FileWriter anim = animationFile({{"hip", {1, 2}}});
    ASSERT_TRUE(QeltModel::parseAnimation(anim.bytes.data(), anim.bytes.size(), model, &error));
    ASSERT_TRUE(model.animation);
    EXPECT_EQ(model.animation->tracks[0].keys[1].matrix.m[12], 2);
    // A file with no tracks is accepted, and it leaves the model with no animation, even though
    // one was set before.
    const FileWriter empty = animationFile({});
    ASSERT_TRUE(QeltModel::parseAnimation(empty.bytes.data(), empty.bytes.size(), model, &error));
    EXPECT_FALSE(model.animation);
}

// Each case builds a damaged file. The reader must return false, name the reason in its error
// text, and leave no meshes behind.
TEST_F(ModelFiles, ReaderRefusesBrokenFiles) {
    struct Case {
        const char* name;
        std::function<FileWriter()> make;
        const char* reason;
    };
    // Wraps one change to skinnedMesh() in a maker that writes a single-mesh file.
    auto withMesh = [](std::function<void(MeshSpec&)> change) {
        return [change]() {
            MeshSpec mesh = skinnedMesh();
            change(mesh);
            return modelFile({mesh});
        };
    };
    const Case cases[] = {
        {"long string", withMesh([](MeshSpec& m) { m.name = std::string(300, 'a'); }), "more than 256"},
        {"index past vertices", withMesh([](MeshSpec& m) { m.indices = {0, 1, 3}; }), "past its 3 vertices"},
        {"unknown bone id", withMesh([](MeshSpec& m) { m.vertices[0].influences = {{7, 1}}; }), "bone id 7"},
        {"negative bone id", withMesh([](MeshSpec& m) { m.bones[1].id = -5; }), "outside 0..65535"},
        {"index count beyond file", withMesh([](MeshSpec& m) { m.indexCount = 3000; }), "more than the file holds"},
        {"vector of 4",
         []() {
             // This hand-written mesh has a header, one mesh, a label, a name and a parent, then a
             // position vector whose count is 4. The forty zero floats pad the file so that the
             // refusal comes from the count and not from running out of bytes.
             FileWriter w;
             w.str("h1").str("h2").str("h3").i32(1).str("mesh").str("m").str("-none-").i32(4);
             for (int i = 0; i < 40; ++i) w.f32(0);
             return w;
         },
         "not 3"},
        {"negative mesh count", []() { FileWriter w; w.str("a").str("b").str("c").i32(-1); return w; }, "negative count"},
        {"huge vertex count",
         []() {
             // The search pattern is the label followed by its count of 3, so only the vertex
             // block of this mesh matches.
             FileWriter w = modelFile({skinnedMesh()});
             // The vertex count sits after the textures label and list.
             FileWriter v;
             v.str("vertices").i32(3);
             auto at = std::search(w.bytes.begin(), w.bytes.end(), v.bytes.begin(), v.bytes.end());
             const int32_t huge = 0x7fffffff;
             // The label takes 4 length bytes plus "vertices" and its zero, which is 9 bytes, so
             // the count starts 13 bytes in. It is overwritten with 2147483647.
             std::memcpy(&*(at + 4 + 9), &huge, 4);
             return w;
         },
         "above 65536"},
    };
    for (const Case& c : cases) {
        const FileWriter w = c.make();
        QeltModel model;
        std::string error;
        EXPECT_FALSE(QeltModel::parseModel(w.bytes.data(), w.bytes.size(), "m.bin", model, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(model.meshes.empty()) << c.name;
    }
    // Every cut of a good file is refused, never read past its end.
    const FileWriter good = modelFile({skinnedMesh()}, {CameraSpec{"c"}});
    for (std::size_t cut = 0; cut < good.bytes.size(); ++cut) {
        QeltModel model;
        ASSERT_FALSE(QeltModel::parseModel(good.bytes.data(), cut, "m.bin", model, nullptr)) << cut;
    }
    // A track with zero keys is refused, while a file with zero tracks (above) is accepted.
    const FileWriter noKeys = animationFile({{"hip", {}}});
    QeltModel model;
    std::string error;
    EXPECT_FALSE(QeltModel::parseAnimation(noKeys.bytes.data(), noKeys.bytes.size(), model, &error));
    EXPECT_NE(error.find("no keys"), std::string::npos) << error;
}

TEST_F(ModelFiles, LoaderLinksInFileOrder) {
    auto mesh = [](const std::string& name, const std::string& parent) {
        MeshSpec s;
        s.name = name;
        s.parent = parent;
        return s;
    };
    // Names, in order: a (index 0) sits under root; b under a; c names "-none-" only inside a
    // longer string; d names an unknown mesh; e is a bone marker; f names itself; g and h name
    // each other; two meshes are named "dup"; and k names "dup".
    save(modelFile({mesh("a", "-none-"), mesh("b", "a"), mesh("c", "x-none-x"), mesh("d", "missing"),
                    mesh("e", "--bone--"), mesh("f", "f"), mesh("g", "h"), mesh("h", "g"), mesh("dup", "a"),
                    mesh("dup", "-none-"), mesh("k", "dup")},
                   {CameraSpec{"first"}, CameraSpec{"second"}}),
         "3D/scene.bin");
    Loader3D loader;
    LogBatch batch;
    RenderedObject3D* root = loader.load("3D/scene.bin");
    ASSERT_NE(root, nullptr);
    m->processPending();
    EXPECT_EQ(root->getName(), "rootObj3D");
    // getParentNames holds one (mesh, parent name) pair per mesh, in file order.
    auto parentOf = [&](std::size_t i) { return loader.getParentNames()[i].first->getParent()->getName(); };
    EXPECT_EQ(parentOf(0), "rootObj3D");
    EXPECT_EQ(parentOf(1), "a");
    EXPECT_EQ(parentOf(2), "rootObj3D"); // "-none-" inside a longer name
    EXPECT_EQ(parentOf(3), "rootObj3D"); // unknown parent
    EXPECT_EQ(parentOf(4), "gui");       // "--bone--" stays where it was made
    EXPECT_EQ(parentOf(5), "rootObj3D"); // itself: refused
    EXPECT_EQ(parentOf(6), "rootObj3D"); // g -> h -> g: the first link is refused
    EXPECT_EQ(parentOf(7), "g");
    // Index 8 is the first "dup" and index 9 the second. k at index 10 links to the first one.
    EXPECT_EQ(loader.getParentNames()[10].first->getParent(), loader.getParentNames()[8].first); // first "dup"
    // Refusing the g/h loop is logged with the word "cycle".
    EXPECT_NE(batch.takeText().find("cycle"), std::string::npos);
    // Of the two cameras the last one made, "second", is current. It hangs under the loaded root,
    // and its fov of pi/2 reads back as 90.
    auto* current = dynamic_cast<Camera*>(renderer->getCurrentCamera());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->getName(), "second");
    EXPECT_EQ(current->getParent(), root);
    EXPECT_NEAR(current->getFOV(), 90, 1e-4);
}

// Large files link as small ones do: a long chain of meshes closed into a
// loop at its end, and a skeleton of many bones under a root that comes last
// (both once took from seconds to minutes to link).
TEST_F(ModelFiles, LongChainsAndManyBonesLink) {
    // Mesh i names i+1 as its parent, and the last one names m5000. This closes a loop of 5000
    // meshes, m5000 to m9999.
    const int chain = 10000;
    std::vector<MeshSpec> meshes(chain);
    for (int i = 0; i < chain; ++i) {
        meshes[i].name = "m" + std::to_string(i);
        meshes[i].parent = "m" + std::to_string(i + 1 < chain ? i + 1 : chain / 2);
    }
    const int bones = 65536;
    // Bone ids run from 0 to 65535, and every bone except the last names id 65535 as its parent.
    // The root is therefore found only at the end, and it has 65535 children.
    for (int i = 0; i < bones; ++i)
        meshes[0].bones.push_back({"b" + std::to_string(i), i, i == bones - 1 ? -1 : bones - 1});
    save(modelFile(meshes), "3D/chain.bin");
    Loader3D loader;
    LogBatch batch;
    RenderedObject3D* root = loader.load("3D/chain.bin");
    ASSERT_NE(root, nullptr);
    m->processPending();
    const auto& linked = loader.getParentNames();
    // One entry per mesh, even for the one whose link was refused.
    ASSERT_EQ(linked.size(), static_cast<std::size_t>(chain));
    // The loop runs from the middle mesh to the last and back: the middle
    // one, first in the file, is refused and goes under the root.
    EXPECT_EQ(linked[0].first->getParent()->getName(), "m1");
    EXPECT_EQ(linked[chain / 2].first->getParent(), root);
    EXPECT_EQ(linked[chain - 1].first->getParent()->getName(), "m" + std::to_string(chain / 2));
    EXPECT_NE(batch.takeText().find("cycle"), std::string::npos);
    // Only meshes[0] carries bones.
    Skeleton* skeleton = linked[0].first->getSkeleton();
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->getBonesCount(), bones);
    EXPECT_EQ(skeleton->getRootBone(), skeleton->getBone(bones - 1));
    EXPECT_EQ(skeleton->getBone(0)->parent, skeleton->getBone(bones - 1));
    EXPECT_EQ(skeleton->getRootBone()->children.size(), static_cast<std::size_t>(bones - 1));
}

// A loader outlives what it loaded: once the meshes of its last load are
// destroyed (with their root), its list reads them as null, never as the
// freed meshes.
TEST_F(ModelFiles, TheLastLoadsMeshesReadNullOnceDestroyed) {
    MeshSpec a;
    a.name = "a";
    a.parent = "-none-";
    MeshSpec b;
    b.name = "b";
    b.parent = "a";
    save(modelFile({a, b}), "3D/pair.bin");
    Loader3D loader;
    // Every entity created by the load hangs under the returned root, so destroying the root takes
    // both meshes with it.
    RenderedObject3D* root = loader.load("3D/pair.bin");
    ASSERT_NE(root, nullptr);
    m->processPending();
    ASSERT_EQ(loader.getParentNames().size(), 2u);
    EXPECT_EQ(loader.getParentNames()[1].first->getParent(), loader.getParentNames()[0].first);
    root->destroy();
    m->processPending();
    for (const auto& entry : loader.getParentNames()) EXPECT_EQ(entry.first, nullptr);
    // Only the mesh pointers are cleared; the parent names read from the file stay.
    EXPECT_EQ(loader.getParentNames()[1].second, "a");
}

// A mesh's texture is loaded at once, which runs the handlers of the loading
// queue: one that loads another model with the same loader leaves the first
// load's meshes linked as its file says, and the other's under its own root.
TEST_F(ModelFiles, ALoadFromAHandlerOfATextureLoadLeavesTheOuterLoadWhole) {
    MeshSpec a;
    a.name = "a";
    MeshSpec b;
    b.name = "b";
    b.parent = "a";
    save(modelFile({a, b}), "3D/pair.bin");
    MeshSpec top;
    top.name = "top";
    top.textures = {"skin.png"};
    MeshSpec leaf;
    leaf.name = "leaf";
    leaf.parent = "top";
    save(modelFile({top, leaf}), "3D/outer.bin");

    Loader3D loader;
    RenderedObject3D* inner = nullptr;
    int heard = 0;
    // The loading queue's empty notification fires during the texture load of "top". Because heard
    // is counted, only the first notification starts the nested load of pair.bin.
    ResourceManager::getInstance()->getLoadingQueueIsEmptyNotification()->connect([&] {
        if (heard++ == 0) inner = loader.load("3D/pair.bin");
    });
    RenderedObject3D* outer = loader.load("3D/outer.bin");
    ASSERT_NE(outer, nullptr);
    ASSERT_GE(heard, 1);
    ASSERT_NE(inner, nullptr);
    m->processPending();
    Entity* topMesh = outer->getEntityNamed("top");
    ASSERT_NE(topMesh, nullptr);
    EXPECT_EQ(topMesh->getParent(), outer);
    ASSERT_NE(outer->getEntityNamed("leaf"), nullptr);
    EXPECT_EQ(outer->getEntityNamed("leaf")->getParent(), topMesh);
    // The inner load's meshes do not end up under the outer root.
    EXPECT_EQ(outer->getEntityNamed("a"), nullptr);
    ASSERT_NE(inner->getEntityNamed("b"), nullptr);
    EXPECT_EQ(inner->getEntityNamed("b")->getParent(), inner->getEntityNamed("a"));
    // After both loads the list holds the outer load's two pairs, even though the inner load
    // finished while the outer one was still running.
    ASSERT_EQ(loader.getParentNames().size(), 2u);
    EXPECT_EQ(loader.getParentNames()[1].second, "top");
    outer->destroy();
    inner->destroy();
}

TEST_F(ModelFiles, LoaderBuildsMeshesSkeletonsAndAnimations) {
    MeshSpec first;
    first.name = "first";
    save(modelFile({first, skinnedMesh()}), "3D/body.bin");
    save(animationFile({{"hip", {1, 2, 3}}, {"knee", {5}}, {"tail", {9}}}), "3D/walk.anim");
    Loader3D loader;
    // An empty name gives the file's first mesh, and an unknown name gives null.
    RenderedObject3D* single = loader.loadObject("3D/body.bin", "");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getName(), "first");
    EXPECT_EQ(loader.loadObject("3D/body.bin", "nobody"), nullptr);
    RenderedObject3D* body = loader.loadObject("3D/body.bin", "body");
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->getSurfaceCount(), 1);
    const Surface3D& s = *body->getSurface(0);
    EXPECT_EQ(s.getVertexCount(), 3u);
    EXPECT_TRUE(s.hasInfluences());
    EXPECT_FLOAT_EQ(s.vertices[0].normal[2], 1); // recomputed from the triangle
    ASSERT_NE(body->getSkeleton(), nullptr);
    EXPECT_EQ(body->getSkeleton()->getBonesCount(), 2);

    Animation* walk = loader.loadAnimation("3D/walk.anim");
    ASSERT_NE(walk, nullptr);
    // "tail" matches no bone, yet it still counts as a track.
    EXPECT_EQ(walk->getTrackCount(), 3);
    body->getSkeleton()->setAnimation(walk);
    // setAnimation pairs tracks with bones by name, so "hip" gets track 0.
    EXPECT_EQ(body->getSkeleton()->findBoneByName("hip")->getAnimationTrack(), walk->getTrack(0));
    // A second skeleton cannot take the same animation.
    RenderedObject3D* other = loader.loadObject("3D/body.bin", "body");
    LogBatch batch;
    other->getSkeleton()->setAnimation(walk);
    EXPECT_EQ(other->getSkeleton()->getAnimation(), nullptr);
    EXPECT_NE(batch.takeText().find("not shared"), std::string::npos);

    // Missing files are reported, not loaded as empty.
    EXPECT_EQ(loader.load("3D/none.bin"), nullptr);
    EXPECT_EQ(loader.loadAnimation("3D/none.anim"), nullptr);
    EXPECT_NE(batch.takeText().find("'3D/none.bin' not read: the file does not exist"), std::string::npos);
}

} // namespace
