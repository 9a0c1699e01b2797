// The 3D path's share of the renderer. The 3D meshes, camera and lights come
// with the 3D scenes; until then a 3D object draws nothing and no light is
// ever registered.
#include "render/opengl/RenderSystemOGL.h"

#include <GL/glew.h>

namespace QeltEngine {

void RenderSystemOGL::render3D(RenderedObject3D*) {}

void RenderSystemOGL::applyLights() {}

void RenderSystemOGL::updateLights() {}

void RenderSystemOGL::enableCullingBackFace(bool enable) {
    if (!m_glReady) return;
    if (enable) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

} // namespace QeltEngine
