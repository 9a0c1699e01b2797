#include "scene3d/Light.h"

#include "render/RenderSystem.h"
#include "scene/EntityManager.h"

namespace QeltEngine {

Light::Light() {
    setName("Light");
    if (RenderSystem* rs = getRenderSystem()) {
        m_registered = rs->addLight(this);
        // The render system refused it (the Error row is written): the light
        // leaves the scene in the next pending pass.
        if (!m_registered)
            if (EntityManager* m = EntityManager::peekInstance()) m->requestDestroy(this);
    }
}

Light::~Light() {
    if (RenderSystem* rs = getRenderSystem()) rs->removeLight(this);
}

bool Light::isOfKind(int kind) const {
    return kind == QELT_KIND_LIGHT || Entity3D::isOfKind(kind);
}

void Light::updateScreenTransform(const Matrix44* parentWorld, float parentScrOpacity,
                                  bool parentChanged) {
    const Matrix44* parentMatrix = parentMatrixFor(parentWorld);
    m_matrixDirty = m_matrixDirty || parentChanged;
    const bool changed = m_matrixDirty;
    updateMatrix(parentMatrix);
    Entity::updateScreenTransform(&m_worldMatrix, parentScrOpacity, changed);
}

void Light::updateMatrix(const Matrix44* parentMatrix) {
    if (!m_matrixDirty) return;
    m_worldMatrix = Matrix44();
    if (m_rotation.x != 0 || m_rotation.y != 0 || m_rotation.z != 0) m_worldMatrix.rotate(m_rotation);
    if (m_position.x != 0 || m_position.y != 0 || m_position.z != 0) m_worldMatrix.translate(m_position);
    if (parentMatrix) m_worldMatrix *= *parentMatrix;
    m_matrixDirty = false;
}

} // namespace QeltEngine
