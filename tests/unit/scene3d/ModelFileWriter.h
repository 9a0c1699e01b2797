#pragma once
// Writer of the model and animation file formats, with nothing but the
// standard library: the 3D tests write their fixtures with it, and
// tools/make_demo_model.cpp writes the demo's model.
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace QeltTest3D {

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
    FileWriter& mat43(const std::array<float, 12>& m) {
        for (float v : m) f32(v);
        return *this;
    }
    FileWriter& raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    // False when the file could not be written whole.
    bool save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }
    std::vector<uint8_t> bytes;
};

inline const float kIdentity43[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
using Matrix43 = std::array<float, 12>;

struct VertexSpec {
    float x, y, z;
    std::vector<std::pair<int32_t, float>> influences;
    float normal[3] = {0, 0, 1};
};

struct BoneSpec {
    std::string name;
    int32_t id;
    int32_t parent;
    // The inverse of the bone's rest transform in model space.
    Matrix43 bind{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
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
    float color[3] = {1, 1, 1};
};

struct CameraSpec {
    std::string name;
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float fov = 1.5707964f;
};

inline void writeMesh(FileWriter& w, const MeshSpec& m) {
    w.str("mesh").str(m.name).str(m.parent);
    w.vec(m.position[0], m.position[1], m.position[2]).vec(0, 0, 0).vec(1, 1, 1);
    w.vec(m.color[0], m.color[1], m.color[2]).f32(1);
    w.str("textures").i32(static_cast<int32_t>(m.textures.size()));
    for (const auto& t : m.textures) w.str(t);
    w.str("vertices").i32(static_cast<int32_t>(m.vertices.size()));
    for (const auto& v : m.vertices) {
        w.f32(v.x).f32(v.y).f32(v.z).f32(v.normal[0]).f32(v.normal[1]).f32(v.normal[2]);
        w.f32(0).f32(0).f32(0).f32(0);
        w.i32(static_cast<int32_t>(v.influences.size()));
        for (const auto& inf : v.influences) w.i32(inf.first).f32(inf.second);
    }
    w.str("indices").i32(m.indexCount >= 0 ? m.indexCount : static_cast<int32_t>(m.indices.size()));
    for (uint16_t i : m.indices) w.u16(i);
    w.str("skeleton").str("skel").i32(static_cast<int32_t>(m.bones.size()));
    for (const auto& b : m.bones) {
        w.str(b.name).i32(b.id).i32(b.parent).vec(0, 0, 0).vec(0, 0, 0).vec(1, 1, 1).mat43(b.bind);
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

// Tracks of whole key matrices: (bone name, one matrix per key, the bone's
// transform relative to its parent bone).
inline FileWriter matrixAnimationFile(
    const std::vector<std::pair<std::string, std::vector<Matrix43>>>& tracks) {
    FileWriter w;
    w.str("anim").i32(static_cast<int32_t>(tracks.size()));
    for (const auto& t : tracks) {
        w.str("track").str(t.first).i32(static_cast<int32_t>(t.second.size()));
        for (const Matrix43& m : t.second) w.mat43(m);
    }
    return w;
}

// Tracks of translation keys: (bone name, x offsets of its keys).
inline FileWriter animationFile(const std::vector<std::pair<std::string, std::vector<float>>>& tracks) {
    std::vector<std::pair<std::string, std::vector<Matrix43>>> full;
    for (const auto& t : tracks) {
        full.emplace_back(t.first, std::vector<Matrix43>());
        for (float x : t.second) full.back().second.push_back({1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0});
    }
    return matrixAnimationFile(full);
}

} // namespace QeltTest3D
