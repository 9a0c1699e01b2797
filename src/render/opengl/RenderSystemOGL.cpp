// Start-up, the frame, the 2D projection, texture objects, GL error reports
// and the frame counter.
#include "render/opengl/RenderSystemOGL.h"

#include "platform/window/WindowView.h"
#include "foundation/HostSettings.h"
#include "foundation/Log.h"
#include "render/Shader.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <malloc.h>

namespace QeltEngine {

namespace {

struct GLFormat {
    GLenum format = 0;
    GLenum type = 0;
};

GLFormat glFormat(int code) {
    switch (code) {
    case 0: return {GL_RGBA, GL_UNSIGNED_BYTE};
    // No RGB texture is made by the engine itself; uploading one as RGB
    // keeps the bytes' meaning (3 a pixel, unpack alignment 1).
    case 1: return {GL_RGB, GL_UNSIGNED_BYTE};
    case 2: return {GL_ALPHA, GL_UNSIGNED_BYTE};
    case 3: return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
    default: return {0, 0};
    }
}

bool hasExtension(const char* name) {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(extensions, name) != nullptr;
}

} // namespace

RenderSystemOGL::RenderSystemOGL() {
    if (HostSettings* host = HostSettings::get()) {
        m_useShaders = host->useShaders();
        m_checkGLErrors = host->checkGLErrors();
    }
    Log::writeInfo("Constructed RenderSystemOGL");
}

RenderSystem* RenderSystemOGL::create() {
    RenderSystemOGL* renderSystem = new RenderSystemOGL();
    renderSystem->init();
    return renderSystem;
}

RenderSystemOGL::~RenderSystemOGL() {
    m_countFrameConnection.remove();
    deleteFrameBuffer();
}

void RenderSystemOGL::checkGLError(const char* tag) {
    if (!m_checkGLErrors) return;
    GLenum code = glGetError();
    switch (code) {
    case GL_NO_ERROR: return;
    case GL_INVALID_ENUM: Log::writeError("%s glError GL_INVALID_ENUM", tag); return;
    case GL_INVALID_VALUE: Log::writeError("%s glError GL_INVALID_VALUE", tag); return;
    case GL_INVALID_OPERATION: Log::writeError("%s glError GL_INVALID_OPERATION", tag); return;
    case GL_STACK_OVERFLOW: Log::writeError("%s glError GL_STACK_OVERFLOW", tag); return;
    case GL_STACK_UNDERFLOW: Log::writeError("%s glError GL_STACK_UNDERFLOW", tag); return;
    case GL_OUT_OF_MEMORY: Log::writeError("%s glError GL_OUT_OF_MEMORY", tag); return;
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        Log::writeError("%s glError GL_INVALID_FRAMEBUFFER_OPERATION", tag);
        return;
    default:
        // The code is a number, not an address: printed as one.
        Log::writeError("%s glError 0x%04X", tag, static_cast<unsigned>(code));
        return;
    }
}

void RenderSystemOGL::init() {
    const GLenum glewStatus = glewInit();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version) {
        // No current context: every GL call would go nowhere (or through
        // unresolved entry points). Stay an inert renderer.
        Log::writeError("RenderSystemOGL::init: no OpenGL context (%s)",
                        reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));
        setFrameBufferSupported(false);
        return;
    }
    m_glReady = true;
    Log::writeInfo(" OGL version init %s", version);

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    m_maxTextureSize = static_cast<uint32_t>(maxSize);
    Log::writeInfo(" GL_MAX_TEXTURE_SIZE %i", maxSize);

    if (!hasExtension("GL_ARB_texture_non_power_of_two")) {
        setTextureNonPowerOfTwoSupport(false);
        Log::writeError("Running without 'GL_ARB_texture_non_power_of_two' support!");
    }

    // Software GL drivers allocate and free large vertex buffers with every
    // draw. With the C library's default trim threshold the freed top of the
    // heap goes back to the system each frame and every draw page-faults it
    // in again, which costs more than the drawing. Keep it for reuse.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);

    // Rows of every upload are tightly packed; set before the first texture,
    // so an alpha-only image of odd width is never read with 4-byte rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    setViewport();
}

void RenderSystemOGL::countFramesOn(Notification<void(float)>& gameUpdate) {
    m_countFrameConnection.remove();
    m_countFrameConnection = gameUpdate.connect([this](float dt) { countFrame(dt); });
}

RenderSystemOGL::WorldRect RenderSystemOGL::worldRect() const {
    WorldRect r;
    WindowView* window = WindowView::getInstance();
    if (!window) return r;
    const Vector2f origin = window->getExtendedWorldOrigin();
    const Vector2f size = window->getWorldSize();
    r.left = origin.x;
    r.top = origin.y;
    r.right = origin.x + size.x;
    r.bottom = origin.y + size.y;
    return r;
}

Matrix44& RenderSystemOGL::makeOrthoMatrix(Matrix44& out, float left, float right, float bottom,
                                           float top, float zNear, float zFar) {
    for (float& v : out.m) v = 0;
    out.m[0] = 2 / (right - left);
    out.m[5] = 2 / (top - bottom);
    out.m[10] = -2 / (zFar - zNear);
    out.m[12] = -(right + left) / (right - left);
    out.m[13] = -(top + bottom) / (top - bottom);
    out.m[14] = -(zFar + zNear) / (zFar - zNear);
    out.m[15] = 1;
    return out;
}

