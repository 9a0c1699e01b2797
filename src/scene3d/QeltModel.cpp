/*
 * Parses binary model and animation files into QeltModel records. readFile loads a whole regular
 * file, and parseModel or parseAnimation walks it with a Cursor, a little-endian reader. After the
 * Cursor's first failure, every later read yields zeros, so parsers read fields in file order and
 * check ok() only where a value decides what comes next. Counts are held against the bytes left
 * before anything is allocated for them. The caller's model changes only when the whole file
 * parses, and load and loadAnimation write the Error row on failure.
 */
#include "scene3d/QeltModel.h"

#include "foundation/FileSystem.h"
#include "foundation/Log.h"
#include "foundation/RegularFile.h"
#include "resources/ResourceManager.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <unordered_map>

namespace QeltEngine {

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kMaxString = 256;
constexpr int32_t kMaxVertices = 65536; // what 16-bit indices reach
constexpr int32_t kMaxBoneId = 65535;
// The smallest encodings of the records, so a count can be held against the
// bytes that are left before anything is allocated for it.
constexpr std::size_t kMinMesh = 116;
// kMinMesh above adds up a mesh with empty strings and zero counts: three strings at 12, four
// vectors of 16 (count plus three floats) at 64, opacity 4, then a label and count for textures,
// vertices and indices at 24, and the skeleton label, name and bone count at 12, for 116.
constexpr std::size_t kMinVertex = 44;
// Bone: name length 4, id 4, parent id 4, three vectors of 16 and a 48-byte matrix.
constexpr std::size_t kMinBone = 108;
// Camera: name length 4, two vectors of 16 and three floats.
constexpr std::size_t kMinCamera = 48;
// Track: label length, bone-name length and key count, 4 bytes each.
constexpr std::size_t kMinTrack = 12;
// Key: the 12 floats that mat43 reads.
constexpr std::size_t kKeySize = 48;

// Starts on, so every parse prints to standard output until setEcho(false) is called.
bool g_echo = true;

// Reads little-endian fields from a byte range; the first failure stops
// every later read and keeps its reason.
class Cursor {
public:
    Cursor(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    // Cannot underflow, since m_pos only advances by amounts already held against left().
    std::size_t left() const { return m_size - m_pos; }

    bool fail(const std::string& why) {
        // Only the first reason is kept, with its position, for example "the file ends early (at
        // byte 120)".
        if (m_error.empty()) m_error = why + " (at byte " + std::to_string(m_pos) + ")";
        return false;
    }

    bool bytes(void* out, std::size_t n) {
        if (!ok()) return false;
        if (n > left()) return fail("the file ends early");
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }

    int32_t i32() {
        uint8_t b[4] = {};
        // On failure the buffer stays zeroed and the result is 0; bytes 01 02 00 00 give 513.
        bytes(b, 4);
        return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                    (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    }

    uint16_t u16() {
        uint8_t b[2] = {};
        bytes(b, 2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }

    float f32() {
        const int32_t bits = i32();
        float f;
        // memcpy reinterprets the bits as a float without breaking aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    std::string string(const char* what) {
        const int32_t n = i32();
        if (!ok()) return std::string();
        if (n < 0) { fail(std::string(what) + ": negative string length"); return std::string(); }
        if (n > kMaxString) { fail(std::string(what) + ": string of " + std::to_string(n) + " bytes, more than 256"); return std::string(); }
        char buffer[kMaxString] = {};
        if (!bytes(buffer, static_cast<std::size_t>(n))) return std::string();
        // The buffer is zeroed and n is at most 256; strnlen cuts at the first NUL, so four bytes
        // "ab", 0, "c" read as "ab".
        return std::string(buffer, strnlen(buffer, static_cast<std::size_t>(n)));
    }

    Vector3 vec(const char* what) {
        const int32_t n = i32();
        // A wrong count fails and returns a zero vector. If the cursor had already failed, the
        // check is skipped and the three reads yield zeros.
        if (ok() && n != 3) {
            fail(std::string(what) + ": vector of " + std::to_string(n) + " values, not 3");
            return Vector3();
        }
        const float x = f32(), y = f32(), z = f32();
        return Vector3(x, y, z);
    }

    Matrix44 mat43() {
        Matrix44 m;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col) m.m[row * 4 + col] = f32();
        return m;
    }

    // A count read and held against the bytes left: every element takes at
    // least minSize bytes.
    int32_t count(const char* what, std::size_t minSize, int32_t limit = 0x7fffffff) {
        const int32_t n = i32();
        if (!ok()) return 0;
        if (n < 0) { fail(std::string(what) + ": negative count " + std::to_string(n)); return 0; }
        if (n > limit) { fail(std::string(what) + ": count " + std::to_string(n) + " above " + std::to_string(limit)); return 0; }
        // Division instead of n * minSize avoids overflow: with 100 bytes left and minSize 44,
        // 100/44 = 2, so a count of 3 fails. minSize 0 skips the check.
        if (minSize > 0 && static_cast<std::size_t>(n) > left() / minSize) {
            fail(std::string(what) + ": count " + std::to_string(n) + " is more than the file holds");
            return 0;
        }
        return n;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::string m_error;
};

void echo(const std::string& line) {
    if (g_echo) std::cout << line << '\n';
}

void echoVec(const Vector3& v) {
    if (g_echo) std::cout << v.x << ' ' << v.y << ' ' << v.z << '\n';
}

bool readBone(Cursor& c, QeltBone& bone) {
    bone.name = c.string("bone name");
    bone.id = c.i32();
    bone.parentId = c.i32();
    // Range checks run only after the reads succeeded; parent id -1 marks the root.
    if (c.ok() && (bone.id < 0 || bone.id > kMaxBoneId))
        return c.fail("bone '" + bone.name + "': id " + std::to_string(bone.id) + " outside 0..65535");
    if (c.ok() && bone.parentId < -1)
        return c.fail("bone '" + bone.name + "': parent id " + std::to_string(bone.parentId));
    bone.position = c.vec("bone position");
    bone.rotation = c.vec("bone rotation");
    bone.scale = c.vec("bone scale");
    bone.bindMatrix = c.mat43();
    return c.ok();
}

void linkSkeleton(QeltSkeleton& s) {
    // A parent is the first bone of its id, found through a map.
    std::unordered_map<int32_t, int> byId;
    byId.reserve(s.bones.size());
    // emplace keeps the first bone of an id, so duplicates do not replace it.
    for (std::size_t j = 0; j < s.bones.size(); ++j) byId.emplace(s.bones[j].id, static_cast<int>(j));
    for (std::size_t i = 0; i < s.bones.size(); ++i) {
        QeltBone& bone = s.bones[i];
        if (bone.parentId == -1) {
            // Each bone with parent -1 overwrites root, so the last one wins.
            s.root = static_cast<int>(i);
            continue;
        }
        auto found = byId.find(bone.parentId);
        // A parent id that no bone has leaves the bone unlinked.
        if (found == byId.end()) continue;
        bone.parent = found->second;
        s.bones[static_cast<std::size_t>(found->second)].children.push_back(static_cast<int>(i));
    }
}

bool readMesh(Cursor& c, const std::string& folder, QeltModel& model) {
    auto mesh = std::make_unique<QeltMesh>();
    // Labels are read only to step over them.
    c.string("mesh label");
    mesh->name = c.string("mesh name");
    echo(mesh->name);
    mesh->parentName = c.string("parent name");
    echo(mesh->parentName);
    mesh->position = c.vec("mesh position");
    echoVec(mesh->position);
    mesh->rotation = c.vec("mesh rotation");
    echoVec(mesh->rotation);
    mesh->scale = c.vec("mesh scale");
    echoVec(mesh->scale);
    const Vector3 color = c.vec("mesh colour");
    echoVec(color);
    mesh->color[0] = color.x;
    mesh->color[1] = color.y;
    mesh->color[2] = color.z;
    mesh->opacity = c.f32();
    if (g_echo && c.ok()) std::cout << mesh->opacity << '\n';

    c.string("textures label");
    // Each name takes at least its 4-byte length.
    const int32_t textureCount = c.count("texture count", 4);
    for (int32_t i = 0; i < textureCount && c.ok(); ++i) {
        const std::string name = c.string("texture name");
        // Texture names are taken relative to the model's folder.
        if (c.ok()) mesh->textures.push_back(folder + name);
    }

    c.string("vertices label");
    const int32_t vertexCount = c.count("vertex count", kMinVertex, kMaxVertices);
    // Bounded by the count check, so reserve cannot ask for more than the file could hold.
    mesh->vertices.reserve(static_cast<std::size_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount && c.ok(); ++i) {
        QeltVertex v;
        for (float& f : v.vertex.position) f = c.f32();
        for (float& f : v.vertex.normal) f = c.f32();
        v.vertex.u = c.f32();
        v.vertex.v = c.f32();
        v.vertex.spare[0] = c.f32();
        v.vertex.spare[1] = c.f32();
        // Each influence is an i32 bone id and an f32 weight, 8 bytes.
        const int32_t influences = c.count("influence count", 8);
        for (int32_t k = 0; k < influences && c.ok(); ++k) {
            v.boneIds.push_back(c.i32());
            v.weights.push_back(c.f32());
        }
        mesh->vertices.push_back(std::move(v));
    }

    c.string("indices label");
    const int32_t indexCount = c.count("index count", 0);
    // Rounded down to whole triangles: a count of 7 reads 6 indices. Each index takes 2 bytes,
    // hence the check against left()/2.
    const int32_t stored = indexCount / 3 * 3;
    if (c.ok() && static_cast<std::size_t>(stored) > c.left() / 2)
        return c.fail("mesh '" + mesh->name + "': index count " + std::to_string(indexCount) +
                      " is more than the file holds");
    mesh->indices.reserve(static_cast<std::size_t>(stored));
    for (int32_t i = 0; i < stored && c.ok(); ++i) {
        const uint16_t index = c.u16();
        // Checked against all vertices of this mesh, which are already read at this point.
        if (c.ok() && index >= mesh->vertices.size())
            return c.fail("mesh '" + mesh->name + "': index " + std::to_string(index) + " past its " +
                          std::to_string(mesh->vertices.size()) + " vertices");
        mesh->indices.push_back(index);
    }

    echo(c.string("skeleton label"));
    c.string("skeleton name");
    // Bone ids run 0..65535, so at most 65536 bones.
    const int32_t boneCount = c.count("bone count", kMinBone, kMaxBoneId + 1);
    if (boneCount > 0 && c.ok()) {
        auto skeleton = std::make_unique<QeltSkeleton>();
        skeleton->bones.resize(static_cast<std::size_t>(boneCount));
        for (QeltBone& bone : skeleton->bones)
            if (!readBone(c, bone)) break;
        if (c.ok()) {
            linkSkeleton(*skeleton);
            mesh->skeleton = std::move(skeleton);
        }
    }
    // Any failure so far drops this mesh and stops the model.
    if (!c.ok()) return false;

    // With a skeleton, every influence must name one of its bones. Without
    // one the influences are never read (nothing skins the mesh).
    std::set<int32_t> ids;
    if (mesh->skeleton)
        for (const QeltBone& b : mesh->skeleton->bones) ids.insert(b.id);
    // Example: with bones of ids 0 and 1, a vertex naming id 5 fails the whole file.
    for (std::size_t i = 0; mesh->skeleton && i < mesh->vertices.size(); ++i)
        for (int32_t id : mesh->vertices[i].boneIds)
            if (!ids.count(id))
                return c.fail("mesh '" + mesh->name + "': vertex " + std::to_string(i) + " names bone id " +
                              std::to_string(id) + ", which no bone has");
    model.meshes.push_back(std::move(mesh));
    return true;
}

bool readCamera(Cursor& c, QeltModel& model) {
    auto camera = std::make_unique<QeltCamera>();
    camera->name = c.string("camera name");
    camera->position = c.vec("camera position");
    const Vector3 r = c.vec("camera rotation");
    const float fov = c.f32();
    camera->zNear = c.f32();
    camera->zFar = c.f32();
    if (!c.ok()) return false;
    // Radians become degrees, and X is lowered by 90: r.x of 0 gives -90 and pi/2 gives 0.
    camera->rotation = Vector3(r.x * 180 / kPi - 90, r.y * 180 / kPi, r.z * 180 / kPi);
    // A field of view of 0.785 radians becomes about 45 degrees.
    camera->fov = fov * 180 / kPi;
    model.cameras.push_back(std::move(camera));
    return true;
}

// Only a regular file, and no larger than a model or an animation can be
// (kMaxWholeFileBytes): a content path naming a device or a FIFO must not
// read forever or wait forever.
bool readFile(const std::string& path, std::string& out, std::string& why) {
    std::string full = path;
    // Prefixed with the resource root only when a resource manager exists; otherwise the path is
    // used as given.
    if (ResourceManager* rm = ResourceManager::peekInstance()) full = rm->getResourceRoot() + path;
    return readRegularFile(full, kMaxWholeFileBytes, out, why);
}

const uint8_t* bytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

} // namespace

// Also governs the field echo of parseModel.
void QeltModel::setEcho(bool on) { g_echo = on; }

bool QeltModel::parseModel(const uint8_t* data, std::size_t size, const std::string& path, QeltModel& model,
                           std::string* error) {
    // Parsed into a scratch record, so a failed file leaves the caller's model as it was.
    QeltModel read;
    read.name = path;
    Cursor c(data, size);
    for (int i = 0; i < 3; ++i) echo(c.string("header"));
    const int32_t meshCount = c.count("mesh count", kMinMesh);
    if (c.ok()) echo("Meshes count " + std::to_string(meshCount));
    // Prefixed to each texture name read by readMesh.
    const std::string folder = GetParentFolderPath(path);
    for (int32_t i = 0; i < meshCount && c.ok(); ++i)
        if (!readMesh(c, folder, read)) break;
    echo(c.string("camera label"));
    const int32_t cameraCount = c.count("camera count", kMinCamera);
    if (c.ok()) echo("Cameras count " + std::to_string(cameraCount));
    for (int32_t i = 0; i < cameraCount && c.ok(); ++i)
        if (!readCamera(c, read)) break;
    if (!c.ok()) {
        if (error) *error = c.error();
        return false;
    }
    model.name = path;
    // On success, the meshes and cameras replace whatever the model held.
    model.meshes = std::move(read.meshes);
    model.cameras = std::move(read.cameras);
    return true;
}

bool QeltModel::parseAnimation(const uint8_t* data, std::size_t size, QeltModel& model, std::string* error) {
    auto animation = std::make_unique<QeltAnimation>();
    Cursor c(data, size);
    c.string("animation name");
    const int32_t trackCount = c.count("track count", kMinTrack);
    // Bounded by kMinTrack per track, so resize cannot outgrow the file.
    animation->tracks.resize(static_cast<std::size_t>(trackCount));
    for (QeltAnimationTrack& track : animation->tracks) {
        if (!c.ok()) break;
        c.string("track label");
        track.boneName = c.string("bone name");
        const int32_t keyCount = c.count("key count", kKeySize);
        // A track without keys refuses the whole file.
        if (c.ok() && keyCount == 0) {
            c.fail("track '" + track.boneName + "' has no keys");
            break;
        }
        track.keys.resize(static_cast<std::size_t>(keyCount));
        // After a failure these reads yield zero matrices, and the check after the loop rejects
        // the file.
        for (QeltAnimationKey& key : track.keys) key.matrix = c.mat43();
    }
    if (!c.ok()) {
        if (error) *error = c.error();
        return false;
    }
    model.animation.reset();
    // A file of zero tracks succeeds but leaves no animation, which Loader3D::loadAnimation turns
    // into null.
    if (!animation->tracks.empty()) model.animation = std::move(animation);
    return true;
}

bool QeltModel::load(const std::string& path, QeltModel& model) {
    // The name is set even when reading or parsing fails.
    model.name = path;
    std::string bytes, error;
    if (!readFile(path, bytes, error)) {
        Log::writeError("3D model file '%s' not read: %s.", path.c_str(), error.c_str());
        return false;
    }
    if (!parseModel(bytesOf(bytes), bytes.size(), path, model, &error)) {
        Log::writeError("3D model file '%s' refused: %s.", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool QeltModel::loadAnimation(const std::string& path, QeltModel& model) {
    model.name = path;
    std::string bytes, error;
    if (!readFile(path, bytes, error)) {
        Log::writeError("3D animation file '%s' not read: %s.", path.c_str(), error.c_str());
        return false;
    }
    if (!parseAnimation(bytesOf(bytes), bytes.size(), model, &error)) {
        Log::writeError("3D animation file '%s' refused: %s.", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace QeltEngine
