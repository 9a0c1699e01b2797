#pragma once
#include "scene/AnimationEffector.h"

struct lua_State;

namespace QeltEngine {

class Entity3D;

// The key-framed animation effector for 3D entities: the same keys, timing,
// modes and notifications, with its twelve channels driving position,
// rotation (degrees), scale and opacity of an Entity3D. On any other entity
// it changes nothing.
class AnimationEffector3D : public AnimationEffector {
public:
    AnimationEffector3D() = default;

    // The 3D entity the effector drives, or null.
    Entity3D* getTarget3D() const;

    static void registerLua(lua_State* L);

protected:
    void applyX(float v) override;
    void applyY(float v) override;
    void applyRotation(float v) override;
    void applyOpacity(float v) override;
    void applyScale(float v) override;
    void applyScaleX(float v) override;
    void applyScaleY(float v) override;
    void applyChannel8(float v) override;
    void applyChannel9(float v) override;
    void applyChannel10(float v) override;
    void applyChannel11(float v) override;
    void applyChannel12(float v) override;
};

} // namespace QeltEngine
