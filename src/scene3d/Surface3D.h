#pragma once
#include "foundation/RefCounted.h"
#include "foundation/Validated.h"
#include "render/Render3D.h"
#include "render/Shader.h"
#include "resources/Texture.h"

#include <cstdint>
#include <vector>

struct lua_State;

namespace QeltEngine {

class RenderedObject3D;

// One part of a 3D mesh: vertices, a 16-bit triangle list, an optional
// texture, and the skinning influences of each vertex. The influences sit
// in flat arrays beside the vertices, so the vertex array stays what the
// renderer reads and skinning walks memory in order.
class Surface3D : public Validated {
public:
    explicit Surface3D(RenderedObject3D* owner = nullptr) : m_owner(owner) {}
    ~Surface3D();
    Surface3D(const Surface3D&) = delete;
    Surface3D& operator=(const Surface3D&) = delete;

    RenderedObject3D* getOwner() const { return m_owner; }
    void setOwner(RenderedObject3D* owner) { m_owner = owner; }

    // Retains the new texture, releases the old one.
    void setTexture(Texture* texture);
    Texture* getTexture() const { return m_texture.get(); }
    void setShader(Shader* shader);
    Shader* getShader() const { return m_shader.get(); }

    uint32_t getVertexCount() const { return static_cast<uint32_t>(vertices.size()); }
    uint32_t getIndexCount() const { return static_cast<uint32_t>(indices.size()); }

    // Influences of vertex j: [influenceStart[j], influenceStart[j + 1]) in
    // boneIds and weights. Empty arrays: no vertex has influences.
    bool hasInfluences() const { return influenceStart.size() == vertices.size() + 1; }
    void clearInfluences();
    void addVertexInfluences(const int32_t* ids, const float* w, std::size_t count);

    // Area-weighted vertex normals; a vertex on no (or only degenerate)
    // triangles keeps the normal (0, 0, 1).
    void computeNormals();
    // True when every index names a vertex.
    bool indicesValid() const;

    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> influenceStart;
    std::vector<int32_t> boneIds;
    std::vector<float> weights;

private:
    RenderedObject3D* m_owner;
    RefPtr<Texture> m_texture;
    RefPtr<Shader> m_shader;
};

} // namespace QeltEngine
