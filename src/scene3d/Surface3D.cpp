/*
 * Implements Surface3D's resource setters, the filling of its per-vertex influence spans, and two
 * passes over the triangle list: an index check and normal generation. Influences are appended one
 * vertex at a time, in vertex order. Normals come from summing unnormalized face cross products.
 */
#include "scene3d/Surface3D.h"

#include "render/Shader.h"
#include "resources/Texture.h"

#include <cmath>

namespace QeltEngine {

// Resets the texture before the shader. Implicit member destruction would release them in the
// reverse order, shader first.
Surface3D::~Surface3D() {
    m_texture.reset();
    m_shader.reset();
}

void Surface3D::setTexture(Texture* texture) { m_texture = texture; }

void Surface3D::setShader(Shader* shader) { m_shader = shader; }

void Surface3D::clearInfluences() {
    influenceStart.clear();
    boneIds.clear();
    weights.clear();
}

// Call this once per vertex, in vertex order, after clearInfluences; the first call adds the
// leading 0. For example, counts 2 then 1 give influenceStart {0, 2, 3}, and hasInfluences holds
// only when the number of calls equals the vertex count.
void Surface3D::addVertexInfluences(const int32_t* ids, const float* w, std::size_t count) {
    if (influenceStart.empty()) influenceStart.push_back(0);
    boneIds.insert(boneIds.end(), ids, ids + count);
    weights.insert(weights.end(), w, w + count);
    influenceStart.push_back(static_cast<uint32_t>(boneIds.size()));
}

bool Surface3D::indicesValid() const {
    const std::size_t n = vertices.size();
    for (uint16_t i : indices)
        if (i >= n) return false;
    return true;
}

void Surface3D::computeNormals() {
    const std::size_t n = vertices.size();
    std::vector<float> sum(n * 3, 0.0f);
    // Trailing indices that do not fill a triangle are ignored. A triangle that names a missing
    // vertex is skipped.
    for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
        const uint16_t ia = indices[k], ib = indices[k + 1], ic = indices[k + 2];
        if (ia >= n || ib >= n || ic >= n) continue;
        const float* a = vertices[ia].position;
        const float* b = vertices[ib].position;
        const float* c = vertices[ic].position;
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product e1 x e2 has a length of twice the triangle's area, so larger triangles
        // weigh more in each vertex sum.
        const float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                               e1[0] * e2[1] - e1[1] * e2[0]};
        for (uint16_t i : {ia, ib, ic})
            for (int d = 0; d < 3; ++d) sum[i * 3u + static_cast<unsigned>(d)] += face[d];
    }
    for (std::size_t i = 0; i < n; ++i) {
        float* out = vertices[i].normal;
        const float* s = &sum[i * 3];
        const float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        // A zero sum (an unused vertex, or faces that cancel out) or a length that is infinite or
        // NaN falls back to +Z.
        if (length > 0 && std::isfinite(length)) {
            out[0] = s[0] / length;
            out[1] = s[1] / length;
            out[2] = s[2] / length;
        } else {
            out[0] = 0;
            out[1] = 0;
            out[2] = 1;
        }
    }
}

} // namespace QeltEngine
