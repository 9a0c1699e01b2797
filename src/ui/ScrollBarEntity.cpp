#include "ui/ScrollBarEntity.h"

#include "foundation/PassErrors.h"
#include "render/RenderSystem.h"
#include "scene/Border3dEntity.h"
#include "scene/EntityManager.h"
#include "scene/Rect3dEntity.h"
#include "scene/SpriteEntity.h"

#include <cmath>

namespace QeltEngine {

namespace {
SpriteEntity* lockedPiece(Entity* parent, const char* name) {
    SpriteEntity* piece = new SpriteEntity();
    piece->setName(name);
    EntityManager::attach(piece, parent);
    piece->setLocked(true);
    return piece;
}
} // namespace

ScrollBarEntity::ScrollBarEntity(int length) : m_length(length) {
    setName("ScrollBarEntity");
    setShouldHoldFocus(true);

    Rect3dEntity* track = new Rect3dEntity();
    track->setName("m_rect");
    EntityManager::attach(track, this);
    track->setOrder(0);
    track->setSize(Vector2f(10, static_cast<float>(length)));
    if (SpriteEntity* background = track->getBackground()) background->setColor(Colorf(0.85f, 0.85f, 0.85f, 1));
    if (Border3dEntity* border = track->getBorder()) {
        border->doubled = true;
        border->raised = false;
    }
    track->setRespondable(false);
    m_track.reset(track);

    SpriteEntity* thumb = lockedPiece(this, "");
    thumb->setOrder(1.0f);
    thumb->setPosition(Vector2f(1, 0));
    m_thumb.reset(thumb);

    SpriteEntity* center = lockedPiece(thumb, "m_cursor_center");
    center->setColor(Colorf(0.5f, 0.5f, 0.5f, 1));
    center->setSize(6, m_thumbLength);
    m_thumbCenter.reset(center);
    m_thumbTop.reset(lockedPiece(thumb, "m_cursor_up"));
    m_thumbBottom.reset(lockedPiece(thumb, ""));

    setBarSize(10, static_cast<float>(length));
    setBoundingBox(Rectanglef(10.0f, static_cast<float>(length)));

    onFocusIn.connect([this](InputResponder*, ScreenFocusInfo*) { setThumbColor(0.4f); });
    onFocusOut.connect([this](InputResponder*, ScreenFocusInfo*) { setThumbColor(0.5f); });
    onClickBegin.connect([this](InputResponder*, ScreenFocusInfo*) { onPointer(true); });
    onSlide.connect([this](InputResponder*, ScreenFocusInfo*) { onPointer(false); });
}

ScrollBarEntity::~ScrollBarEntity() {
    onValueChange.removeAll();
}

void ScrollBarEntity::setThumbColor(float grey) {
    const Colorf color(grey, grey, grey, 1);
    for (SpriteEntity* piece : {m_thumbCenter.get(), m_thumbTop.get(), m_thumbBottom.get()})
        if (piece) piece->setColor(color);
}

void ScrollBarEntity::setBarSize(float width, float height) {
    m_barRect = Rectanglef(width, height);
    m_hasBar = true;
    setValue(m_value);
}

void ScrollBarEntity::setHorizontal() {
    setRotationDeg(-90);
    setWorldMatrixDirty(true);
    setChanged(true);
    if (Rect3dEntity* track = m_track.get()) {
        track->setSize(Vector2f(static_cast<float>(m_length), 10));
        track->setRotationDeg(90);
    }
}

void ScrollBarEntity::setContentSize(float content, float visible) {
    m_contentSize = content;
    m_visibleSize = visible;
    SpriteEntity* thumb = m_thumb.get();
    const double r = static_cast<double>(visible) / static_cast<double>(content);
    // No content (or sizes that are not numbers) counts as everything
    // visible: the visible share cannot be computed, and a thumb sized from
    // it would be meaningless.
    if (!(content > 0) || std::isnan(r) || r > static_cast<double>(0.999f) || r < 0) {
        if (thumb) {
            thumb->hide();
            thumb->setRespondable(false);
        }
        m_hasBar = false;
        setValue(0);
        return;
    }
    if (thumb) {
        thumb->show();
        thumb->setRespondable(true);
    }
    m_hasBar = true;
    m_thumbLength = static_cast<int>(m_length * r);

    SpriteEntity* center = m_thumbCenter.get();
    SpriteEntity* top = m_thumbTop.get();
    SpriteEntity* bottom = m_thumbBottom.get();
    const float cap = top ? top->getBoundingBox().getHeight() : 0.0f;
    const int centerWidth = center ? static_cast<int>(center->getWidth()) : 0;
    if (2 * cap < m_thumbLength) {
        const int half = m_thumbLength / 2;
        if (center) center->setSize(centerWidth, static_cast<int>(m_thumbLength - 2 * cap));
        if (top) top->setY(-half + cap / 2);
        if (bottom) bottom->setY(half - cap / 2);
    } else {
        // The caps alone are longer than the share: the thumb is the caps.
        if (center) center->setSize(centerWidth, 1);
        if (top) top->setY(-cap / 2);
        if (bottom) bottom->setY(cap / 2);
        m_thumbLength = static_cast<int>(cap + m_thumbLength);
    }
    setValue(m_value);
}

void ScrollBarEntity::setValue(float ratio) {
    // A ratio that is not a number (a division by a zero span somewhere
    // upstream) never reaches the value or the thumb.
    if (std::isnan(ratio)) ratio = m_value;
    if (ratio > 1) ratio = 1;
    if (ratio < 0) ratio = 0;
    if (contentFits()) ratio = 0;
    // The thumb shows the value also when a listener fails.
    PassErrors errors;
    if (ratio != m_value) {
        m_value = ratio;
        errors.run([this] { onValueChange.notify(static_cast<Entity*>(this), m_value); });
    }
    placeThumb();
    errors.rethrow();
}

void ScrollBarEntity::placeThumb() {
    SpriteEntity* thumb = m_thumb.get();
    if (!thumb) return;
    const float top = m_barRect.getLeftTop().y;
    const float track = m_barRect.getLeftBottom().y - top;
    const int half = m_thumbLength / 2;
    // An empty bar rect leaves the thumb at its top.
    const float along = track != 0 ? ((track - m_thumbLength) * m_value / track) * track : 0.0f;
    thumb->setY(top + half + along);
    thumb->setChanged(true);
    thumb->setWorldMatrixDirty(true);
}

void ScrollBarEntity::onPointer(bool click) {
    if (getFocusCount() != 1 || !holdsFocus() || !isGlobalRespondable()) return;
    const Vector2f& hit = getLocalHitPosition();
    if (click) {
        // A press on the thumb keeps the thumb where it is under the
        // pointer; a press beside it makes its centre jump to the pointer.
        const SpriteEntity* thumb = m_thumb.get();
        const float y = thumb ? thumb->getY() : 0.0f;
        const float half = static_cast<float>(m_thumbLength / 2);
        m_grabOffset = (y - half < hit.y && hit.y < y + half) ? y - hit.y : 0.0f;
    }
    const float top = m_barRect.getLeftTop().y;
    const float track = m_barRect.getLeftBottom().y - top;
    const float travel = track - m_thumbLength;
    // A thumb that fills the bar has nowhere to travel.
    if (!(travel > 0)) return;
    setValue((track * (hit.y + m_grabOffset) / travel - top) / track);
}

void ScrollBarEntity::onScroll(float delta) {
    // While the content fits the value stays 0; no division by a zero span.
    if (contentFits()) return;
    setValue(m_value - delta * 10 / (m_contentSize - m_visibleSize));
}

bool ScrollBarEntity::enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) {
    answer = nullptr;
    if (!m_hasBar) return false;
    // Stored also on a miss: a drag beyond the bar keeps following the pointer.
    setLocalHitPosition(point);
    if (query.skip == this || !m_barRect.isInside(point)) return false;
    answer = this;
    return false;
}

void ScrollBarEntity::drawDebugBorder() {
    if (m_hasBar) {
        if (RenderSystem* rs = getRenderSystem()) {
            const Rectanglef& r = m_barRect;
            Vector2f corners[4] = {r.getLeftTop(), r.getLeftBottom(), r.getRightBottom(), r.getRightTop()};
            rs->drawQuad(m_worldMatrix, corners, Colorf(1, 0, 0, 0.5f));
        }
    }
    ControlEntity::drawDebugBorder();
}

} // namespace QeltEngine
