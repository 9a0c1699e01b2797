/*
 * Tests points, segments and sprites for overlap and mirrors points, sprites and meshes across a
 * line. Points move between screen and local space through world matrices and their inverses; the
 * box test underlies the pixel test, and reflectPointAtLine underlies every mirroring.
 */
#include "scene/GeometryHelpers.h"

#include "foundation/MathConstants.h"
#include "foundation/Matrix44.h"
#include "render/Surface.h"
#include "resources/Texture.h"
#include "scene/SpriteEntity.h"

#include <algorithm>
#include <cmath>

namespace QeltEngine {

namespace {

Vector2f inverseTransform(const Matrix44& m, const Vector2f& p) {
    Matrix44 inv;
    m.invert(inv);
    return inv.transformPoint(p);
}

// Corners run round the box, so corners i and (i + 1) % 4 bound one edge, as the crossing loop
// needs.
void boxCorners(RenderedObject* o, Vector2f out[4]) {
    const Rectanglef& b = o->updateBoundingBox();
    out[0] = b.getLeftTop();
    out[1] = b.getLeftBottom();
    out[2] = b.getRightBottom();
    out[3] = b.getRightTop();
}

} // namespace

bool isPointInSprite(SpriteEntity* s, const Vector2f& p) {
    if (!s) return false;
    Vector2f q = inverseTransform(s->getWorldMatrix(), p);
    const Rectanglef& b = s->updateBoundingBox();
    return b.getLeftTop().x <= q.x && q.x <= b.getRightBottom().x && b.getLeftTop().y <= q.y &&
           q.y <= b.getLeftBottom().y;
}

bool isLinesCross(const Vector2f& a1, const Vector2f& a2, const Vector2f& b1, const Vector2f& b2) {
    if (std::max(b1.x, b2.x) < std::min(a1.x, a2.x) || std::min(b1.x, b2.x) > std::max(a1.x, a2.x) ||
        std::max(b1.y, b2.y) < std::min(a1.y, a2.y) || std::min(b1.y, b2.y) > std::max(a1.y, a2.y))
        return false;
    // Solving a1 + t·d = b1 + u·e gives t = nt/denom and u = nu/denom. Example: (0,0)–(2,2)
    // against (0,2)–(2,0) gives denom −8 and nu = nt = −4, which flip to 8, 4 and 4, so t = u =
    // 0.5 and the segments cross at (1,1); parallel segments never count as crossing.
    Vector2f d = a2 - a1, e = b2 - b1, f = a1 - b1;
    float denom = d.x * e.y - d.y * e.x;
    if (denom == 0) return false;
    float nu = f.y * d.x - f.x * d.y;
    float nt = f.y * e.x - f.x * e.y;
    if (denom < 0) {
        denom = -denom;
        nu = -nu;
        nt = -nt;
    }
    return 0 <= nu && nu <= denom && 0 <= nt && nt <= denom;
}

bool isSpriteRectIntersection(SpriteEntity* a, SpriteEntity* b) {
    if (!a || !b) return false;
    Vector2f ca[4], cb[4];
    boxCorners(a, ca);
    boxCorners(b, cb);
    for (int i = 0; i < 4; ++i) {
        ca[i] = a->getWorldMatrix().transformPoint(ca[i]);
        cb[i] = b->getWorldMatrix().transformPoint(cb[i]);
    }
    // Corner tests catch a box wholly inside the other, where no edges cross.
    for (int i = 0; i < 4; ++i)
        if (isPointInSprite(b, ca[i])) return true;
    for (int i = 0; i < 4; ++i)
        if (isPointInSprite(a, cb[i])) return true;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (isLinesCross(ca[i], ca[(i + 1) % 4], cb[j], cb[(j + 1) % 4])) return true;
    return false;
}

bool isSpriteIntersection(SpriteEntity* a, SpriteEntity* b) {
    if (!isSpriteRectIntersection(a, b)) return false;
    Texture* ta = a->getTexture();
    Texture* tb = b->getTexture();
    if (!ta && !tb) return true;
    Matrix44 invB;
    b->getWorldMatrix().invert(invB);
    // Samples every second unit of a's size; without a texture on a, every sample counts as
    // opaque.
    for (float x = 0; x < a->getWidth(); x += 2) {
        for (float y = 0; y < a->getHeight(); y += 2) {
            if (ta && !ta->isOpaqueAt(Vector2f(x, y))) continue;
            // Pixel minus hot spot is a's local point; b's local point plus its hot spot is b's
            // pixel.
            Vector2f s = a->getWorldMatrix().transformPoint(Vector2f(x, y) - a->getHotSpot());
            if (!isPointInSprite(b, s)) continue;
            if (!tb) return true;
            Vector2f q = invB.transformPoint(s);
            if (tb->isOpaqueAt(q + b->getHotSpot())) return true;
        }
    }
    return false;
}

Vector2f reflectPointAtLine(const Vector2f& a, const Vector2f& b, const Vector2f& p) {
    float len = (b - a).length();
    // A line needs two distinct points; a degenerate one mirrors nothing.
    if (len == 0) return p;
    // Example: a = (0,0), b = (1,0), p = (0,1) give normal (0,−1), distance 1 and side 1, so p
    // moves twice the distance along the normal, to (0,−1).
    Vector2f n = Vector2f(b.y - a.y, a.x - b.x) / len;
    float dist = std::fabs(p.y * (b.x - a.x) + p.x * (a.y - b.y) + (a.x * b.y - a.y * b.x)) / len;
    float side = (p.y - a.y) * (b.x - a.x) - (b.y - a.y) * (p.x - a.x);
    return side > 0 ? p + n * (2 * dist) : p - n * (2 * dist);
}

void reflectSpriteAtLine(RenderedObject* o, const Vector2f& a0, const Vector2f& b0) {
    if (!o) return;
    Vector2f a = a0, b = b0;
    // The position lives in the parent's space, so the line is taken there, after refreshing the
    // parent's matrix so its inverse is current.
    if (RenderedObject* parent = o->getRenderedParent()) {
        parent->directUpdateWorldMatrix();
        Matrix44 inv;
        parent->getWorldMatrix().invert(inv);
        a = inv.transformPoint(a);
        b = inv.transformPoint(b);
    }
    const Vector2f position = o->getPosition();
    Vector2f reflected = reflectPointAtLine(a, b, position);
    o->setPosition(reflected);
    float r = o->getRotationRad();
    Vector2f q = reflectPointAtLine(a, b, position + Vector2f(std::cos(r), std::sin(r)));
    Vector2f d = q - reflected;
    // atan covers only headings with d.x > 0; otherwise flipping x instead of y supplies the
    // half-turn. Example: heading 0 mirrored across the y axis gives d = (−1,0), angle 0 and a
    // negative x scale.
    float angle = d.x == 0 ? 90.0f : std::atan(d.y / d.x) * 180.0f / kPiF;
    Vector2f scale = o->getScale();
    scale = d.x > 0 ? Vector2f(scale.x, -scale.y) : Vector2f(-scale.x, scale.y);
    o->setWorldMatrixDirty(true);
    o->setScale(scale);
    o->setScrRotationDeg(angle);
}

void reflectMeshAtLine(RenderedObject* o, const Vector2f& a, const Vector2f& b) {
    if (!o || !o->getSurface(0)) return;
    o->directUpdateWorldMatrix();
    Matrix44 inv;
    o->getWorldMatrix().invert(inv);
    Surface* s = o->getSurface(0);
    Vector2f* v = s->getVertices();
    if (!v) return;
    // Each vertex is mirrored in screen space and brought back to local space, in place.
    for (uint32_t i = 0; i < s->getVertexCount(); ++i) {
        Vector2f p = o->getWorldMatrix().transformPoint(v[i]);
        v[i] = inv.transformPoint(reflectPointAtLine(a, b, p));
    }
}

} // namespace QeltEngine
