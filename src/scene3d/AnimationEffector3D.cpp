/*
 * Maps the effector's channels onto the setters of an Entity3D. Every apply call looks up the
 * target again, so a target that is missing or not 3D is skipped on that call alone, and the
 * inherited timing goes on unchanged.
 */
#include "scene3d/AnimationEffector3D.h"

#include "scene3d/Entity3D.h"

namespace QeltEngine {

Entity3D* AnimationEffector3D::getTarget3D() const {
    Entity* e = getTargetEntity();
    // The kind test comes before the static_cast, so the cast only ever sees an Entity3D.
    return (e && e->isOfKind(QELT_KIND_ENTITY_3D)) ? static_cast<Entity3D*>(e) : nullptr;
}

void AnimationEffector3D::applyX(float v) { if (Entity3D* t = getTarget3D()) t->setX(v); }
void AnimationEffector3D::applyY(float v) { if (Entity3D* t = getTarget3D()) t->setY(v); }
// applyRotation and applyChannel12 both write the Z rotation, so whichever of them runs last sets
// it.
void AnimationEffector3D::applyRotation(float v) { if (Entity3D* t = getTarget3D()) t->setRotationZ(v); }
void AnimationEffector3D::applyOpacity(float v) { if (Entity3D* t = getTarget3D()) t->setOpacity(v); }
// Uniform scale also writes Z, so it overrides any earlier applyChannel9 on the same entity.
void AnimationEffector3D::applyScale(float v) { if (Entity3D* t = getTarget3D()) t->setScale(Vector3(v, v, v)); }
void AnimationEffector3D::applyScaleX(float v) { if (Entity3D* t = getTarget3D()) t->setScaleX(v); }
void AnimationEffector3D::applyScaleY(float v) { if (Entity3D* t = getTarget3D()) t->setScaleY(v); }
// Channels 8 to 12 set Z position, Z scale, and X, Y and Z rotation, in that order.
void AnimationEffector3D::applyChannel8(float v) { if (Entity3D* t = getTarget3D()) t->setZ(v); }
void AnimationEffector3D::applyChannel9(float v) { if (Entity3D* t = getTarget3D()) t->setScaleZ(v); }
void AnimationEffector3D::applyChannel10(float v) { if (Entity3D* t = getTarget3D()) t->setRotationX(v); }
void AnimationEffector3D::applyChannel11(float v) { if (Entity3D* t = getTarget3D()) t->setRotationY(v); }
void AnimationEffector3D::applyChannel12(float v) { if (Entity3D* t = getTarget3D()) t->setRotationZ(v); }

} // namespace QeltEngine
