/*
 * Draws the set rectangle as one quad, corners in left-top, left-bottom, right-bottom, right-top
 * order; nothing is drawn when unset or without a render system.
 */
#include "ui/ActiveRect.h"

#include "render/RenderSystem.h"

namespace QeltEngine {

void ActiveRect::drawBorder(const Matrix44& world) const {
    if (!m_isSet) return;
    if (RenderSystem* rs = getRenderSystem()) {
        Vector2f corners[4] = {m_rect.getLeftTop(), m_rect.getLeftBottom(), m_rect.getRightBottom(),
                               m_rect.getRightTop()};
        rs->drawQuad(world, corners, Colorf(1, 0, 0, 0.5f));
    }
}

} // namespace QeltEngine
