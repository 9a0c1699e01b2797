#pragma once
// Shared pieces of the 3D scene tests: a render system that draws nothing,
// a settable window view; the model and animation file writer is shared
// with tools/make_demo_model.cpp.
#include "render/RenderSystem.h"
#include "scene3d/Scene3DView.h"
#include "unit/scene3d/ModelFileWriter.h"

#include <vector>

namespace QeltTest3D {

using namespace QeltEngine;

class NullRenderSystem : public RenderSystem {
public:
    void createTextureHandle(uint32_t& handle, uint32_t, uint32_t, const uint8_t*, int) override { handle = 1; }
    void deleteTextureHandle(uint32_t) override {}
    TextureSize getTextureSize(const TextureSize& size) override { return size; }
    void setTextureData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, int) override {}
    void readPixelsFromVRAM(uint32_t, int32_t, int32_t, int32_t, int32_t, uint8_t*) override {}
    void render3D(const Mesh3DDraw& mesh) override { drawn.push_back(mesh); }
    std::vector<Mesh3DDraw> drawn;
};

class FakeView : public Scene3DView {
public:
    Vector2f getWorldSize() const override { return size; }
    Vector2f getExtendedWorldOrigin() const override { return origin; }
    Vector2f size{1366, 768};
    Vector2f origin{0, 0};
};

// A skinned mesh with a child mesh and a camera, and an animation of its two
// bones: the valid files the model and animation fuzzers mutate.
struct SeedModel {
    MeshSpec skinned;
    MeshSpec child;
    std::vector<uint8_t> model;
    std::vector<uint8_t> animation;
};

inline SeedModel seedModel() {
    SeedModel seed;
    seed.skinned.name = "body";
    seed.skinned.textures = {"skin.png"};
    seed.skinned.vertices = {{0, 0, 0, {{0, 1.0f}}}, {1, 0, 0, {{1, 0.5f}, {0, 0.5f}}}, {0, 1, 0, {{1, 1.0f}}}};
    seed.skinned.bones = {{"hip", 0, -1}, {"knee", 1, 0}};
    seed.child.name = "child";
    seed.child.parent = "body";
    seed.model = modelFile({seed.skinned, seed.child}, {CameraSpec{"cam"}}).bytes;
    seed.animation = animationFile({{"hip", {1, 2, 3}}, {"knee", {4, 5}}}).bytes;
    return seed;
}

} // namespace QeltTest3D
