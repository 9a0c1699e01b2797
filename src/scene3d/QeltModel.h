#pragma once
#include "foundation/Matrix44.h"
#include "foundation/Vector3.h"
#include "render/Render3D.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QeltEngine {

// In-memory records of the model and animation files. They live for one
// load: the 3D loader turns them into entities.

// A vertex as the model file stores it, with its skinning influences.
struct QeltVertex {
    MeshVertex vertex;
    std::vector<float> weights;
    std::vector<int32_t> boneIds;
};

struct QeltBone {
    std::string name;
    int32_t id = -1;
    int32_t parentId = -1;
    Matrix44 bindMatrix;
    Vector3 position;
    Vector3 rotation; // radians
    Vector3 scale;
    int parent = -1; // index into the skeleton's bones, -1 for none
    std::vector<int> children;
};

struct QeltSkeleton {
    std::vector<QeltBone> bones;
    int root = -1; // index of the bone whose parent id is -1 (the last one)
};

struct QeltMesh {
    std::vector<QeltVertex> vertices;
    std::vector<uint16_t> indices;
    std::string name;
    std::string parentName;
    Vector3 position;
    Vector3 rotation; // radians
    Vector3 scale;
    float color[3] = {1, 1, 1};
    float opacity = 1;
    std::vector<std::string> textures; // joined to the model's folder
    std::unique_ptr<QeltSkeleton> skeleton;
};

struct QeltCamera {
    std::string name;
    Vector3 position;
    Vector3 rotation; // degrees
    float fov = 90;   // degrees, horizontal
    float zNear = 0.1f;
    float zFar = 10000;
};

struct QeltAnimationKey {
    int32_t tag = 0;
    Matrix44 matrix;
};

struct QeltAnimationTrack {
    std::string boneName;
    std::vector<QeltAnimationKey> keys;
};

struct QeltAnimation {
    std::vector<QeltAnimationTrack> tracks;
};

// The model (meshes and cameras) or animation read from one file. Both
// readers check every count, length, index and bone id against the file
// and what was read before it, and refuse a file that does not hold up as
// a whole with an Error row; the record is then left as it was.
class QeltModel {
public:
    std::string name;
    std::vector<std::unique_ptr<QeltMesh>> meshes;
    std::vector<std::unique_ptr<QeltCamera>> cameras;
    std::unique_ptr<QeltAnimation> animation;

    // Path relative to the resource root. False (with an Error row) for a
    // file that is missing or refused.
    static bool load(const std::string& path, QeltModel& model);
    // False for a missing or refused file; an animation without tracks
    // leaves model.animation null (and is still a success).
    static bool loadAnimation(const std::string& path, QeltModel& model);

    // The readers over bytes in memory. `error` receives why a file was
    // refused. `path` only serves the texture folder.
    static bool parseModel(const uint8_t* data, std::size_t size, const std::string& path,
                           QeltModel& model, std::string* error);
    static bool parseAnimation(const uint8_t* data, std::size_t size, QeltModel& model,
                               std::string* error);

    // The readers echo the values of a model file to standard output, as a
    // trace; off for bulk runs.
    static void setEcho(bool echo);
};

} // namespace QeltEngine
