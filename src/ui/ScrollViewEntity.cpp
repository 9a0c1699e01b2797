/*
 * Builds a drag-scrolled clipping view. The constructor creates and attaches the content entity
 * and wires the press, drag and per-frame update handlers. A press stops any glide, each drag step
 * stores the pointer's last movement (in the view's units) as the velocity, and every update moves
 * the content by that velocity, clamped so it never leaves the view. The content's position is the
 * whole scroll state, which the ratio methods map to and from.
 */
#include "ui/ScrollViewEntity.h"

#include "input/ScreenFocusInfo.h"
#include "scene/EntityManager.h"

#include <algorithm>
#include <cmath>

namespace QeltEngine {

ScrollViewEntity::ScrollViewEntity() {
    setName("ScrollViewEntity");
    RenderedObject* content = new RenderedObject();
    content->setName("m_content");
    EntityManager::attach(content, this);
    m_content.reset(content);
    onClickBegin.connect([this](InputResponder*, ScreenFocusInfo* focus) { onPress(focus); });
    onDragFocusKeep.connect([this](InputResponder*, ScreenFocusInfo* focus) { onDragStep(focus); });
    // Runs every frame but returns at once while the velocity is zero.
    onUpdate.connect([this](Entity*, float) { glide(); });
}

ScrollViewEntity::~ScrollViewEntity() = default;

void ScrollViewEntity::setSize(const Vector2f& size) {
    m_size = size;
    const Rectanglef box(size.x, size.y);
    setBoundingBox(box);
    // Whole units that cover the whole view.
    setScissorBox(static_cast<int>(std::floor(box.getLeftTop().x)), static_cast<int>(std::floor(box.getLeftTop().y)),
                  static_cast<int>(std::ceil(box.getRightBottom().x)),
                  static_cast<int>(std::ceil(box.getRightBottom().y)));
    // Ratio 0 (left and top edges aligned) is applied only once both sizes are known; while the
    // content size is still zero the position stays.
    if (m_contentSize != Vector2f(0, 0)) setContentPosRatio(Vector2f(0, 0));
}

void ScrollViewEntity::setContentSize(const Vector2f& size) {
    m_contentSize = size;
    if (m_size != Vector2f(0, 0)) setContentPosRatio(Vector2f(0, 0));
}

void ScrollViewEntity::setContentPosRatio(const Vector2f& ratio) {
    RenderedObject* content = m_content.get();
    if (!content) return;
    // Content 300 wide in a view 100 wide: ratio 0 gives x = 0.5 * 200 = 100, ratio 1 gives -100,
    // ratio 0.5 gives 0 (centred).
    Vector2f p((0.5f - ratio.x) * (m_contentSize.x - m_size.x), (0.5f - ratio.y) * (m_contentSize.y - m_size.y));
    // A ratio that is not a number leaves that axis where it is.
    if (std::isnan(p.x)) p.x = content->getX();
    if (std::isnan(p.y)) p.y = content->getY();
    content->setPosition(p);
}

Vector2f ScrollViewEntity::getContentPosRatio() const {
    const RenderedObject* content = m_content.get();
    const Vector2f p = content ? content->getPosition() : Vector2f(0, 0);
    const Vector2f d = m_contentSize - m_size;
    // Inverse of setContentPosRatio: x = 100 with d.x = 200 gives 0.5 - 0.5 = 0.
    return Vector2f(d.x != 0 ? 0.5f - p.x / d.x : 0.0f, d.y != 0 ? 0.5f - p.y / d.y : 0.0f);
}

void ScrollViewEntity::onPress(ScreenFocusInfo* focus) {
    m_velocity = Vector2f(0, 0);
    if (focus) focus->startDrag(this);
}

void ScrollViewEntity::onDragStep(ScreenFocusInfo* focus) {
    if (!focus) return;
    // The pointer's movement is in world units; the content moves in the
    // view's own units, so a scaled view still keeps the content under the
    // pointer.
    const Vector2f move = focus->getLastMove();
    const Vector2f scale = getScrScale();
    // An axis with zero scale gets zero speed instead of a division by zero.
    m_velocity = Vector2f(scale.x != 0 ? move.x / scale.x : 0.0f, scale.y != 0 ? move.y / scale.y : 0.0f);
}

void ScrollViewEntity::glide() {
    if (m_velocity == Vector2f(0, 0)) return;
    RenderedObject* content = m_content.get();
    if (!content) {
        m_velocity = Vector2f(0, 0);
        return;
    }
    // Half the excess is the farthest the content may move from the centre: content 300 in a view
    // 100 allows -100 to 100. Content no bigger than the view gets 0 and stays centred.
    const float hx = std::max(0.0f, (m_contentSize.x - m_size.x) / 2);
    const float hy = std::max(0.0f, (m_contentSize.y - m_size.y) / 2);
    Vector2f p = content->getPosition() + m_velocity;
    p.x = std::min(std::max(p.x, -hx), hx);
    p.y = std::min(std::max(p.y, -hy), hy);
    // No friction: an axis stops only at its limits.
    if (p.x == hx || p.x == -hx) m_velocity.x = 0;
    if (p.y == hy || p.y == -hy) m_velocity.y = 0;
    content->setPosition(p);
}

} // namespace QeltEngine
