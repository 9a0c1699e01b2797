// The 3D path's share of the renderer. The 3D meshes, camera and lights come
// with the 3D scenes; until then a 3D object draws nothing and no light is
// ever registered.
#include "render/opengl/RenderSystemOGL.h"

#include <GL/glew.h>

namespace QeltEngine {

// Every 3D operation changes state the merged 2D draws were recorded under.
void RenderSystemOGL::render3D(RenderedObject3D*) { flushBatch(); }

void RenderSystemOGL::applyLights() { flushBatch(); }

void RenderSystemOGL::updateLights() { flushBatch(); }

void RenderSystemOGL::enableCullingBackFace(bool enable) {
    if (!m_glReady) return;
    flushBatch();
    if (enable) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

} // namespace QeltEngine
