/*
 * Implements the base of drawn scene entities. Each holds surfaces with texture and vertices; a
 * local position, scale, rotation in degrees and opacity; a colour and blend; a scissor box; and
 * an optional mask. Setters only mark the world matrix dirty and note the chain change. The draw
 * walk calls enterScreenTransform to recompute matrices top-down, then enterDraw and leaveDraw
 * around the children to set and undo alpha, clip and stencil. Screen-space getters and setters
 * derive their values from the chain of rendered ancestors, skipping plain entities between them.
 * The hit test uses the same enter and leave pairing.
 */
#include "scene/RenderedObject.h"

#include <vector>

#include "foundation/HostSettings.h"
#include "foundation/MathConstants.h"
#include "render/RenderBatch.h"
#include "render/RenderSystem.h"
#include "render/Surface.h"
#include "scene/DrawHandlerErrors.h"
#include "scene/LogRowContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace QeltEngine {

namespace {

// How many masks' shapes are being made or drawn (main thread only, as all
// drawing): inside one, no mask applies (see drawMaskShape).
int s_maskShapeDepth = 0;

// The count rises while a mask shape is prepared and drawn, and falls when the scope ends, even on
// an early exit.
struct MaskShapeScope {
    MaskShapeScope() { ++s_maskShapeDepth; }
    ~MaskShapeScope() { --s_maskShapeDepth; }
    MaskShapeScope(const MaskShapeScope&) = delete;
    MaskShapeScope& operator=(const MaskShapeScope&) = delete;
};

// Off when there are no host settings.
bool debugBorderActive() {
    HostSettings* host = HostSettings::get();
    return host && host->isDebugBorderActive();
}

// Local (scale, rotation, translation) composed for row vectors: S × R × T.
Matrix44 localMatrix(const Vector2f& scale, float rotationDeg, const Vector2f& position) {
    // Example: scale (2, 1), rotation 90 and position (5, 0) give m0 = 0, m1 = 2, m4 = -1, m5 = 0
    // and m12 = 5, so the row vector (1, 0) maps to (5, 2).
    Matrix44 m;
    float c = 1, s = 0;
    if (rotationDeg != 0) {
        float r = rotationDeg * kPiF / 180.0f;
        c = std::cos(r);
        s = std::sin(r);
    }
    m.m[0] = scale.x * c;
    m.m[1] = scale.x * s;
    m.m[4] = -scale.y * s;
    m.m[5] = scale.y * c;
    m.m[12] = position.x;
    m.m[13] = position.y;
    return m;
}

// True when every entry outside the six 2D affine terms (0, 1, 4, 5, 12, 13) holds the identity's
// value; updateWorldMatrix then takes its short product.
bool isPlain2D(const Matrix44& m) {
    return m.m[2] == 0 && m.m[3] == 0 && m.m[6] == 0 && m.m[7] == 0 && m.m[8] == 0 &&
           m.m[9] == 0 && m.m[10] == 1 && m.m[11] == 0 && m.m[14] == 0 && m.m[15] == 1;
}

} // namespace

RenderedObject::RenderedObject() {
    setName("RenderedObject");
    // Starts with one surface, the one that getTexture, setShader and setHotSpot work on.
    setSurfacesCount(1);
}

RenderedObject::~RenderedObject() {
    delete[] m_surfaces;
    m_surfaces = nullptr;
    m_surfaceCount = 0;
}

void RenderedObject::setSurfacesCount(uint16_t count) {
    // An unchanged non-zero count clears the existing surfaces in place. Any other count frees the
    // array, so surface pointers taken earlier no longer point into it. A count of 0 leaves no
    // array at all.
    if (count == m_surfaceCount && count != 0) {
        for (uint16_t i = 0; i < count; ++i) m_surfaces[i].clear();
        return;
    }
    delete[] m_surfaces;
    m_surfaces = nullptr;
    m_surfaceCount = count;
    if (count > 0) {
        m_surfaces = new Surface[count];
        for (uint16_t i = 0; i < count; ++i) m_surfaces[i].setOwner(this);
    }
}

