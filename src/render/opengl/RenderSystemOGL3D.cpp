// The 3D path of the renderer: lit, textured meshes through the current
// camera with the fixed pipeline, lights 0 to 7, back-face culling. 2D and 3D
// draws interleave in tree order; the state is switched on the first draw of
// the other kind (the 2D side switches back in renderBatch).
#include "render/opengl/RenderSystemOGL.h"

#include "foundation/Log.h"
#include "render/Shader.h"
#include "resources/Texture.h"

#include <GL/glew.h>

#include <cstddef>

namespace QeltEngine {

namespace {

constexpr GLsizei kVertexStride = static_cast<GLsizei>(sizeof(MeshVertex));

const char* at(const MeshVertex* vertices, std::size_t offset) {
    return reinterpret_cast<const char*>(vertices) + offset;
}

} // namespace

void RenderSystemOGL::render3D(const Mesh3DDraw& mesh) {
    if (!m_glReady) return;
    // Every 3D draw changes state the merged 2D draws were recorded under.
    flushBatch();
    RenderCamera* camera = m_currentCamera;
    if (!camera) return;

    if (m_depthClearPending && !m_renderTargetActive) {
        // The frame's deferred depth clear, over the whole window as at the
        // start of the frame (a clip rectangle limits glClear too).
        const bool clipped = !m_scissorStack.empty();
        if (clipped) glDisable(GL_SCISSOR_TEST);
        glClear(GL_DEPTH_BUFFER_BIT);
        if (clipped) glEnable(GL_SCISSOR_TEST);
        m_depthClearPending = false;
    }
    if (!m_mode3D) {
        m_lightingEnabled = false;
        if (!m_lights.empty()) {
            glEnable(GL_LIGHTING);
            m_lightingEnabled = true;
        }
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_RESCALE_NORMAL);
        glEnable(GL_COLOR_MATERIAL);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(camera->getProjMatrix().m);
        checkGLError("render3D:glLoadMatrixf");
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        m_mode3D = true;
    }
    if (!m_clientArraysEnabled) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        m_clientArraysEnabled = true;
    }

    setGLColor(mesh.color);
    // Row vectors: the world transform applies first, then the view.
    Matrix44 modelView = mesh.world;
    modelView *= camera->getViewMatrix();
    glLoadMatrixf(modelView.m);

    for (const MeshPartDraw& part : mesh.parts) {
        if (part.texture && !part.texture->isReady()) continue;
        if (!part.vertices || part.vertexCount == 0) continue;
        const MeshVertex* v = part.vertices;
        if (part.shader) {
            Shader* shader = part.shader;
            if (part.texture) shader->setTexture("g_texture", part.texture);
            if (m_currentShader != shader) {
                glUseProgram(shader->getProgram());
                m_currentShader = shader;
            }
            setShaderConsts(shader, modelView, camera->getProjMatrix());
            if (shader->getColorLocation() >= 0)
                glUniform4f(shader->getColorLocation(), mesh.color.r, mesh.color.g, mesh.color.b,
                            mesh.color.a);
        } else {
            leaveShaderArrays();
            if (m_currentShader) {
                glUseProgram(0);
                m_currentShader = nullptr;
            }
            bindTexture(part.texture ? part.texture->getTextureHandle() : 0);
        }
        // Programs on the compatibility profile read the same arrays.
        glVertexPointer(3, GL_FLOAT, kVertexStride, at(v, offsetof(MeshVertex, position)));
        glTexCoordPointer(2, GL_FLOAT, kVertexStride, at(v, offsetof(MeshVertex, u)));
        if (m_lightingEnabled) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, kVertexStride, at(v, offsetof(MeshVertex, normal)));
        }
        if (part.indices && part.indexCount > 0) {
            glDrawRangeElements(GL_TRIANGLES, 0, part.vertexCount - 1, static_cast<GLsizei>(part.indexCount),
                                GL_UNSIGNED_SHORT, part.indices);
            ++m_drawCalls;
        } else {
            Log::writeError("render3d Indices not found");
        }
        if (m_lightingEnabled) glDisableClientState(GL_NORMAL_ARRAY);
        checkGLError("render3D:glDrawElements");
    }
}

void RenderSystemOGL::applyLights() {
    if (!m_glReady) return;
    flushBatch();
    for (std::size_t i = 0; i < m_lights.size(); ++i) {
        const GLenum id = static_cast<GLenum>(GL_LIGHT0 + i);
        const RenderLight* light = m_lights[i];
        glEnable(id);
        glLightfv(id, GL_DIFFUSE, &light->getDiffuseColor().r);
        glLightfv(id, GL_SPECULAR, &light->getSpecularColor().r);
        glLightfv(id, GL_AMBIENT, &light->getAmbientColor().r);
    }
    // A removed light's number would otherwise stay lit with its old
    // colours, and the survivors would count twice.
    for (std::size_t i = m_lights.size(); i < m_glLightsOn; ++i) glDisable(static_cast<GLenum>(GL_LIGHT0 + i));
    m_glLightsOn = m_lights.size();
    updateLights();
}

void RenderSystemOGL::updateLights() {
    if (!m_glReady) return;
    flushBatch();
    if (m_lights.empty()) return;
    glMatrixMode(GL_MODELVIEW);
    for (std::size_t i = 0; i < m_lights.size(); ++i) {
        const RenderLight* light = m_lights[i];
        const Vector3 p = light->getLightPosition();
        const GLfloat position[4] = {p.x, p.y, p.z, light->getRenderLightType() == 0 ? 1.0f : 0.0f};
        glLoadIdentity();
        if (m_currentCamera) {
            Matrix44 m = light->getLightWorldMatrix();
            m *= m_currentCamera->getViewMatrix();
            glLoadMatrixf(m.m);
        }
        glLightfv(static_cast<GLenum>(GL_LIGHT0 + i), GL_POSITION, position);
    }
    // The 2D draws load their own matrices; leave the model-view clean.
    glLoadIdentity();
}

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
