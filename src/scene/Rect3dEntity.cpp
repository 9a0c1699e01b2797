/*
 * Builds a bevelled panel from two child entities, a border and a background sprite. Both are
 * created and attached in the constructor and held by watched pointers. setSize keeps the bounding
 * box, the background's scale and the border's size equal to the rectangle size.
 */
#include "scene/Rect3dEntity.h"

#include "scene/Border3dEntity.h"
#include "scene/EntityManager.h"

namespace QeltEngine {

Rect3dEntity::Rect3dEntity() {
    setName("Rect3dEntity");
    setBoundingBox(Rectanglef(m_rectSize.x, m_rectSize.y));

    Border3dEntity* border = new Border3dEntity();
    m_border.reset(border);
    border->setName("m_border");
    EntityManager::attach(border, this);
    border->doubled = false;
    border->raised = false;

    SpriteEntity* background = new SpriteEntity();
    m_background.reset(background);
    background->setName("Rect3dEntity Background");
    EntityManager::attach(background, this);
    // The background is a 1 by 1 sprite scaled to the rectangle, so a size change needs only a new
    // scale. Order -1 puts it below the border, and it takes no input.
    background->SpriteEntity::setSize(Vector2f(1, 1));
    background->setColor(Colorf(0.5f, 0.5f, 0.5f, 1));
    background->setScale(m_rectSize);
    background->setOrder(-1);
    background->setRespondable(false);
}

Rect3dEntity::~Rect3dEntity() = default;

void Rect3dEntity::setSize(const Vector2f& size) {
    m_rectSize = size;
    setBoundingBox(Rectanglef(size.x, size.y));
    if (SpriteEntity* background = m_background.get()) {
        background->setWorldMatrixDirty(true);
        background->setScale(size);
    }
    if (Border3dEntity* border = m_border.get()) border->size = size;
}

} // namespace QeltEngine
