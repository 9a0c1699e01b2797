/*
 * Implements the drawable 3D mesh's per-frame work. The screen-transform and draw passes multiply
 * opacity down the tree and pass the surfaces to the render system. update advances the skeleton
 * and then skins surface 0 on the CPU from bind positions copied in setSkeleton. Pointer queries
 * turn a screen point into a model-space ray and test it against surface 0's triangles. The object
 * owns its surfaces and skeleton and deletes them when destroyed, and setSkeleton must be called
 * once surface 0 holds its final vertices, because that is when the bind pose is copied.
 */
#include "scene3d/RenderedObject3D.h"

#include "foundation/Log.h"
#include "render/RenderSystem.h"
#include "resources/Texture.h"
#include "scene3d/Scene3DView.h"
#include "scene3d/Skeleton.h"
#include "scene3d/Surface3D.h"

#include <cmath>

namespace QeltEngine {

namespace {

constexpr float kPi = 3.1415927f;

Vector3 cross(const Vector3& a, const Vector3& b) {
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Row-vector convention: the point is multiplied by rows 0 to 2 of the matrix, with the
// translation taken from m[12..14].
Vector3 transformPoint(const Vector3& p, const Matrix44& m) {
    return Vector3(p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
                   p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                   p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]);
}

Vector3 positionOf(const MeshVertex& v) { return Vector3(v.position[0], v.position[1], v.position[2]); }

// Moeller-Trumbore against both faces: true and the distance t (which may be
// negative) when the ray's line crosses the triangle.
bool intersect(const Vector3& origin, const Vector3& dir, const Vector3& a, const Vector3& b,
               const Vector3& c, float& t) {
    // u and v are never divided by det, so they are tested against det itself, with the signs
    // flipped for a back face (negative det). A |det| at or below eps means the ray runs parallel
    // to the triangle's plane, which gives no crossing.
    const double eps = static_cast<double>(0.0001f);
    const Vector3 e1 = b - a, e2 = c - a;
    const Vector3 p = cross(dir, e2);
    const float det = dot(e1, p);
    const Vector3 s = origin - a;
    Vector3 q;
    if (det > eps) {
        const float u = dot(s, p);
        if (u < 0 || u > det) return false;
        q = cross(s, e1);
        const float v = dot(dir, q);
        if (v < 0 || u + v > det) return false;
    } else if (det < -eps) {
        const float u = dot(s, p);
        if (u > 0 || u < det) return false;
        q = cross(s, e1);
        const float v = dot(dir, q);
        if (v > 0 || u + v < det) return false;
    } else {
        return false;
    }
    // Because dir is unit length in pickRay, t is the signed distance along the ray, and it is
    // negative when the triangle lies behind the origin.
    t = dot(e2, q) / det;
    return true;
}

void setVertex(MeshVertex& v, float x, float y, float z) {
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
}

} // namespace

RenderedObject3D::RenderedObject3D() {
    setName("RenderedObject3D");
    m_worldMatrix = Matrix44();
    setRespondable(true);
}

RenderedObject3D::~RenderedObject3D() {
    for (Surface3D* s : m_surfaces) delete s;
    m_surfaces.clear();
    delete m_skeleton;
    m_skeleton = nullptr;
}

bool RenderedObject3D::isOfKind(int kind) const {
    return kind == QELT_KIND_RENDERED_OBJECT_3D || Entity3D::isOfKind(kind);
}

// ---- render pass -------------------------------------------------------------

bool RenderedObject3D::enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity,
                                            bool parentChanged, ChildTransform& child) {
    // Opacity compounds down the tree, so a 0.5 object under a 0.4 parent gets 0.2. At 0.01 or
    // below, or when hidden, the object returns false and child is left unfilled.
    m_scrOpacity = m_opacity * parentScrOpacity;
    if (!m_visible || !(m_scrOpacity > 0.01f)) return false;
    m_matrixDirty = m_matrixDirty || parentChanged;
    // Read before updateMatrix, so the children's changed flag reflects this frame even if
    // updateMatrix resets the dirty state.
    const bool childChanged = m_matrixDirty || m_firstUpdate;
    updateMatrix(parentWorld);
    child.world = &m_worldMatrix;
    child.opacity = m_scrOpacity;
    child.changed = childChanged;
    return true;
}

