/*
 * Holds one surface's geometry arrays, texture and program with explicit ownership. Setters copy
 * or adopt arrays and free the old ones, and the texture and program are retained and released.
 * The owner is told when the bounds or the look change. validate relies on m_maxIndex, which each
 * setIndices recomputes, to reject indices past the vertex count.
 */
#include "render/Surface.h"

#include "render/Shader.h"
#include "resources/Texture.h"


#include <algorithm>

namespace QeltEngine {

namespace {

// Returns null for a null or empty input, and the caller's own array when adopting. An adopted
// array must come from new[], because the setters free it with delete[]. Otherwise it returns a
// new[] copy.
template <class T>
T* copyOrAdopt(const T* data, uint32_t count, bool adopt) {
    if (!data || count == 0) return nullptr;
    if (adopt) return const_cast<T*>(data);
    T* copy = new T[count];
    std::copy(data, data + count, copy);
    return copy;
}

} // namespace

Surface::~Surface() {
    m_textureReady.remove();
    delete[] m_vertices;
    delete[] m_texCoords;
    delete[] m_indices;
    if (m_shader) m_shader->release();
    if (m_texture) m_texture->release();
}

void Surface::setVertices(const Vector2f* data, uint32_t count, bool adopt) {
    markOwnerBoundsDirty();
    // Cleared so that changed geometry gets its own single error report if it is bad.
    m_faultReported = false;
    delete[] m_vertices;
    // The count is kept even when no array results; validate still reports NoVertices through the
    // null check.
    m_vertexCount = count;
    m_vertices = copyOrAdopt(data, count, adopt);
}

void Surface::setTexCoords(const Vector2f* data, uint32_t count, bool adopt) {
    m_faultReported = false;
    delete[] m_texCoords;
    m_texCoordCount = count;
    m_texCoords = copyOrAdopt(data, count, adopt);
}

void Surface::setIndices(const uint16_t* data, uint32_t count, bool adopt) {
    m_faultReported = false;
    delete[] m_indices;
    m_indices = copyOrAdopt(data, count, adopt);
    m_indexCount = m_indices ? count : 0;
    // Example: indices {0,2,5} give m_maxIndex 5, so validate reports IndexOutOfRange for any
    // vertex count below 6.
    m_maxIndex = m_indices ? *std::max_element(m_indices, m_indices + m_indexCount) : 0;
}

void Surface::setTexture(Texture* texture) {
    if (texture) texture->retain();
    if (m_texture) m_texture->release();
    m_texture = texture;
    // The old texture's readiness callback is removed before a new one is attached, so a replaced
    // texture can no longer mark the owner changed.
    m_textureReady.remove();
    m_textureReady = Connection();
    if (texture) m_textureReady = texture->callWhenReady([this](Resource*) { markOwnerChanged(); });
}

void Surface::setShader(Shader* shader) {
    if (shader) shader->retain();
    if (m_shader) m_shader->release();
    m_shader = shader;
}

void Surface::clear() {
    delete[] m_vertices;
    delete[] m_texCoords;
    delete[] m_indices;
    m_vertices = m_texCoords = nullptr;
    m_indices = nullptr;
    m_vertexCount = 0;
    m_indexCount = 0;
    m_maxIndex = 0;
    if (m_shader) m_shader->release();
    m_shader = nullptr;
    if (m_texture) m_texture->release();
    m_texture = nullptr;
}

Surface::Fault Surface::validate() const {
    if (!m_vertices || m_vertexCount == 0) return Fault::NoVertices;
    if (m_indices && m_maxIndex >= m_vertexCount) return Fault::IndexOutOfRange;
    return Fault::None;
}

// Copied, not adopted: the vector owns its storage and frees it.
void Surface::luaSetVertices(const std::vector<Vector2f>& points) {
    if (points.empty()) return;
    setVertices(points.data(), static_cast<uint32_t>(points.size()), false);
}

void Surface::luaSetTexCoords(const std::vector<Vector2f>& points) {
    if (points.empty()) return;
    setTexCoords(points.data(), static_cast<uint32_t>(points.size()), false);
}

void Surface::luaSetIndices(const std::vector<unsigned short>& indices) {
    if (indices.empty()) return;
    setIndices(indices.data(), static_cast<uint32_t>(indices.size()), false);
}

void Surface::markOwnerChanged() {
    if (m_owner) m_owner->onSurfaceChanged();
}

void Surface::markOwnerBoundsDirty() {
    if (m_owner) m_owner->onSurfaceBoundsChanged();
}

} // namespace QeltEngine