Surface* RenderedObject::getSurface(unsigned short index) const {
    // Null for an index past the count, or when there are no surfaces.
    if (!m_surfaces || index >= m_surfaceCount) return nullptr;
    return &m_surfaces[index];
}

Texture* RenderedObject::getTexture() const {
    return m_surfaces ? m_surfaces[0].getTexture() : nullptr;
}

void RenderedObject::setShader(Shader* shader) {
    // Only the first surface's shader is set, and the entity is marked changed only when the
    // shader differs.
    if (!m_surfaces || m_surfaces[0].getShader() == shader) return;
    m_surfaces[0].setShader(shader);
    setChanged(true);
}

// ---- local values ------------------------------------------------------------

void RenderedObject::setPosition(const Vector2f& p) {
    // Marks nothing when the position is unchanged, unlike setX and setY, which always mark.
    if (p.x != m_position.x || p.y != m_position.y) {
        setWorldMatrixDirty(true);
        setChanged(true);
        noteChainChange();
        m_position = p;
    }
}

void RenderedObject::setX(float x) {
    setWorldMatrixDirty(true);
    setChanged(true);
    noteChainChange();
    m_position.x = x;
}

void RenderedObject::setY(float y) {
    setWorldMatrixDirty(true);
    setChanged(true);
    noteChainChange();
    m_position.y = y;
}

void RenderedObject::setScale(const Vector2f& s) {
    setWorldMatrixDirty(true);
    noteChainChange();
    m_scale = s;
}

void RenderedObject::setScaleX(float x) {
    setWorldMatrixDirty(true);
    noteChainChange();
    m_scale.x = x;
}

void RenderedObject::setScaleY(float y) {
    setWorldMatrixDirty(true);
    noteChainChange();
    m_scale.y = y;
}

void RenderedObject::setRotationDeg(float degrees) {
    setWorldMatrixDirty(true);
    setChanged(true);
    noteChainChange();
    m_rotation = degrees;
}

void RenderedObject::setRotationRad(float radians) {
    setWorldMatrixDirty(true);
    setChanged(true);
    noteChainChange();
    // Rotation is always kept in degrees, so π/2 radians is stored as 90.
    m_rotation = radians * 180.0f / kPiF;
}

float RenderedObject::getRotationRad() const { return m_rotation * kPiF / 180.0f; }

void RenderedObject::setOpacity(float opacity) {
    setWorldMatrixDirty(true);
    setChanged(true);
    // Clamped to the range 0 to 1: 1.5 is stored as 1, and -0.2 as 0.
    if (opacity < 0) opacity = 0;
    else if (opacity > 1) opacity = 1;
    m_opacity = opacity;
}

void RenderedObject::setColor(const Colorf& color) {
    setChanged(true);
    m_color = color;
}

void RenderedObject::setBlend(EBlendMode blend) {
    setChanged(true);
    m_blend = blend;
}

void RenderedObject::setVisible(bool visible) {
    setWorldMatrixDirty(true);
    setChanged(true);
    storeVisible(visible);
}

void RenderedObject::setScissorBox(int left, int top, int right, int bottom) {
    // Stored as left, top, right, bottom. A box of all zeros reads as no box in hasScissorBox.
    m_scissor[0] = static_cast<float>(left);
    m_scissor[1] = static_cast<float>(top);
    m_scissor[2] = static_cast<float>(right);
    m_scissor[3] = static_cast<float>(bottom);
}

bool RenderedObject::hasScissorBox() const {
    return m_scissor[0] != 0 || m_scissor[1] != 0 || m_scissor[2] != 0 || m_scissor[3] != 0;
}

void RenderedObject::setMaskObject(RenderedObject* mask) {
    // A new mask is flagged and held by a watched pointer. Null unflags the current mask and drops
    // it.
    if (mask) {
        m_maskObject.reset(mask);
        mask->setIsMask(true);
    } else {
        if (RenderedObject* old = m_maskObject.get()) old->setIsMask(false);
        m_maskObject.reset();
    }
}

bool RenderedObject::isChangedInHierarchy() const {
    // Checks this object itself and then its rendered ancestors only.
    for (const RenderedObject* o = this; o; o = o->getRenderedParent())
        if (o->isChanged()) return true;
    return false;
}

