#pragma once
// Shared pieces of the 3D scene tests: a render system that draws nothing,
// a settable window view, and a writer for model and animation files.
#include "render/RenderSystem.h"
#include "scene3d/Scene3DView.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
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

// Little-endian writer of the model and animation file formats.
class FileWriter {
public:
    FileWriter& i32(int32_t v) { return raw(&v, 4); }
    FileWriter& u16(uint16_t v) { return raw(&v, 2); }
    FileWriter& f32(float v) { return raw(&v, 4); }
    // The terminating zero is counted; the empty string is stored as length 0.
    FileWriter& str(const std::string& s) {
        if (s.empty()) return i32(0);
        i32(static_cast<int32_t>(s.size() + 1));
        return raw(s.c_str(), s.size() + 1);
    }
    FileWriter& vec(float x, float y, float z) { return i32(3).f32(x).f32(y).f32(z); }
    // Rows of three: the 3x3 part and the translation.
    FileWriter& mat43(const float (&m)[12]) {
        for (float v : m) f32(v);
        return *this;
    }
    FileWriter& raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    void save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> bytes;
};

inline const float kIdentity43[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

struct VertexSpec {
    float x, y, z;
    std::vector<std::pair<int32_t, float>> influences;
};

struct BoneSpec {
    std::string name;
    int32_t id;
    int32_t parent;
};

struct MeshSpec {
    std::string name;
    std::string parent = "-none-";
    float position[3] = {0, 0, 0};
    std::vector<std::string> textures;
    std::vector<VertexSpec> vertices{{0, 0, 0, {}}, {1, 0, 0, {}}, {0, 1, 0, {}}};
    std::vector<uint16_t> indices{0, 1, 2};
    int32_t indexCount = -1; // -1: the number of indices
    std::vector<BoneSpec> bones;
};

struct CameraSpec {
    std::string name;
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float fov = 1.5707964f;
};

inline void writeMesh(FileWriter& w, const MeshSpec& m) {
    w.str("mesh").str(m.name).str(m.parent);
    w.vec(m.position[0], m.position[1], m.position[2]).vec(0, 0, 0).vec(1, 1, 1).vec(1, 1, 1).f32(1);
    w.str("textures").i32(static_cast<int32_t>(m.textures.size()));
    for (const auto& t : m.textures) w.str(t);
    w.str("vertices").i32(static_cast<int32_t>(m.vertices.size()));
    for (const auto& v : m.vertices) {
        w.f32(v.x).f32(v.y).f32(v.z).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(0);
        w.i32(static_cast<int32_t>(v.influences.size()));
        for (const auto& inf : v.influences) w.i32(inf.first).f32(inf.second);
    }
    w.str("indices").i32(m.indexCount >= 0 ? m.indexCount : static_cast<int32_t>(m.indices.size()));
    for (uint16_t i : m.indices) w.u16(i);
    w.str("skeleton").str("skel").i32(static_cast<int32_t>(m.bones.size()));
    for (const auto& b : m.bones) {
        w.str(b.name).i32(b.id).i32(b.parent).vec(0, 0, 0).vec(0, 0, 0).vec(1, 1, 1).mat43(kIdentity43);
    }
}

inline FileWriter modelFile(const std::vector<MeshSpec>& meshes, const std::vector<CameraSpec>& cameras = {}) {
    FileWriter w;
    w.str("h1").str("h2").str("h3").i32(static_cast<int32_t>(meshes.size()));
    for (const auto& m : meshes) writeMesh(w, m);
    w.str("cameras").i32(static_cast<int32_t>(cameras.size()));
    for (const auto& c : cameras)
        w.str(c.name)
            .vec(c.position[0], c.position[1], c.position[2])
            .vec(c.rotation[0], c.rotation[1], c.rotation[2])
            .f32(c.fov).f32(0.1f).f32(1000);
    return w;
}

// Tracks of translation keys: (bone name, x offsets of its keys).
inline FileWriter animationFile(const std::vector<std::pair<std::string, std::vector<float>>>& tracks) {
    FileWriter w;
    w.str("anim").i32(static_cast<int32_t>(tracks.size()));
    for (const auto& t : tracks) {
        w.str("track").str(t.first).i32(static_cast<int32_t>(t.second.size()));
        for (float x : t.second) {
            float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0};
            w.mat43(m);
        }
    }
    return w;
}

} // namespace QeltTest3D
