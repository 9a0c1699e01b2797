// Writes the demo's 3D model and its skeletal animation with the same file
// writer the 3D tests use: a lantern on a swaying stalk of four skinned
// segments, each bound to a bone of a chain, and a looped sway of the chain.
//
// Usage: make_demo_model <model.bin> <animation.anim>
#include "unit/scene3d/ModelFileWriter.h"

#include <cmath>
#include <cstdio>

using namespace QeltTest3D;

namespace {

constexpr int kSegments = 4;
constexpr int kKeys = 60;
constexpr float kPi = 3.14159265f;

// A box from (x0, y0, z0) to (x1, y1, z1), every vertex bound to one bone,
// four vertices per face so each face keeps its own normal.
void addBox(MeshSpec& mesh, float x0, float y0, float z0, float x1, float y1, float z1, int32_t bone) {
    struct Face {
        float normal[3];
        float corners[4][3];
    };
    const Face faces[6] = {
        {{0, 0, 1}, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}},
        {{0, 0, -1}, {{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}},
        {{1, 0, 0}, {{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}},
        {{-1, 0, 0}, {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}},
        {{0, 1, 0}, {{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}},
        {{0, -1, 0}, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}},
    };
    for (const Face& f : faces) {
        const auto base = static_cast<uint16_t>(mesh.vertices.size());
        for (const auto& c : f.corners) {
            VertexSpec v{c[0], c[1], c[2], {{bone, 1.0f}}};
            for (int d = 0; d < 3; ++d) v.normal[d] = f.normal[d];
            mesh.vertices.push_back(v);
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(static_cast<uint16_t>(base + i));
    }
}

// Row-vector transform: a turn about z, then a move up by `up`.
Matrix43 turnThenRaise(float angle, float up) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {c, s, 0, -s, c, 0, 0, 0, 1, 0, up, 0};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <model.bin> <animation.anim>\n", argv[0]);
        return 2;
    }
    MeshSpec lantern;
    lantern.name = "lantern";
    lantern.vertices.clear();
    lantern.indices.clear();
    // Bone i rests at height i; its segment spans [i, i + 1] and narrows.
    for (int i = 0; i < kSegments; ++i) {
        const float half = 0.32f - 0.05f * static_cast<float>(i);
        addBox(lantern, -half, static_cast<float>(i), -half, half, static_cast<float>(i) + 0.92f, half, i);
        BoneSpec bone{"segment" + std::to_string(i), i, i - 1};
        bone.bind = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -static_cast<float>(i), 0};
        lantern.bones.push_back(bone);
    }
    // The lantern itself, wider than the stalk, on the last bone.
    const float top = static_cast<float>(kSegments);
    addBox(lantern, -0.55f, top - 0.1f, -0.55f, 0.55f, top + 0.9f, 0.55f, kSegments - 1);

    std::vector<std::pair<std::string, std::vector<Matrix43>>> tracks;
    for (int i = 0; i < kSegments; ++i) {
        std::vector<Matrix43> keys;
        for (int k = 0; k < kKeys; ++k) {
            const float phase = 2 * kPi * static_cast<float>(k) / kKeys - 0.7f * static_cast<float>(i);
            const float angle = (i == 0 ? 0.08f : 0.22f) * std::sin(phase);
            keys.push_back(turnThenRaise(angle, i == 0 ? 0.0f : 1.0f));
        }
        tracks.emplace_back("segment" + std::to_string(i), keys);
    }
    if (!modelFile({lantern}).save(argv[1]) || !matrixAnimationFile(tracks).save(argv[2])) {
        std::fprintf(stderr, "make_demo_model: cannot write %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
