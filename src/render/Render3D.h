#pragma once
#include "foundation/Colorf.h"
#include "foundation/Matrix44.h"
#include "foundation/Vector3.h"

#include <cstdint>
#include <vector>

namespace QeltEngine {

class Shader;
class Texture;

// What the 3D path of the renderer reads. The renderer draws plain data: the
// 3D scene hands it a camera and lights through these two views, and each
// mesh as a Mesh3DDraw.

// One vertex as the renderer reads it, interleaved: position, normal,
// texture coordinates and two spare values that content files carry along.
struct MeshVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    float u = 0;
    float v = 0;
    float spare[2] = {0, 0};
};

// The projection and view of the camera the 3D scene is drawn through.
class RenderCamera {
public:
    virtual ~RenderCamera() = default;
    virtual const Matrix44& getProjMatrix() const = 0;
    virtual const Matrix44& getViewMatrix() const = 0;
    // The window's world size may have changed (a new viewport): a
    // projection sized from it is rebuilt.
    virtual void onWorldSizeChanged() {}
};

// A light of the fixed pipeline: its kind (0 point, 1 directional, 2 spot),
// its colours and where it sits.
class RenderLight {
public:
    virtual ~RenderLight() = default;
    virtual int getRenderLightType() const = 0;
    virtual const Colorf& getDiffuseColor() const = 0;
    virtual const Colorf& getSpecularColor() const = 0;
    virtual const Colorf& getAmbientColor() const = 0;
    virtual Vector3 getLightPosition() const = 0;
    virtual const Matrix44& getLightWorldMatrix() const = 0;
};

// One part of a mesh: vertices and a 16-bit triangle list, with an optional
// texture and program.
struct MeshPartDraw {
    const MeshVertex* vertices = nullptr;
    uint32_t vertexCount = 0;
    const uint16_t* indices = nullptr;
    uint32_t indexCount = 0;
    Texture* texture = nullptr;
    Shader* shader = nullptr;
};

// A mesh drawn with the current camera: colour (alpha already scaled by the
// mesh's screen opacity), world matrix and parts in drawing order.
struct Mesh3DDraw {
    Colorf color{1, 1, 1, 1};
    Matrix44 world;
    std::vector<MeshPartDraw> parts;
};

} // namespace QeltEngine