RenderedObject* RenderedObject::getRenderedParent() const {
    // Plain entities in between are skipped, so a rendered object under a plain group still finds
    // the rendered object above that group.
    for (Entity* e = getParent(); e; e = e->getParent())
        if (e->isOfKind(QELT_KIND_RENDERED_OBJECT)) return static_cast<RenderedObject*>(e);
    return nullptr;
}

RenderedObject* RenderedObject::getAttachedRenderedParent() const {
    for (Entity* e = getAttachedParent(); e; e = e->getAttachedParent())
        if (e->isOfKind(QELT_KIND_RENDERED_OBJECT)) return static_cast<RenderedObject*>(e);
    return nullptr;
}

// ---- bounding boxes ------------------------------------------------------------

const Rectanglef& RenderedObject::updateBoundingBox() {
    // The box is recomputed only after something marks it dirty. setBoundingBox marks it clean, so
    // a box set by hand stays until then.
    if (!m_boundingBoxDirty) return m_boundingBox;
    m_boundingBoxDirty = false;
    bool any = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (uint16_t s = 0; s < m_surfaceCount; ++s) {
        const Surface& surface = m_surfaces[s];
        const Vector2f* v = surface.getVertices();
        if (!v) continue;
        for (uint32_t i = 0; i < surface.getVertexCount(); ++i) {
            if (!any) {
                minX = maxX = v[i].x;
                minY = maxY = v[i].y;
                any = true;
                continue;
            }
            minX = std::min(minX, v[i].x);
            maxX = std::max(maxX, v[i].x);
            minY = std::min(minY, v[i].y);
            maxY = std::max(maxY, v[i].y);
        }
    }
    // Spans every vertex of every surface: vertices (-2, -1) and (3, 4) give left -2, top -1,
    // width 5 and height 5. With no vertices the box is all zeros.
    m_boundingBox = Rectanglef(minX, minY, maxX - minX, maxY - minY);
    return m_boundingBox;
}

