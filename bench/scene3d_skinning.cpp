// 3D skinning: frame time of the scene update with 1, 10 and 100 skinned
// meshes (2,000 vertices, 30 bones, 4 influences a vertex) playing a looped
// 25 fps animation at 60 updates a second, and raw skinning throughput.
// Prints figures; not a test.
#include "scene/EntityManager.h"
#include "scene3d/Animation.h"
#include "scene3d/RenderedObject3D.h"
#include "scene3d/Skeleton.h"
#include "scene3d/Surface3D.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace QeltEngine;

namespace {

constexpr int kVertices = 2000;
constexpr int kBones = 30;
// Bone 0 gets parent id -1 and every later bone the one before it, so the 30 bones form one chain.
constexpr int kKeys = 30;

Skeleton* makeSkeleton() {
    auto* s = new Skeleton();
    for (int b = 0; b < kBones; ++b) {
        Bone* bone = s->addBone();
        bone->name = "b" + std::to_string(b);
        bone->id = b;
        bone->parentId = b - 1;
    }
    s->linkBones();
    auto* animation = new Animation();
    for (int b = 0; b < kBones; ++b) {
        // Each track takes its bone's name, "b0" to "b29", and holds 30 key matrices.
        auto* t = new AnimationTrack("b" + std::to_string(b));
        for (int k = 0; k < kKeys; ++k) {
            Matrix44 m;
            // The angle changes with both key and bone. For bone 0 it is 0 at key 0 and 2·sin(1.0)
            // ≈ 1.68 at key 5.
            m.rotate(Vector3(0, 0, 2.0f * std::sin(0.2f * static_cast<float>(k + b))));
            m.translate(Vector3(0, 0.1f, 0));
            t->addKey(m);
        }
        animation->addTrack(t);
    }
    s->setAnimation(animation);
    s->setMode(SKELETON_MODE_LOOP);
    return s;
}

RenderedObject3D* makeMesh() {
    auto* o = new RenderedObject3D();
    auto* s = new Surface3D();
    s->vertices.resize(kVertices);
    for (int j = 0; j < kVertices; ++j) {
        MeshVertex& v = s->vertices[static_cast<std::size_t>(j)];
        // The vertices lie on a grid 10 wide and 200 rows high. For example, vertex 23 sits at
        // (0.3, 0.02, 0).
        v.position[0] = static_cast<float>(j % 10) * 0.1f;
        v.position[1] = static_cast<float>(j / 10) * 0.01f;
        v.position[2] = 0;
        // Vertex 20 is weighted to bones 20, 21, 27 and 3. The four weights always add up to 1.0.
        const int32_t ids[4] = {j % kBones, (j + 1) % kBones, (j + 7) % kBones, (j + 13) % kBones};
        const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
        s->addVertexInfluences(ids, w, 4);
    }
    // Triangle t uses vertices t, t+1 and t+2, giving 1,998 triangles and 5,994 indices. The
    // largest index, 1,999, fits in uint16_t.
    for (int t = 0; t + 2 < kVertices; ++t)
        for (int i = 0; i < 3; ++i) s->indices.push_back(static_cast<uint16_t>(t + i));
    o->addSurface(s);
    o->setSkeleton(makeSkeleton());
    o->setFPS(25);
    o->play();
    return o;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main() {
    EntityManager* m = EntityManager::getInstance();
    std::printf("skinned meshes of %d vertices, %d bones, 4 influences; 25 fps animation, 60 updates/s\n",
                kVertices, kBones);
    for (int count : {1, 10, 100}) {
        std::vector<RenderedObject3D*> meshes;
        for (int i = 0; i < count; ++i) meshes.push_back(makeMesh());
        // This one update runs before the clock starts, so it is not timed. It is still counted in
        // getSkinCount, which is why the report says frames + 1.
        m->update(1.0f / 60);
        const int frames = 240;
        const double start = now();
        for (int f = 0; f < frames; ++f) m->update(1.0f / 60);
        const double perFrame = (now() - start) / frames;
        uint64_t skins = 0;
        for (RenderedObject3D* o : meshes) skins += o->getSkinCount();
        std::printf("  %3d meshes: %.3f ms per frame update, %.1f skinning runs per mesh in %d updates\n", count,
                    perFrame * 1000, static_cast<double>(skins) / count, frames + 1);
        // The gui's children are destroyed and the pending pass runs, so this count's meshes are
        // gone before the next count is built.
        m->getGui()->destroyChilds();
        m->processPending();
    }

    // Throughput: every run follows a real pose change.
    RenderedObject3D* o = makeMesh();
    Skeleton* s = o->getSkeleton();
    // A zero step sets the first pose before timing starts.
    s->update(0, false);
    const int runs = 3000;
    const double start = now();
    for (int r = 0; r < runs; ++r) {
        s->update(1.0f / 25, false);
        o->skin();
    }
    const double elapsed = now() - start;
    std::printf("skinning throughput (one core, bone poses included): %.1f million vertices/s\n",
                static_cast<double>(runs) * kVertices / elapsed / 1e6);
    const double skinStart = now();
    for (int r = 0; r < runs; ++r) {
        // Only a pose change is noted here; the skeleton is not advanced. This loop therefore
        // times the skinning apart from the bone update done in the loop above.
        s->notePoseChange();
        o->skin();
    }
    const double skinOnly = now() - skinStart;
    std::printf("skinning throughput (one core, skinning alone):      %.1f million vertices/s\n",
                static_cast<double>(runs) * kVertices / skinOnly / 1e6);
    return 0;
}
