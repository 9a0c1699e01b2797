#pragma once
#include "foundation/Notification.h"
#include "foundation/Validated.h"
#include "foundation/Vector2.h"
#include "render/SurfaceOwner.h"
#include <cstdint>
#include <vector>

struct lua_State;

namespace QeltEngine {

class Resource;
class Shader;
class Texture;

// One piece of 2D geometry of a drawable: vertices with texture coordinates,
// optional 16-bit triangle indices (a triangle fan without them), an optional
// texture and an optional program. The renderer draws it only while it is
// well formed (isDrawable), so it never reads past its arrays. Scripts reach
// a drawable's surfaces through checked handles: a surface dies with its
// drawable.
class Surface : public Validated {
public:
    Surface() = default;
    explicit Surface(SurfaceOwner* owner) : m_owner(owner) {}
    virtual ~Surface();

    // Copies `count` points, or takes the array itself with `adopt` (it must
    // come from new[]). A null array or a count of 0 leaves no array, with
    // the count as given. Marks the owner's bounding box dirty.
    void setVertices(const Vector2f* data, uint32_t count, bool adopt);
    void setTexCoords(const Vector2f* data, uint32_t count, bool adopt);
    // Same contract for the indices; every three form a triangle.
    void setIndices(const uint16_t* data, uint32_t count, bool adopt);
    // Holds the texture; the owner is marked changed once it is ready.
    void setTexture(Texture* texture);
    void setShader(Shader* shader);
    // Frees the arrays and drops the texture and the program. The texture
    // coordinate count stays, as callers that refill the arrays expect.
    void clear();

    SurfaceOwner* getOwner() const { return m_owner; }
    void setOwner(SurfaceOwner* owner) { m_owner = owner; }
    Texture* getTexture() const { return m_texture; }
    Shader* getShader() const { return m_shader; }
    uint32_t getVertexCount() const { return m_vertexCount; }
    uint32_t getIndexCount() const { return m_indexCount; }
    uint32_t getTexCoordCount() const { return m_texCoordCount; }
    const Vector2f* getVertices() const { return m_vertices; }
    Vector2f* getVertices() { return m_vertices; }
    const Vector2f* getTexCoords() const { return m_texCoords; }
    Vector2f* getTexCoords() { return m_texCoords; }
    const uint16_t* getIndices() const { return m_indices; }

    // What the renderer checks before it reads the arrays: vertices exist and
    // no index reaches the vertex count. (Texture coordinates are checked by
    // the renderer, which can draw untextured geometry without them.)
    enum class Fault { None, NoVertices, IndexOutOfRange };
    Fault validate() const;
    // One error row per bad geometry, not one per frame.
    bool isFaultReported() const { return m_faultReported; }
    void setFaultReported() { m_faultReported = true; }
    bool hasTexCoordsForAllVertices() const {
        return m_texCoords && m_texCoordCount >= m_vertexCount;
    }

    // Lua class "Surface": setVertices, setTexCoords, setIndices from lists;
    // an empty list changes nothing.
    void luaSetVertices(const std::vector<Vector2f>& points);
    void luaSetTexCoords(const std::vector<Vector2f>& points);
    void luaSetIndices(const std::vector<unsigned short>& indices);
    static void registerLua(lua_State* L);

private:
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void markOwnerChanged();
    void markOwnerBoundsDirty();

    SurfaceOwner* m_owner = nullptr;
    Texture* m_texture = nullptr;
    Connection m_textureReady;
    Shader* m_shader = nullptr;
    uint32_t m_vertexCount = 0;
    uint32_t m_indexCount = 0;
    uint32_t m_texCoordCount = 0;
    Vector2f* m_vertices = nullptr;
    Vector2f* m_texCoords = nullptr;
    uint16_t* m_indices = nullptr;
    bool m_faultReported = false;
    uint16_t m_maxIndex = 0; // kept with the indices, so the draw-time check is constant
};

} // namespace QeltEngine