DrawChilds RenderedObject3D::enterDraw(DrawState& state) {
    // The alpha is scaled only while drawing and restored in leaveDraw. For example, an alpha of
    // 0.5 at a screen opacity of 0.02 gives 0.01, which fails the test, so neither render nor
    // afterRender runs.
    state.savedAlpha = m_color.a;
    m_color.a = state.savedAlpha * m_scrOpacity;
    state.entered = m_visible && m_color.a > 0.01f;
    if (!state.entered) return DrawChilds::None;
    render();
    return DrawChilds::All;
}

void RenderedObject3D::leaveDraw(DrawState& state) {
    if (state.entered) afterRender();
    m_color.a = state.savedAlpha;
}

void RenderedObject3D::render() {
    RenderSystem* rs = getRenderSystem();
    if (!rs) return;
    Mesh3DDraw mesh;
    mesh.color = m_color;
    mesh.world = m_worldMatrix;
    mesh.parts.reserve(m_surfaces.size());
    for (Surface3D* s : m_surfaces) {
        MeshPartDraw part;
        // Each part points into the surface's own arrays rather than copying them. A surface with
        // no indices passes a null index pointer.
        part.vertices = s->vertices.data();
        part.vertexCount = s->getVertexCount();
        part.indices = s->indices.empty() ? nullptr : s->indices.data();
        part.indexCount = s->getIndexCount();
        part.texture = s->getTexture();
        part.shader = s->getShader();
        mesh.parts.push_back(part);
    }
    rs->render3D(mesh);
}

RenderedObject3D* RenderedObject3D::findParentObject3D() const {
    // Walks up through every ancestor and returns the nearest one that reports the 3D-object kind,
    // which is what makes the static_cast valid.
    for (Entity* p = getParent(); p; p = p->getParent())
        if (p->isOfKind(QELT_KIND_RENDERED_OBJECT_3D)) return static_cast<RenderedObject3D*>(p);
    return nullptr;
}

// ---- update and skinning -------------------------------------------------------

void RenderedObject3D::update(float dt) {
    if (m_skeleton && (m_skeleton->isPlaying() || m_frameSet)) {
        const bool wasPlaying = m_skeleton->isPlaying();
        const bool frameSet = m_frameSet;
        // When a frame was set, it is passed so the skeleton takes a forced step. The return value
        // tells whether the skeleton is still playing.
        const bool playing = m_skeleton->update(dt, frameSet);
        // A frame set by setFrame is posed by this update's forced step, and
        // shown once, whether the skeleton plays or not: waiting for play
        // would leave a stopped model as it was, its bones stepping on
        // unseen at every update.
        if (playing || frameSet) {
            m_frameSet = false;
            skin();
        }
        // The update that ends a run moves nothing more this frame.
        if (wasPlaying && !playing) return;
    }
    Entity3D::update(dt);
}

void RenderedObject3D::skin() {
    if (!m_skeleton || m_surfaces.empty()) return;
    // The pose version starts at all ones and is reset to that value by setSkeleton, so the first
    // skin after setting a skeleton runs. Repeated calls with an unchanged pose do nothing and
    // leave m_skinCount alone.
    if (m_skeleton->getPoseVersion() == m_skinnedPoseVersion) return;
    m_skinnedPoseVersion = m_skeleton->getPoseVersion();
    ++m_skinCount;

    Surface3D& s = *m_surfaces[0];
    const std::vector<Bone*>& byId = m_skeleton->getBonesById();
    // Gathers pointers to each bone's skin matrix, indexed by bone id. An id that has no bone
    // keeps a null pointer, which the inner loop skips.
    m_skinMatrices.assign(byId.size(), nullptr);
    for (std::size_t i = 0; i < byId.size(); ++i)
        if (byId[i]) m_skinMatrices[i] = byId[i]->skinMatrix.m;
    const float* const* mats = m_skinMatrices.data();
    const int32_t matCount = static_cast<int32_t>(m_skinMatrices.size());

    // Taking the minimum keeps the loop inside both arrays if surface 0 has gained or lost
    // vertices since the bind pose was copied.
    const std::size_t count = std::min(s.vertices.size(), m_bindPositions.size() / 3);
    const bool influenced = s.hasInfluences();
    const uint32_t* start = influenced ? s.influenceStart.data() : nullptr;
    const int32_t* ids = s.boneIds.data();
    const float* weights = s.weights.data();
    const float* bind = m_bindPositions.data();
    MeshVertex* out = s.vertices.data();
    for (std::size_t j = 0; j < count; ++j) {
        const float x = bind[j * 3], y = bind[j * 3 + 1], z = bind[j * 3 + 2];
        float sx = 0, sy = 0, sz = 0;
        if (influenced) {
            // Vertex j's influences are the range from start[j] up to start[j+1]. For example,
            // start = {0, 2, 3} gives vertex 0 entries 0 and 1 and gives vertex 1 entry 2.
            for (uint32_t i = start[j], end = start[j + 1]; i < end; ++i) {
                const int32_t id = ids[i];
                // An id naming no bone contributes nothing.
                if (id < 0 || id >= matCount || !mats[id]) continue;
                const float* m = mats[id];
                const float w = weights[i];
                // Linear blend. Each influence adds its weight times the bind position transformed
                // by that bone's skin matrix, and the weights are used as stored, without
                // normalising them.
                sx += w * (x * m[0] + y * m[4] + z * m[8] + m[12]);
                sy += w * (x * m[1] + y * m[5] + z * m[9] + m[13]);
                sz += w * (x * m[2] + y * m[6] + z * m[10] + m[14]);
            }
        }
        out[j].position[0] = sx;
        out[j].position[1] = sy;
        out[j].position[2] = sz;
    }
}