void RenderedObject::calculateBoundingBoxFromChildren() {
    // The bounds start at 0, so the origin is always inside; child boxes (1, 1, 2, 2) give (0, 0,
    // 3, 3). Each child's box is taken in that child's own coordinates.
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (Entity* c : getChilds()) {
        if (!c->isOfKind(QELT_KIND_RENDERED_OBJECT)) continue;
        const Rectanglef& b = static_cast<RenderedObject*>(c)->updateBoundingBox();
        const Vector2f corners[4] = {b.getLeftTop(), b.getLeftBottom(), b.getRightBottom(), b.getRightTop()};
        for (const Vector2f& p : corners) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    m_boundingBox = Rectanglef(minX, minY, maxX - minX, maxY - minY);
}

Rectanglef RenderedObject::getScrBoundingBox() {
    const Rectanglef& b = updateBoundingBox();
    Vector2f s = getScrScale();
    // Only the screen scale is applied, not rotation or position. A box (-5, -5, 10, 10) with
    // screen scale (2, 1) gives (-10, -5, 20, 10).
    return Rectanglef(b.getLeftTop().x * s.x, b.getLeftTop().y * s.y, b.getWidth() * s.x,
                      b.getHeight() * s.y);
}

void RenderedObject::setBoundingBox(const Rectanglef& box) {
    m_boundingBox = box;
    m_boundingBoxDirty = false;
}

void RenderedObject::setHotSpot(const Vector2f& hotSpot) {
    // The first surface's vertices move by the difference, so the new hot spot sits at the local
    // origin. Moving it from (0, 0) to (5, 5) shifts every vertex by (-5, -5).
    Vector2f d = hotSpot - m_hotSpot;
    if (d.x == 0 && d.y == 0) return;
    if (m_surfaces) {
        Vector2f* v = m_surfaces[0].getVertices();
        if (v)
            for (uint32_t i = 0; i < m_surfaces[0].getVertexCount(); ++i) v[i] -= d;
    }
    m_hotSpot = hotSpot;
    m_boundingBoxDirty = true;
    updateBoundingBox();
}

// ---- transforms ---------------------------------------------------------------

void RenderedObject::updateWorldMatrix(const Matrix44* parentWorld) {
    if (!m_worldDirty) return;
    m_worldDirty = false;
    // A parent with perspective or z terms gets the full product of the local matrix and the
    // parent.
    if (parentWorld && !isPlain2D(*parentWorld)) {
        m_worldMatrix = localMatrix(m_scale, m_rotation, m_position);
        m_worldMatrix *= *parentWorld;
        return;
    }
    // Written in place: the local matrix (S × R × T), times a parent that is
    // 2D affine too, reduces to six terms; the rest is the identity's.
    float c = 1, s = 0;
    if (m_rotation != 0) {
        const float r = m_rotation * kPiF / 180.0f;
        c = std::cos(r);
        s = std::sin(r);
    }
    const float a = m_scale.x * c, b = m_scale.x * s, cc = -m_scale.y * s, d = m_scale.y * c;
    const float tx = m_position.x, ty = m_position.y;
    float* w = m_worldMatrix.m;
    // Entries outside the six affine terms are reset, because the matrix may last have been filled
    // by the full product.
    w[2] = w[3] = w[6] = w[7] = w[8] = w[9] = w[11] = w[14] = 0;
    w[10] = w[15] = 1;
    if (!parentWorld) {
        w[0] = a;
        w[1] = b;
        w[4] = cc;
        w[5] = d;
        w[12] = tx;
        w[13] = ty;
        return;
    }
    const float* p = parentWorld->m;
    // The local row times the parent. With a parent that only translates by (10, 0), w12 becomes
    // tx + 10 and the other terms equal the local ones.
    w[0] = a * p[0] + b * p[4];
    w[1] = a * p[1] + b * p[5];
    w[4] = cc * p[0] + d * p[4];
    w[5] = cc * p[1] + d * p[5];
    w[12] = tx * p[0] + ty * p[4] + p[12];
    w[13] = tx * p[1] + ty * p[5] + p[13];
}

bool RenderedObject::enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity,
                                          bool parentChanged, ChildTransform& child) {
    // Screen opacity is updated even for an invisible object, so it is current when the object is
    // shown again.
    m_scrOpacity = m_opacity * parentScrOpacity;
    if (!m_visible) return false;
    m_worldDirty = m_worldDirty || parentChanged;
    // Read before updateWorldMatrix clears the flag, so children learn whether this matrix was
    // just recomputed.
    bool changed = m_worldDirty;
    updateWorldMatrix(parentWorld);
    child.world = &m_worldMatrix;
    child.opacity = m_scrOpacity;
    child.changed = changed;
    return true;
}

void RenderedObject::directUpdateWorldMatrix() {
    // Every rendered ancestor is recomputed from the top, but each keeps its
    // own dirty flag: recomputing a clean matrix gives the same matrix, so
    // marking the whole chain dirty would only make the next render pass
    // recompute every matrix below it. The chain is gathered first (each
    // flag noted, then set), so any depth takes no stack.
    std::vector<std::pair<RenderedObject*, bool>> chain;
    for (RenderedObject* o = this; o; o = o->getRenderedParent()) {
        chain.emplace_back(o, o->m_worldDirty);
        o->m_worldDirty = true;
    }
    // Runs from the topmost ancestor down; each object takes the matrix just computed for its
    // parent, the next entry in the chain.
    for (std::size_t i = chain.size(); i-- > 0;) {
        RenderedObject* o = chain[i].first;
        o->updateWorldMatrix(i + 1 < chain.size() ? &chain[i + 1].first->m_worldMatrix : nullptr);
        if (chain[i].second) o->setWorldMatrixDirty(true);
    }
}

Vector2f RenderedObject::parentToLocal(const Vector2f& point) const {
    Vector2f p = point;
    // Undoes the rotation about the position, then the offset, then the scale. Position (10, 0),
    // no rotation and scale 2 map (14, 0) to (2, 0).
    if (m_rotation != 0) p.rotateRad(m_position, -m_rotation * kPiF / 180.0f);
    if (m_position.x != 0 || m_position.y != 0) p -= m_position;
    if (m_scale.x != 1 || m_scale.y != 1) p /= m_scale;
    return p;
}

