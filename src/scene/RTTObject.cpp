#include "scene/RTTObject.h"

#include "render/RenderBatch.h"
#include "render/RenderSystem.h"
#include "scene/EntityManager.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"

namespace QeltEngine {

RTTObject::RTTObject(int32_t width, int32_t height) {
    // Made detached: scripts attach it where its quad belongs.
    if (EntityManager* m = EntityManager::peekInstance()) {
        m->cancelQueuedMove(this);
        m->keepMadeDetached(this);
    }
    setSize(Vector2f(static_cast<float>(width), static_cast<float>(height)));
    RefPtr<Texture> texture = ResourceManager::getInstance()->createTexture(
        " for RTT", static_cast<uint32_t>(width > 0 ? width : 0), static_cast<uint32_t>(height > 0 ? height : 0),
        TPF_RGBA);
    setTexture(texture.get());
}

bool RTTObject::enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                                     ChildTransform& child) {
    m_scrOpacity = m_opacity * parentScrOpacity;
    if (!m_visible) return false;
    m_changed = m_changed || parentChanged;
    m_worldDirty = m_worldDirty || parentChanged;
    bool changed = m_changed;
    updateWorldMatrix(parentWorld);
    // The children are composed into the texture at full opacity; this
    // entity's own opacity applies once, to the quad.
    child.world = &m_worldMatrix;
    child.opacity = 1.0f;
    child.changed = changed;
    return true;
}

void RTTObject::render() {
    RenderSystem* rs = getRenderSystem();
    if (!rs) return;
    if (isUpdateDue()) rs->setRenderTarget(makeRenderTargetArea());
    else drawQuad(*rs);
}

void RTTObject::drawQuad(RenderSystem& rs) {
    RenderBatch batch = makeRenderBatch();
    rs.renderBatch(batch);
}

void RTTObject::afterRender() {
    if (!isUpdateDue()) return;
    RenderSystem* rs = getRenderSystem();
    if (!rs) return;
    rs->leaveRenderTarget();
    drawQuad(*rs);
    m_updateRequested = false;
}

namespace {

// The clips of whatever is being drawn, set aside for as long as it lives.
class ScissorBoxesAside {
public:
    explicit ScissorBoxesAside(RenderSystem& rs) : m_rs(rs) { m_rs.setScissorBoxesAside(); }
    ~ScissorBoxesAside() { m_rs.restoreScissorBoxes(); }
    ScissorBoxesAside(const ScissorBoxesAside&) = delete;
    ScissorBoxesAside& operator=(const ScissorBoxesAside&) = delete;

private:
    RenderSystem& m_rs;
};

} // namespace

void RTTObject::prepareMaskShape() {
    RenderSystem* rs = getRenderSystem();
    if (!rs || !isUpdateDue()) return;
    // The shape is the content as it is, whatever clips the masked object:
    // a clip is in window pixels, and left on it would cut the texture's
    // clear and content at some unrelated place of the texture.
    const ScissorBoxesAside unclipped(*rs);
    rs->setRenderTarget(makeRenderTargetArea());
    drawChilds();
    rs->leaveRenderTarget();
    m_updateRequested = false;
}

void RTTObject::drawMaskShape() {
    if (RenderSystem* rs = getRenderSystem()) drawQuad(*rs);
}

void RTTObject::updateNow() {
    m_updateRequested = true;
    draw();
}

bool RTTObject::drawContentNow(Entity* content) {
    RenderSystem* rs = getRenderSystem();
    if (!rs || !content || !getTexture()) return false;
    directUpdateWorldMatrix();
    // Composed at full opacity, as this entity composes its own children.
    content->updateScreenTransform(&m_worldMatrix, 1.0f, true);
    rs->setRenderTarget(makeRenderTargetArea());
    content->draw();
    rs->leaveRenderTarget();
    return true;
}

} // namespace QeltEngine