// ---- picking -----------------------------------------------------------------

bool RenderedObject3D::enterFindResponder(const Vector2f&, ResponderQuery& query, InputResponder*& answer) {
    // A mesh is picked by its triangles at the screen point; what hangs
    // under it is not asked.
    answer = nullptr;
    // The screen point is shifted by the extended world's origin so that it is measured from the
    // world's top-left corner, which is the space pickAtScreenPosition expects.
    const Vector2f origin = Scene3DView::extendedWorldOrigin();
    const Vector2f point(query.screenPoint.x - origin.x, query.screenPoint.y - origin.y);
    Vector3 hit;
    if (!pickAtScreenPosition(point, hit)) return false;
    // The hit is stored for getPickPosition.
    m_pickPosition = hit;
    answer = this;
    return false;
}

bool RenderedObject3D::pickAtScreenPosition(const Vector2f& point, Vector3& out) const {
    out = Vector3();
    RenderSystem* rs = getRenderSystem();
    const RenderCamera* camera = rs ? rs->getCurrentCamera() : nullptr;
    if (!camera) return false;
    const Vector2f size = Scene3DView::worldSize();
    const Matrix44& p = camera->getProjMatrix();
    // Maps x from 0..width to -1..1, and y from 0..height to 1..-1 because screen y points down.
    // Dividing by the projection's scale terms gives a view-space direction at z = -1. A point at
    // the centre gives vx = vy = 0.
    const float vx = (2 * point.x / size.x - 1) / p.m[0];
    const float vy = -(2 * point.y / size.y - 1) / p.m[5];
    Matrix44 m = m_worldMatrix;
    m *= camera->getViewMatrix();
    Matrix44 inv;
    // The inverse of world times view maps view space into model space. Its translation row is the
    // camera position in the model, and vx times row 0 plus vy times row 1 minus row 2 is the ray
    // direction.
    m.invert(inv);
    const Vector3 origin(inv.m[12], inv.m[13], inv.m[14]);
    const Vector3 dir(vx * inv.m[0] + vy * inv.m[4] - inv.m[8], vx * inv.m[1] + vy * inv.m[5] - inv.m[9],
                      vx * inv.m[2] + vy * inv.m[6] - inv.m[10]);
    return pickRay(origin, dir, out);
}

bool RenderedObject3D::pickRay(const Vector3& origin, const Vector3& direction, Vector3& out) const {
    if (m_surfaces.empty()) return false;
    Vector3 dir = direction;
    // The direction is normalised so that the t values from intersect are distances.
    const float length = dir.length();
    dir = dir / length;
    const Surface3D& s = *m_surfaces[0];
    const std::size_t n = s.vertices.size();
    float best = 0;
    bool hit = false, first = true;
    for (std::size_t k = 0; k + 2 < s.indices.size(); k += 3) {
        const uint16_t ia = s.indices[k], ib = s.indices[k + 1], ic = s.indices[k + 2];
        // A triangle that indexes past the vertex array is skipped rather than read.
        if (ia >= n || ib >= n || ic >= n) continue;
        float t = 0;
        if (!intersect(origin, dir, positionOf(s.vertices[ia]), positionOf(s.vertices[ib]),
                       positionOf(s.vertices[ic]), t))
            continue;
        // A crossing replaces the best one only if it is the first or is nearer in absolute
        // distance. One in front of the origin sets out to the world-space point. One behind it
        // clears the best, so the next crossing is taken whatever its distance.
        if (!(first || std::fabs(t) < std::fabs(best))) continue;
        best = t;
        first = false;
        hit = false;
        if (t > 0) {
            out = transformPoint(origin + dir * t, m_worldMatrix);
            hit = true;
        } else {
            best = 0;
            first = true;
        }
    }
    return hit || out != Vector3();
}