Vector2f RenderedObject::screenToLocal(const Vector2f& point) {
    directUpdateWorldMatrix();
    Matrix44 inv;
    // The world matrix is brought up to date first, and the point is then taken through its
    // inverse.
    m_worldMatrix.invert(inv);
    return inv.transformPoint(point);
}

Vector2f RenderedObject::localToScreen(const Vector2f& point) {
    directUpdateWorldMatrix();
    return m_worldMatrix.transformPoint(point);
}

// ---- screen values ---------------------------------------------------------------

Vector2f RenderedObject::getScrPosition() {
    // Without a rendered ancestor, the local position is the screen position. Otherwise the matrix
    // is refreshed only if something in the chain changed, and its translation terms are the
    // result.
    if (!getRenderedParent()) return m_position;
    if (isChangedInHierarchy()) directUpdateWorldMatrix();
    return Vector2f(m_worldMatrix.m[12], m_worldMatrix.m[13]);
}

void RenderedObject::setScrPosition(const Vector2f& p) {
    Entity* parent = getParent();
    // The point goes into the parent's local space through the base Entity conversion, and the
    // result becomes the new local position.
    Vector2f local = parent ? static_cast<const Entity*>(parent)->Entity::screenToLocal(p) : p;
    setWorldMatrixDirty(true);
    setChanged(true);
    noteChainChange();
    m_position = local;
}

// The other screen coordinate is read first and kept.
void RenderedObject::setScrX(float x) { setScrPosition(Vector2f(x, getScrPosition().y)); }

void RenderedObject::setScrY(float y) { setScrPosition(Vector2f(getScrPosition().x, y)); }

Vector2f RenderedObject::getScrScale() const {
    // Products down the rendered ancestors are taken from the top, in the
    // order the nested calls would take them. Every entity passed, plain
    // ones too, keeps the product at its level, so the draw walk asking this
    // at each clipped level of a deep chain climbs the chain once.
    const uint64_t epoch = getChainEpoch();
    std::vector<const Entity*> chain;
    const Entity* e = this;
    // Climbs until it reaches an entity already stamped with the current epoch, whose memo gives
    // the product so far.
    for (; e && e->m_scrScaleMemo.stamp != epoch; e = e->getParent()) chain.push_back(e);
    bool rendered = e && e->m_scrScaleMemo.rendered;
    // Without any rendered entity above, the product starts from a default vector, and the first
    // rendered entity below takes its own scale as is.
    Vector2f scale = rendered ? e->m_scrScaleMemo.scale : Vector2f();
    for (std::size_t i = chain.size(); i-- > 0;) {
        const Entity* x = chain[i];
        if (x->isOfKind(QELT_KIND_RENDERED_OBJECT)) {
            const Vector2f& own = static_cast<const RenderedObject*>(x)->m_scale;
            // Multiplied component by component: a grandparent with scale (2, 2), a plain parent
            // and an own scale of (0.5, 1) give (1, 2).
            scale = rendered ? own * scale : own;
            rendered = true;
        }
        x->m_scrScaleMemo.stamp = epoch;
        x->m_scrScaleMemo.scale = scale;
        x->m_scrScaleMemo.rendered = rendered;
    }
    return scale;
}

void RenderedObject::setScrScale(const Vector2f& s) {
    Vector2f v = s;
    // A screen scale of (4, 4) under a parent whose screen scale is (2, 2) is stored as (2, 2).
    if (RenderedObject* parent = getRenderedParent()) v /= parent->getScrScale();
    setWorldMatrixDirty(true);
    noteChainChange();
    m_scale = v;
}

float RenderedObject::getScrRotationDeg() const {
    std::vector<const RenderedObject*> chain;
    for (const RenderedObject* o = this; o; o = o->getRenderedParent()) chain.push_back(o);
    float degrees = 0.0f;
    // Sums the rotations down the rendered chain: 30 above 15 gives 45. setScrRotationDeg
    // subtracts the parent's sum.
    for (std::size_t i = chain.size(); i-- > 0;) degrees = chain[i]->m_rotation + degrees;
    return degrees;
}

