#pragma once
#include "scene/SpriteEntity.h"
#include "scene/WatchedPtr.h"

namespace QeltEngine {

class Border3dEntity;

// A filled grey rectangle with a bevel, centred on its position: the plain
// panel of the built-in user interface. Engine code sets the border's flags
// and the background's colour directly.
class Rect3dEntity : public SpriteEntity {
public:
    Rect3dEntity();
    ~Rect3dEntity() override;

    void setSize(const Vector2f& size) override;
    using SpriteEntity::setSize;
    const Vector2f& getRectSize() const { return m_rectSize; }

    SpriteEntity* getBackground() const { return m_background.get(); }
    Border3dEntity* getBorder() const { return m_border.get(); }

private:
    // Children; watched because they can be destroyed apart from the panel.
    WatchedPtr<SpriteEntity> m_background;
    WatchedPtr<Border3dEntity> m_border;
    Vector2f m_rectSize{10, 10};
};

} // namespace QeltEngine
