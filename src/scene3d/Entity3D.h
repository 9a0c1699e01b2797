#pragma once
#include "foundation/Matrix44.h"
#include "foundation/RefCounted.h"
#include "foundation/Vector3.h"
#include "scene/Entity.h"
#include "scene/WatchedPtr.h"

struct lua_State;

namespace QeltEngine {

class Animation;
class AnimationTrack;

// The node of the 3D layer inside the scene tree: position, scale, rotation
// (degrees) and opacity turned into a world matrix in the render pass. A
// plain Entity3D draws nothing and serves as a group; it can replay an
// animation track as whole world matrices at 30 frames per second.
// New 3D entities are attached to the "gui" entity.
class Entity3D : public Entity {
public:
    Entity3D();
    ~Entity3D() override;

    void onParentChanged() override { m_matrixDirty = true; }
    void setVisible(bool visible) override;
    bool isVisible() const override { return m_visible; }
    bool enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                              ChildTransform& child) override;
    bool isOfKind(int kind) const override;
    void update(float dt) override;
    void setChanged(bool changed) override { m_changed = changed; }
    bool isChanged() const override { return m_matrixDirty; }

    virtual void updateMatrix(const Matrix44* parentMatrix);
    virtual void setAnimationTrack(AnimationTrack* track);
    virtual void setMatrixDirty(bool dirty) { m_matrixDirty = dirty; }

    void setPosition(const Vector3& v);
    void setX(float v);
    void setY(float v);
    void setZ(float v);
    void setScale(const Vector3& v);
    void setScaleX(float v);
    void setScaleY(float v);
    void setScaleZ(float v);
    void setRotation(const Vector3& degrees);
    void setRotationX(float v);
    void setRotationY(float v);
    void setRotationZ(float v);
    void setOpacity(float v);

    Vector3 getPosition() const { return m_position; }
    Vector3 getScale() const { return m_scale; }
    Vector3 getRotation() const { return m_rotation; }
    float getOpacity() const { return m_opacity; }
    float getScrOpacity() const { return m_scrOpacity; }
    const Matrix44& getWorldMatrix() const { return m_worldMatrix; }
    bool isMatrixDirty() const { return m_matrixDirty; }
    bool getChangedFlag() const { return m_changed; }
    AnimationTrack* getAnimationTrack() const { return m_animationTrack.get(); }

    static void registerLua(lua_State* L);

protected:
    // The parent matrix a plain 3D entity (and a camera or light) uses: none
    // under a 2D drawable.
    const Matrix44* parentMatrixFor(const Matrix44* parentWorld) const;
    void markChanged();
    // Cameras and lights: their matrix follows the parent whether or not they
    // are visible, and holds rotation then translation (no scale).
    bool enterRigidScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                                   ChildTransform& child);
    void composeRigidMatrix(const Matrix44* parentMatrix);

    Vector3 m_position;
    Vector3 m_scale{1, 1, 1};
    Vector3 m_rotation;
    float m_opacity = 1;
    float m_scrOpacity = 1;
    bool m_firstUpdate = true;
    Matrix44 m_worldMatrix;
    bool m_changed = false;
    bool m_matrixDirty = true;
    // Not owned; its animation is kept alive while the entity replays it
    // (a script may drop its own reference), and forgotten should it go
    // all the same.
    WatchedPtr<AnimationTrack> m_animationTrack;
    RefPtr<Animation> m_trackAnimation;
    float m_trackTime = 0;
    float m_frameDuration = 1.0f / 30.0f;
};

} // namespace QeltEngine