void RenderedObject::setScrRotationDeg(float degrees) {
    if (RenderedObject* parent = getRenderedParent()) degrees -= parent->getScrRotationDeg();
    setRotationDeg(degrees);
}

float RenderedObject::getScrRotationRad() const {
    std::vector<const RenderedObject*> chain;
    for (const RenderedObject* o = this; o; o = o->getRenderedParent()) chain.push_back(o);
    float radians = 0.0f;
    for (std::size_t i = chain.size(); i-- > 0;) radians = chain[i]->getRotationRad() + radians;
    return radians;
}

void RenderedObject::setScrRotationRad(float radians) {
    if (RenderedObject* parent = getRenderedParent()) radians -= parent->getScrRotationRad();
    setRotationRad(radians);
}

float RenderedObject::getScrOpacity() const {
    std::vector<const RenderedObject*> chain;
    for (const RenderedObject* o = this; o; o = o->getRenderedParent()) chain.push_back(o);
    float opacity = 1.0f;
    // Multiplies the opacities down the rendered chain: 0.5 above 0.5 gives 0.25.
    for (std::size_t i = chain.size(); i-- > 0;) opacity = chain[i]->m_opacity * opacity;
    return opacity;
}

void RenderedObject::setScrOpacity(float opacity) {
    if (opacity < 0) opacity = 0;
    else if (opacity > 1) opacity = 1;
    if (RenderedObject* parent = getRenderedParent()) {
        // Example: with a parent screen opacity of 0.5, a target of 0.25 gives 0.5, and a target
        // of 0.8 gives 1.6, which setOpacity clamps to 1.
        float po = parent->getScrOpacity();
        // Under a fully transparent parent no own opacity shows; keep the value.
        if (po > 0) opacity /= po;
    }
    setOpacity(opacity);
}

// ---- drawing ---------------------------------------------------------------------

RenderBatch RenderedObject::makeRenderBatch() {
    RenderBatch batch;
    batch.surfaces = getSurfaces();
    // With no surfaces the count is 0, whatever the stored count says.
    batch.surfaceCount = getSurfaces() ? getSurfacesCount() : 0;
    batch.color = getColor();
    batch.world = getWorldMatrix();
    batch.blendMode = getBlend();
    batch.textureWrapMode = getTextureWrapMode();
    batch.textureMinFilter = getTextureMinFilteringMode();
    batch.textureMagFilter = getTextureMagFilteringMode();
    batch.textureSettingsApplied = getTextureSettingsAppliedFlag();
    return batch;
}

RenderTargetArea RenderedObject::makeRenderTargetArea() {
    Surface* first = getSurface(0);
    RenderTargetArea area;
    area.texture = first ? first->getTexture() : nullptr;
    // Position and scale are screen values, while rotation is the local one.
    area.screenPosition = getScrPosition();
    area.screenScale = getScrScale();
    area.hotSpot = getHotSpot();
    area.rotationDeg = getRotationDeg();
    return area;
}

void RenderedObject::renderThroughSystem() {
    if (RenderSystem* rs = getRenderSystem()) {
        RenderBatch batch = makeRenderBatch();
        rs->renderBatch(batch);
    }
}

void RenderedObject::render() { renderThroughSystem(); }

void RenderedObject::drawMaskShape() {
    // The mask's own part, plus its children when it is visible, make up the stencil shape.
    render();
    if (isVisible()) drawChilds();
}

