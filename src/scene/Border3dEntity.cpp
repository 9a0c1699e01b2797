/*
 * Draws the bevelled border in screen space. The element's size is scaled by its screen scale and
 * centred on its screen position. The top and left sides are drawn in one grey and the bottom and
 * right in the other. A doubled border adds a second ring one pixel further out.
 */
#include "scene/Border3dEntity.h"

#include "render/RenderSystem.h"

namespace QeltEngine {

Border3dEntity::Border3dEntity() { setName("Border3dEntity"); }

Border3dEntity::~Border3dEntity() = default;

void Border3dEntity::render() {
    RenderSystem* rs = getRenderSystem();
    if (!rs) return;
    const Vector2f scrScale = getScrScale();
    // For example, a size of 10 by 10 at a screen scale of 2 gives a 20 by 20 box reaching 10
    // pixels to each side of the position.
    const float w = size.x * scrScale.x, h = size.y * scrScale.y;
    const Vector2f p = getScrPosition();
    const float a = m_color.a;
    const float left = p.x - w / 2, right = p.x + w / 2, top = p.y - h / 2, bottom = p.y + h / 2;

    // A raised border has light top-left sides (1.0) and dark bottom-right sides (0.2); a sunken
    // one swaps them. Both keep the element's colour alpha.
    const float light = raised ? 1.0f : 0.2f;
    rs->setColor(Colorf(light, light, light, a));
    rs->drawLine(Vector2f(left, top), Vector2f(left, bottom));
    rs->drawLine(Vector2f(left, top), Vector2f(right, top));
    // The outer ring sits one pixel beyond each corner, so its sides meet the inner ring's
    // extended lines.
    if (doubled) {
        rs->drawLine(Vector2f(left - 1, top - 1), Vector2f(left - 1, bottom + 1));
        rs->drawLine(Vector2f(left - 1, top - 1), Vector2f(right + 1, top - 1));
    }
    const float dark = raised ? 0.2f : 1.0f;
    rs->setColor(Colorf(dark, dark, dark, a));
    rs->drawLine(Vector2f(right, bottom), Vector2f(left, bottom));
    rs->drawLine(Vector2f(right, bottom), Vector2f(right, top));
    if (doubled) {
        rs->drawLine(Vector2f(right + 1, bottom + 1), Vector2f(left - 1, bottom + 1));
        rs->drawLine(Vector2f(right + 1, bottom + 1), Vector2f(right + 1, top - 1));
    }
}

} // namespace QeltEngine