// ---- shapes ------------------------------------------------------------------

void RenderedObject3D::createCube() {
    // Each face has its own 4 corners, 24 vertices in total, so every face carries its own flat
    // normal and a full 0..1 UV square. The cube spans -1..1 on each axis.
    static const float kNormals[6][3] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    static const float kCorners[6][4][3] = {
        {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        {{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}},
        {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
    };
    static const float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Surface3D* s = new Surface3D(this);
    s->vertices.resize(24);
    for (int f = 0; f < 6; ++f) {
        for (int c = 0; c < 4; ++c) {
            MeshVertex& v = s->vertices[static_cast<std::size_t>(f * 4 + c)];
            setVertex(v, kCorners[f][c][0], kCorners[f][c][1], kCorners[f][c][2]);
            for (int d = 0; d < 3; ++d) v.normal[d] = kNormals[f][d];
            v.u = kUV[c][0];
            v.v = kUV[c][1];
        }
        const uint16_t b = static_cast<uint16_t>(4 * f);
        // Two triangles per face, (b, b+1, b+2) and (b+3, b, b+2), which give 36 indices.
        for (uint16_t i : {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3), b, uint16_t(b + 2)})
            s->indices.push_back(i);
    }
    s->computeNormals();
    m_surfaces.push_back(s);
}

void RenderedObject3D::createSphere(int n) {
    if (n > 0) {
        // There are 2n segments. Each pole gets one vertex per segment (4n in all), and each of
        // the n-1 inner rings gets 2n+1 vertices. For n = 2 this is 8 + 5 = 13. The limit of 65536
        // is the number of values a 16-bit index holds.
        const long long count = 4LL * n + (static_cast<long long>(n) - 1) * (2LL * n + 1);
        if (count > 65536) {
            Log::writeError("Sphere of %d rings refused: its %lld vertices are more than 16-bit indices reach.",
                            n, count);
            return;
        }
    }
    // The surface is added even when n <= 0, which leaves an empty surface.
    Surface3D* s = new Surface3D(this);
    m_surfaces.push_back(s);
    if (n <= 0) return;
    const int segments = 2 * n;
    for (int pole = 0; pole < 2; ++pole) {
        for (int j = 0; j < segments; ++j) {
            MeshVertex v;
            const float y = pole == 0 ? 1.0f : -1.0f;
            setVertex(v, 0, y, 0);
            v.normal[0] = 0;
            v.normal[1] = y;
            v.normal[2] = 0;
            // Each pole is repeated once per segment, so every cap triangle gets its own pole
            // vertex and u.
            v.u = (static_cast<float>(segments - j) - 0.5f) / static_cast<float>(segments);
            v.v = pole == 0 ? 0.0f : 1.0f;
            s->vertices.push_back(v);
        }
    }
    const float step = kPi / static_cast<float>(n);
    for (int r = 1; r <= n - 1; ++r) {
        const int P = static_cast<int>(s->vertices.size());
        const float a = static_cast<float>(r) * step;
        // k runs through segments inclusive, so the first and last vertex of a ring share a
        // position but have u of 0 and 1, which forms the texture seam.
        for (int k = 0; k <= segments; ++k) {
            const float b = static_cast<float>(k) * step;
            MeshVertex v;
            const float x = std::sin(a) * std::sin(b), y = std::cos(a), z = std::sin(a) * std::cos(b);
            setVertex(v, x, y, z);
            v.normal[0] = x;
            v.normal[1] = y;
            v.normal[2] = z;
            v.u = static_cast<float>(k) / static_cast<float>(segments);
            v.v = static_cast<float>(r) / static_cast<float>(n);
            s->vertices.push_back(v);
        }
        auto tri = [s](int i0, int i1, int i2) {
            s->indices.push_back(static_cast<uint16_t>(i0));
            s->indices.push_back(static_cast<uint16_t>(i1));
            s->indices.push_back(static_cast<uint16_t>(i2));
        };
        for (int k = 0; k < segments; ++k) {
            // The first ring closes the north cap against pole vertices 0 to segments-1, and the
            // last ring closes the south cap against pole vertices segments to 2*segments-1. With
            // n = 2, the single ring does both.
            if (r == 1) tri(P + 1 + k, k, P + k);
            if (r == n - 1) tri(k + segments, P + 1 + k, P + k);
            if (r != 1) {
                // P - segments - 1 is the start of the previous ring, so these two triangles form
                // the quad between column k and column k+1 of the two rings.
                tri(P + 1 + k, P - segments + k, P - segments - 1 + k);
                tri(P + k, P + 1 + k, P - segments - 1 + k);
            }
        }
    }
}

// ---- surfaces, colour, texture ------------------------------------------------------

void RenderedObject3D::addSurface(Surface3D* surface) {
    if (!surface) return;
    // Adding a surface that is already held is a silent no-op, so it is never stored, or deleted,
    // twice.
    for (Surface3D* s : m_surfaces)
        if (s == surface) return;
    if (surface->getOwner() && surface->getOwner() != this) {
        Log::writeError("Surface of '%s' refused: it belongs to another 3D object.", getName().c_str());
        return;
    }
    surface->setOwner(this);
    m_surfaces.push_back(surface);
}

Surface3D* RenderedObject3D::getSurface(int index) const {
    if (index < 0 || index >= getSurfaceCount()) {
        Log::writeError("Surface %d of '%s' requested; it has %d.", index, getName().c_str(), getSurfaceCount());
        return nullptr;
    }
    return m_surfaces[static_cast<std::size_t>(index)];
}

void RenderedObject3D::setColor(const Colorf& color) {
    setChanged(true);
    m_color = color;
}

void RenderedObject3D::setTexture(Texture* texture) {
    if (m_surfaces.empty()) {
        Log::writeError("Texture for '%s' not set: the object has no surface.", getName().c_str());
        return;
    }
    m_surfaces[0]->setTexture(texture);
}

// ---- skeleton --------------------------------------------------------------------

void RenderedObject3D::setSkeleton(Skeleton* skeleton) {
    if (skeleton && skeleton != m_skeleton && skeleton->getOwner()) {
        Log::writeError("Skeleton refused for '%s': it belongs to another 3D object.", getName().c_str());
        return;
    }
    // Passing the held skeleton again keeps it but re-reads the bind pose below from surface 0's
    // current positions.
    if (skeleton != m_skeleton) {
        delete m_skeleton;
        m_skeleton = skeleton;
    }
    m_skinnedPoseVersion = ~uint64_t(0);
    m_bindPositions.clear();
    if (!skeleton) {
        // Clearing the pending frame keeps the next update from trying to pose a skeleton that is
        // gone.
        m_frameSet = false;
        return;
    }
    skeleton->setOwner(this);
    if (m_surfaces.empty()) {
        Log::writeWarning("Skeleton of '%s' has no surface to deform.", getName().c_str());
    } else {
        const Surface3D& s = *m_surfaces[0];
        // Bind positions are packed as x, y, z per vertex of surface 0. This is the rest shape
        // that skin deforms on every pose change.
        m_bindPositions.resize(s.vertices.size() * 3);
        for (std::size_t j = 0; j < s.vertices.size(); ++j)
            for (int d = 0; d < 3; ++d) m_bindPositions[j * 3 + static_cast<std::size_t>(d)] = s.vertices[j].position[d];
    }
    updateMatrix(nullptr);
}

// Guards the animation wrappers below. Without a skeleton they log an error and do nothing,
// whereas getFPS just returns 0.
bool RenderedObject3D::requireSkeleton() const {
    if (m_skeleton) return true;
    Log::writeError("Sceleton don't set!");
    return false;
}

void RenderedObject3D::setMode(int mode) {
    if (requireSkeleton()) m_skeleton->setMode(mode);
}

void RenderedObject3D::play() {
    if (requireSkeleton()) m_skeleton->play();
}

void RenderedObject3D::stop() {
    if (requireSkeleton()) m_skeleton->stop();
}

void RenderedObject3D::setFPS(float fps) {
    if (requireSkeleton()) m_skeleton->setFPS(fps);
}

float RenderedObject3D::getFPS() const { return m_skeleton ? m_skeleton->getFPS() : 0.0f; }

void RenderedObject3D::setFrame(int frame) {
    if (!requireSkeleton()) return;
    m_skeleton->setFrame(frame);
    // Marks the frame as pending, so the next update poses and skins it even while the skeleton is
    // stopped.
    m_frameSet = true;
}

} // namespace QeltEngine