DrawChilds RenderedObject::enterDraw(DrawState& state) {
    bool shown = m_visible && m_scrOpacity > 0.01f;
    // Visibility handlers fire only when the shown state changes. A screen opacity of 0.01 or less
    // counts as hidden.
    if (shown != m_lastShown) {
        m_lastShown = shown;
        DrawHandlerErrors::run([this, shown] { onChangeVisibility.notify(shown); });
        DrawHandlerErrors::run([this, shown] { notifySubtreeVisibility(shown); });
    }
    // Hidden: only entities ordered into this one from elsewhere are drawn.
    if (!shown) return DrawChilds::Foreign;
    // Tells leaveDraw there is something to undo; the alpha saved here is put back there.
    state.entered = true;
    RenderSystem* rs = getRenderSystem();
    state.savedAlpha = m_color.a;
    m_color.a *= m_scrOpacity;

    state.scissor = rs && hasScissorBox();
    if (state.scissor) {
        Vector2f s = getScrScale();
        float sx = std::fabs(s.x), sy = std::fabs(s.y);
        float tx = m_worldMatrix.m[12], ty = m_worldMatrix.m[13];
        // The box is scaled by the absolute screen scale and moved by the world translation,
        // without rotation. Box (0, 0, 100, 50), screen scale (2, -1) and translation (10, 20)
        // clip from (10, 20) to (210, 70).
        state.clipA = Vector2f(m_scissor[0] * sx + tx, m_scissor[1] * sy + ty);
        state.clipB = Vector2f(m_scissor[2] * sx + tx, m_scissor[3] * sy + ty);
        rs->enableScissorBox(state.clipA, state.clipB);
    }
    // A mask that has died (destroyed, or with its level) masks nothing,
    // and inside a mask's shape masks do not apply (see drawMaskShape).
    RenderedObject* mask = rs && s_maskShapeDepth == 0 ? m_maskObject.get() : nullptr;
    state.masked = mask != nullptr;
    if (state.masked) {
        // The shape is prepared before the stencil is enabled, so a shape that draws into its own
        // target does so first. Within the scope, any mask on the shape's entities is ignored.
        const MaskShapeScope inShape;
        mask->prepareMaskShape();
        rs->enableStencil();
        mask->drawMaskShape();
        rs->useStencil(m_maskInside);
    }
    state.ownPart = !m_isMask;
    // An object used as a mask draws neither itself nor its children here; it appears only as a
    // shape.
    if (!state.ownPart) return DrawChilds::None;
    state.opaque = m_color.a > 0.01f;
    // Alpha here already includes screen opacity, so a nearly transparent object skips render but
    // still draws its children.
    if (state.opaque) render();
    return DrawChilds::All;
}

void RenderedObject::leaveDraw(DrawState& state) {
    // Nothing was set up for a hidden object, so there is nothing to undo.
    if (!state.entered) return;
    RenderSystem* rs = state.masked || state.scissor ? getRenderSystem() : nullptr;
    if (state.ownPart) {
        // afterRender pairs with the render in enterDraw and runs only if that render did.
        if (state.opaque) afterRender();
        if (debugBorderActive()) drawDebugBorder();
    }
    // Undone in reverse order: stencil, then scissor, then alpha.
    if (state.masked && rs) rs->disableStencil();
    if (state.scissor && rs) {
        rs->disableScissorBox();
        if (debugBorderActive()) {
            rs->setColor(Colorf(1, 1, 0, 1));
            // With the debug border on, the clip is outlined in yellow.
            rs->drawRect(state.clipA, state.clipB);
        }
    }
    m_color.a = state.savedAlpha;
}

void RenderedObject::drawDebugBorder() {
    RenderSystem* rs = getRenderSystem();
    if (!rs) return;
    const Rectanglef& b = updateBoundingBox();
    Vector2f corners[4] = {b.getLeftTop(), b.getLeftBottom(), b.getRightBottom(), b.getRightTop()};
    // Draws the bounding box in cyan at half alpha and the origin as a red point, both through the
    // world matrix.
    rs->drawQuad(m_worldMatrix, corners, Colorf(0, 1, 1, 0.5f));
    rs->drawPoint(m_worldMatrix, 2, Colorf(1, 0, 0, 0.8f));
}

// ---- hit test ----------------------------------------------------------------------

bool RenderedObject::enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) {
    (void)query;
    answer = nullptr;
    if (hasScissorBox()) {
        // The box is tested in the point's coordinates. A point outside it returns false and
        // leaves answer null.
        Rectanglef clip(m_scissor[0], m_scissor[1], m_scissor[2] - m_scissor[0], m_scissor[3] - m_scissor[1]);
        if (!clip.isInside(point)) return false;
    }
    return true;
}

