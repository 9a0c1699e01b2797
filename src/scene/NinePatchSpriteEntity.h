#pragma once
#include "scene/SpriteEntity.h"

#include <string>

struct lua_State;

namespace QeltEngine {

// A sprite cut into a 3 x 3 grid by four inset lines: resized, its corners
// keep their size, the edges stretch one way and the centre both ways. The
// grid starts at the local origin (the position is the top-left corner).
class NinePatchSpriteEntity : public SpriteEntity {
public:
    explicit NinePatchSpriteEntity(const std::string& path);

    InputResponder* leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                       InputResponder* childHit) override;
    // The plain drawable's update and render: no frames, no smoothing.
    void update(float dt) override { (void)dt; }
    void render() override { renderThroughSystem(); }
    void setSize(const Vector2f& size) override;
    using SpriteEntity::setSize;

    void setInsets(float left, float top, float right, float bottom);
    const Vector2f& getSourceSize() const { return m_sourceSize; }

    static void registerLua(lua_State* L);

private:
    void rebuildPatches();

    Vector2f m_sourceSize;
    float m_insetTop = 0;
    float m_insetLeft = 0;
    float m_insetBottom = 0;
    float m_insetRight = 0;
};

} // namespace QeltEngine
