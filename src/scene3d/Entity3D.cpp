/*
 * Keeps the world matrix of a 3D scene node in step with its position, scale, rotation and
 * opacity. Setters mark the node dirty only when a value really changes. The render pass calls
 * enterScreenTransform, or enterRigidScreenTransform for cameras and lights; it folds a parent's
 * change into the dirty flag, rebuilds the matrix through updateMatrix and hands the matrix,
 * opacity and change flag on to the children. update() replays an animation track by overwriting
 * the world matrix with whole frames.
 */
#include "scene3d/Entity3D.h"

#include "scene/EntityManager.h"
#include "scene3d/Animation.h"

namespace QeltEngine {

Entity3D::Entity3D() {
    setName("Entity3D");
    // When no manager instance exists, the entity stays unattached.
    if (EntityManager* m = EntityManager::peekInstance())
        if (Entity* gui = m->getGui()) m->attachEntity(this, gui);
}

Entity3D::~Entity3D() = default;

void Entity3D::markChanged() {
    // Goes through the virtual setMatrixDirty, so subclasses see every change mark.
    setMatrixDirty(true);
    setChanged(true);
}

void Entity3D::setVisible(bool visible) {
    markChanged();
    Entity::setVisible(visible);
}

bool Entity3D::isOfKind(int kind) const {
    return kind == QELT_KIND_ENTITY_3D || kind == QELT_KIND_ENTITY;
}

const Matrix44* Entity3D::parentMatrixFor(const Matrix44* parentWorld) const {
    const Entity* parent = getParent();
    // Under a rendered object, the parent's world matrix is dropped and the matrix is built from
    // this entity's own values alone.
    if (parent && parent->isOfKind(QELT_KIND_RENDERED_OBJECT)) return nullptr;
    return parentWorld;
}

bool Entity3D::enterRigidScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                                         ChildTransform& child) {
    const Matrix44* parentMatrix = parentMatrixFor(parentWorld);
    m_matrixDirty = m_matrixDirty || parentChanged;
    // Captured before updateMatrix clears the dirty flag, or children would never learn of the
    // change. Unlike the full path, visibility and opacity are not checked and the parent's
    // opacity passes through unchanged.
    const bool changed = m_matrixDirty;
    updateMatrix(parentMatrix);
    child.world = &m_worldMatrix;
    child.opacity = parentScrOpacity;
    child.changed = changed;
    return true;
}

void Entity3D::composeRigidMatrix(const Matrix44* parentMatrix) {
    // Order is rotation, then translation, then the parent; zero rotation or position skips its
    // step.
    m_worldMatrix = Matrix44();
    if (m_rotation.x != 0 || m_rotation.y != 0 || m_rotation.z != 0) m_worldMatrix.rotate(m_rotation);
    if (m_position.x != 0 || m_position.y != 0 || m_position.z != 0) m_worldMatrix.translate(m_position);
    if (parentMatrix) m_worldMatrix *= *parentMatrix;
}

void Entity3D::updateMatrix(const Matrix44* parentMatrix) {
    // On the very first call the matrix is not rebuilt from the fields; it is only multiplied by
    // the parent once. The dirty flag stays set, so the next call rebuilds it.
    if (m_matrixDirty && !m_firstUpdate) {
        m_worldMatrix = Matrix44();
        if (m_scale.x != 1 || m_scale.y != 1 || m_scale.z != 1) m_worldMatrix.scale(m_scale);
        // Z is offset by 180 degrees and always applied: a rotation of (0,0,0) rotates by
        // (0,0,180).
        m_worldMatrix.rotate(Vector3(m_rotation.x, m_rotation.y, m_rotation.z + 180));
        if (m_position.x != 0 || m_position.y != 0 || m_position.z != 0) m_worldMatrix.translate(m_position);
        if (parentMatrix) m_worldMatrix *= *parentMatrix;
        m_matrixDirty = false;
    }
    if (m_firstUpdate) {
        if (parentMatrix) m_worldMatrix *= *parentMatrix;
        m_firstUpdate = false;
    }
}

bool Entity3D::enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                                    ChildTransform& child) {
    const Matrix44* parentMatrix = parentMatrixFor(parentWorld);
    m_scrOpacity = m_opacity * parentScrOpacity;
    // Example: opacity 0.5 under 0.5 gives 0.25 and is drawn, while 0.1 under 0.05 gives 0.005 and
    // fails the 0.01 threshold. Returning false leaves the matrix untouched.
    if (!m_visible || !(m_scrOpacity > 0.01f)) return false;
    m_matrixDirty = m_matrixDirty || parentChanged;
    // Includes the first update, so children are told to refresh on the first pass as well.
    const bool childChanged = m_matrixDirty || m_firstUpdate;
    updateMatrix(parentMatrix);
    child.world = &m_worldMatrix;
    child.opacity = m_scrOpacity;
    child.changed = childChanged;
    return true;
}

void Entity3D::update(float dt) {
    m_trackTime += dt;
    AnimationTrack* track = m_animationTrack.get();
    if (track && m_trackTime >= m_frameDuration) {
        // At most one frame per call, with the remainder carried: dt 0.05 against 1/30 s advances
        // one frame and keeps about 0.0167.
        m_trackTime -= m_frameDuration;
        // A track without keys leaves the matrix as it is.
        if (const AnimationFrame* frame = track->nextFrame()) m_worldMatrix = frame->matrix;
    }
}

void Entity3D::setAnimationTrack(AnimationTrack* track) {
    m_animationTrack.reset(track);
    // Holds the track's owner animation by reference while replaying; a null track drops both.
    m_trackAnimation = track ? track->getOwner() : nullptr;
}

void Entity3D::setPosition(const Vector3& v) {
    // An equal value returns early, so nothing is marked dirty.
    if (v == m_position) return;
    markChanged();
    m_position = v;
}

void Entity3D::setX(float v) {
    if (v == m_position.x) return;
    markChanged();
    m_position.x = v;
}

void Entity3D::setY(float v) {
    if (v == m_position.y) return;
    markChanged();
    m_position.y = v;
}

void Entity3D::setZ(float v) {
    if (v == m_position.z) return;
    markChanged();
    m_position.z = v;
}

void Entity3D::setScale(const Vector3& v) {
    if (v == m_scale) return;
    markChanged();
    m_scale = v;
}

void Entity3D::setScaleX(float v) {
    if (v == m_scale.x) return;
    markChanged();
    m_scale.x = v;
}

void Entity3D::setScaleY(float v) {
    if (v == m_scale.y) return;
    markChanged();
    m_scale.y = v;
}

void Entity3D::setScaleZ(float v) {
    if (v == m_scale.z) return;
    markChanged();
    m_scale.z = v;
}

void Entity3D::setRotation(const Vector3& degrees) {
    if (degrees == m_rotation) return;
    markChanged();
    m_rotation = degrees;
}

void Entity3D::setRotationX(float v) {
    if (v == m_rotation.x) return;
    markChanged();
    m_rotation.x = v;
}

void Entity3D::setRotationY(float v) {
    if (v == m_rotation.y) return;
    markChanged();
    m_rotation.y = v;
}

void Entity3D::setRotationZ(float v) {
    if (v == m_rotation.z) return;
    markChanged();
    m_rotation.z = v;
}

void Entity3D::setOpacity(float v) {
    markChanged();
    // Clamped to 0..1, so 1.5 becomes 1 and -0.2 becomes 0; the change is marked even when the
    // value is the same.
    m_opacity = v < 0 ? 0 : (v > 1 ? 1 : v);
}

} // namespace QeltEngine
