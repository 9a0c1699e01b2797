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

bool Light::enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                                   ChildTransform& child) {
    return enterRigidScreenTransform(parentWorld, parentScrOpacity, parentChanged, child);
}

void Light::updateMatrix(const Matrix44* parentMatrix) {
    if (!m_matrixDirty) return;
    composeRigidMatrix(parentMatrix);
    m_matrixDirty = false;
}

} // namespace QeltEngine
