#include "ui/SliderEntity.h"

#include "foundation/PassErrors.h"
#include "render/RenderSystem.h"
#include "resources/Texture.h"
#include "scene/SpriteEntity.h"
#include "ui/LockedChild.h"

#include <cmath>

namespace QeltEngine {

SliderEntity::SliderEntity(SpriteEntity* bar, SpriteEntity* cursor) {
    setName("SliderEntity");
    setShouldHoldFocus(true);
    // A sprite that cannot be taken over (it is being destroyed) stays as
    // it was; the slider goes without it.
    if (bar && mayTakeOver(this, bar, "createSliderEntity") && adoptLockedChild(this, bar)) {
        m_bar.reset(bar);
        if (Texture* texture = bar->getTexture()) {
            m_textureReady = texture->callWhenReady([this](Resource* resource) {
                if (m_activeRect.isSet()) return;
                Texture* t = static_cast<Texture*>(resource);
                setActiveRectSize(Vector2f(static_cast<float>(t->getOriginalWidth()),
                                           static_cast<float>(t->getOriginalHeight())));
            });
        }
    }
    if (cursor && mayTakeOver(this, cursor, "createSliderEntity") && adoptLockedChild(this, cursor)) {
        cursor->setOrder(1.0f);
        m_cursor.reset(cursor);
    }
    onClickBegin.connect([this](InputResponder*, ScreenFocusInfo*) { onPointer(); });
    onSlide.connect([this](InputResponder*, ScreenFocusInfo*) { onPointer(); });
}

SliderEntity::~SliderEntity() {
    m_textureReady.remove();
    onValueChange.removeAll();
}

void SliderEntity::setRange(float min, float max) {
    m_digital = false;
    m_min = min;
    m_max = max;
}

void SliderEntity::setDigitalRange(int min, int max) {
    m_digital = true;
    m_min = static_cast<float>(min);
    m_max = static_cast<float>(max);
}

float SliderEntity::valueAtX(float x) const {
    const float left = m_activeRect.get().getLeftTop().x;
    const float width = m_activeRect.get().getRightTop().x - left;
    // An empty rect maps every point to the minimum rather than dividing by zero.
    if (!(width > 0)) return m_min;
    return m_min + (m_max - m_min) * (x - left) / width;
}

float SliderEntity::cursorXOf(float value) const {
    const float left = m_activeRect.get().getLeftTop().x;
    const float span = m_max - m_min;
    // An empty range keeps the cursor at the left edge (no NaN position).
    if (!(span != 0) || !std::isfinite(span)) return left;
    return left + (value - m_min) / span * (m_activeRect.get().getRightTop().x - left);
}

void SliderEntity::onPointer() {
    if (getFocusCount() != 1 || !holdsFocus() || !isGlobalRespondable()) return;
    setValue(valueAtX(getLocalHitPosition().x));
}

void SliderEntity::setValue(float value) {
    // Listeners hear of a change before it is stored. Inside them the value
    // to compare with is the one being notified, not the stored one: a
    // listener that snaps the value, or a second slider kept in step, would
    // otherwise report the same change again without end.
    const float current = m_change.isNotifying() ? m_change.latest() : m_value;
    // A NaN from a script stays out of the value and the cursor.
    if (std::isnan(value)) value = current;
    if (value > m_max) value = m_max;
    if (value < m_min) value = m_min;
    // Whole steps are cut toward zero before the comparison: a pointer held
    // between two steps reports nothing while the step stays.
    if (m_digital) value = std::trunc(value);
    // The value stays, and the cursor shows it, also when a listener fails:
    // those before it have heard it.
    PassErrors errors;
    if (value != current && !m_change.isBeingNotified(value)) {
        // A listener that stores a newer value has told every listener of
        // it: the ones after it do not hear this value any more.
        m_value = m_change.run(value, [&](const bool& superseded) {
            errors.run([&] { onValueChange.notifyUntil(superseded, static_cast<Entity*>(this), value); });
        });
    }
    if (SpriteEntity* cursor = m_cursor.get()) {
        cursor->setX(cursorXOf(m_value));
        cursor->setChanged(true);
        cursor->setWorldMatrixDirty(true);
    }
    errors.rethrow();
}

void SliderEntity::setActiveRectSize(const Vector2f& size) {
    m_activeRect.setSize(size);
    const float cursorWidth = m_cursor.get() ? m_cursor.get()->getWidth() : 0.0f;
    m_visualRect = Rectanglef(size.x + cursorWidth, size.y);
    setValue(m_value);
}

void SliderEntity::setVisualRectSize(float width, float height) { m_visualRect = Rectanglef(width, height); }

bool SliderEntity::enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) {
    answer = nullptr;
    if (!m_activeRect.isSet()) return false;
    // Stored also on a miss: a drag outside the slider keeps following the pointer.
    setLocalHitPosition(point);
    if (query.skip == this || !m_visualRect.isInside(point)) return false;
    answer = this;
    return false;
}

void SliderEntity::drawDebugBorder() {
    m_activeRect.drawBorder(m_worldMatrix);
    ControlEntity::drawDebugBorder();
}

} // namespace QeltEngine