InputResponder* RenderedObject::leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                                   InputResponder* childHit) {
    (void)query;
    // A child's hit wins, and the point is also recorded on this object.
    if (InputResponder* r = childHit) {
        setLocalHitPosition(point);
        return r;
    }
    if (!updateBoundingBox().isInside(point)) return nullptr;
    // The polygon test needs the first surface's vertices ordered so that each edge's cross
    // product with the point is 0 or less. For (0, 0), (0, 1), (1, 1), (1, 0) and the point (0.5,
    // 0.5), every edge gives -0.5, so it is a hit. Fewer than three vertices never hit.
    if (m_hitIsPolygon) {
        if (!m_surfaces) return nullptr;
        const Surface& s = m_surfaces[0];
        const Vector2f* v = s.getVertices();
        uint32_t n = s.getVertexCount();
        if (!v || n < 3) return nullptr;
        for (uint32_t i = 0; i < n; ++i) {
            const Vector2f& a = v[i];
            const Vector2f& b = v[(i + 1) % n];
            if ((b.x - a.x) * (point.y - a.y) - (b.y - a.y) * (point.x - a.x) > 0) return nullptr;
        }
        return this;
    }
    setLocalHitPosition(point);
    return this;
}

// ---- log ---------------------------------------------------------------------------

void RenderedObject::appendLogDetails(std::string& row, LogRowContext& context) const {
    // The screen values as getScrOpacity and getScrPosition give them, from
    // what the row of the nearest rendered object above left.
    auto* self = const_cast<RenderedObject*>(this);
    // The context carries the nearest rendered object above: its recomputed world matrix, its
    // screen opacity and whether the chain has changed.
    const bool changed = context.changed || isChanged();
    // The world matrix recomputed on the chain's recomputed one; kept, as
    // getScrPosition keeps it, where the chain has changed.
    const Matrix44 kept = m_worldMatrix;
    const bool dirty = m_worldDirty;
    // The matrix is forced to recompute on the context's matrix, then the dirty flag is put back,
    // so logging leaves the next render pass unchanged.
    self->m_worldDirty = true;
    self->updateWorldMatrix(context.rendered ? &context.world : nullptr);
    const Matrix44 recomputed = m_worldMatrix;
    self->m_worldDirty = dirty;
    // The recomputed matrix is kept only under a rendered ancestor with a changed chain, as
    // getScrPosition would refresh it; otherwise the stored matrix is restored.
    if (!context.rendered || !changed) self->m_worldMatrix = kept;
    const float op = m_opacity * context.scrOpacity;
    const Vector2f scr = context.rendered ? Vector2f(m_worldMatrix.m[12], m_worldMatrix.m[13]) : m_position;
    context.rendered = true;
    context.changed = changed;
    context.scrOpacity = op;
    // Rows below build on the recomputed matrix, not on the kept one.
    context.world = recomputed;

    char buf[160];
    // NO_VIS means the object itself is hidden; no_vis means it is visible but isGlobalVisible is
    // false.
    if (!isVisible()) row += "  NO_VIS";
    else if (!isGlobalVisible()) row += "  no_vis";
    if (op != 1) {
        std::snprintf(buf, sizeof buf, "  op = %.2f", op);
        row += buf;
    }
    // The screen position comes first and the local position in brackets, both cut to int.
    std::snprintf(buf, sizeof buf, "  x = %d (%d), y = %d (%d)", static_cast<int>(scr.x),
                  static_cast<int>(m_position.x), static_cast<int>(scr.y), static_cast<int>(m_position.y));
    row += buf;
    appendSizeLog(row);
    if (m_scale.x != 1 || m_scale.y != 1) {
        std::snprintf(buf, sizeof buf, "  sx = %.2f, sy = %.2f", m_scale.x, m_scale.y);
        row += buf;
    }
    if (m_rotation != 0) {
        std::snprintf(buf, sizeof buf, "  rotation = %.2f", m_rotation);
        row += buf;
    }
}

} // namespace QeltEngine