void RenderSystemOGL::loadWorldProjection() {
    const WorldRect w = worldRect();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(w.left, w.right, w.bottom, w.top, -6, 100);
    makeOrthoMatrix(m_projectionMatrix, w.left, w.right, w.bottom, w.top, -6, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void RenderSystemOGL::setViewport() {
    if (!m_glReady) return;
    flushBatch();
    WindowView* window = WindowView::getInstance();
    const Rectanglef screen = window ? window->getScreenRect() : Rectanglef();
    const float x = screen.getLeftTop().x, y = screen.getLeftTop().y;
    const float width = screen.getWidth(), height = screen.getHeight();
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    Log::writeInfo(" Set Viewport (%f, %f, %f, %f)", x, y, width, height);

    // Whatever 3D state the context holds (a renderer before this one may
    // have left it in the middle of 3D drawing) is switched off.
    m_mode3D = true;
    m_lightingEnabled = true;
    leave3DMode();
    if (m_currentCamera) m_currentCamera->onWorldSizeChanged();

    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glClearColor(m_clearColor.r, m_clearColor.g, m_clearColor.b, m_clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A recreated context starts with the default unpack alignment again.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // The state above was set behind the caches' back (and a new context
    // has reset the rest): nothing cached may be trusted any more.
    resetStateCache();
    m_texturingEnabled = true;
    m_texturingKnown = true;

    // After the window recreated its context the old object is gone with it:
    // make a new one rather than keep using a dead name.
    if (m_frameBuffer != 0 && glIsFramebuffer && !glIsFramebuffer(m_frameBuffer)) m_frameBuffer = 0;
    generateFrameBuffer();
}

void RenderSystemOGL::resetStateCache() {
    flushBatch();
    m_lastParametersTexture = 0;
    m_blendKey = kNoBlendKey;
    m_texturingKnown = false;
    m_glColorKnown = false;
    m_clientArraysEnabled = false;
    if (!m_glReady) {
        m_currentShader = nullptr;
        return;
    }
    // Put the program state where the cache says it is: none, and no generic
    // arrays left on for the fixed pipeline to trip over.
    if (glUseProgram) glUseProgram(0);
    m_currentShader = nullptr;
    if (glDisableVertexAttribArray) {
        for (int32_t& location : m_enabledAttribs) {
            if (location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(location));
            location = -1;
        }
    }
}

void RenderSystemOGL::beginFrame() {
    if (m_inFrame) return;
    flushBatch();
    // Only 3D draws test depth: the depth buffer is cleared before the
    // frame's first one, and a frame of 2D alone never pays for it.
    glClear(GL_COLOR_BUFFER_BIT);
    m_depthClearPending = true;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    m_clientArraysEnabled = true;
    applyLights();
    m_inFrame = true;
}

void RenderSystemOGL::endFrame() {
    flushBatch();
    m_inFrame = false;
}

void RenderSystemOGL::present() {
    flushBatch();
    glFlush();
    if (WindowView* window = WindowView::getInstance()) window->swapBuffers();
}

void RenderSystemOGL::setClearColor(const Colorf& color) {
    m_clearColor = color;
    if (m_glReady) glClearColor(color.r, color.g, color.b, color.a);
}

void RenderSystemOGL::createTextureHandle(uint32_t& handle, uint32_t width, uint32_t height,
                                          const uint8_t* pixels, int format) {
    flushBatch();
    checkGLError("createTextureHandle first");
    GLuint name = 0;
    glGenTextures(1, &name);
    handle = name;
    if (m_lastParametersTexture == name) m_lastParametersTexture = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLFormat f = glFormat(format);
    if (m_mipmapsEnabled) {
        GLfloat maxAnisotropy = 0;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAnisotropy);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        gluBuild2DMipmaps(GL_TEXTURE_2D, static_cast<GLint>(f.format), static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height), f.format, f.type, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.format), static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, f.format, f.type, pixels);
    }
    checkGLError("createTextureHandle");
}

void RenderSystemOGL::deleteTextureHandle(uint32_t handle) {
    flushBatch();
    // The name may come back for another texture, with its own parameters.
    if (m_lastParametersTexture == handle) m_lastParametersTexture = 0;
    GLuint name = handle;
    glDeleteTextures(1, &name);
}

TextureSize RenderSystemOGL::getTextureSize(const TextureSize& size) {
    if (isTextureNonPowerOfTwoSupport()) return size;
    return TextureSize{nextPowerOfTwo(size.width), nextPowerOfTwo(size.height)};
}

void RenderSystemOGL::setTextureData(uint32_t handle, uint32_t x, uint32_t y, uint32_t width,
                                     uint32_t height, const uint8_t* pixels, int format) {
    flushBatch();
    glBindTexture(GL_TEXTURE_2D, handle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLFormat f = glFormat(format);
    if (x == 0 && y == 0)
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.format), static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, f.format, f.type, pixels);
    else
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), f.format, f.type,
                        pixels);
    checkGLError("setTextureData");
}

void RenderSystemOGL::countFrame(float frameTime) {
    m_fpsElapsed += frameTime;
    m_fpsFrames += 1;
    if (m_fpsElapsed >= 1.0f) {
        m_fps = m_fpsFrames;
        m_fpsElapsed = 0;
        m_fpsFrames = 0;
    }
}

} // namespace QeltEngine
