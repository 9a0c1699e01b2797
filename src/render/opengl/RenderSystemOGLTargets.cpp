// Render targets (drawing into a texture through the one frame buffer
// object) and reading pixels back from textures and from the window.
#include "render/opengl/RenderSystemOGL.h"

#include "platform/window/WindowView.h"
#include "foundation/Log.h"
#include "render/Surface.h"
#include "resources/ImageCodecs.h"
#include "resources/Texture.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace QeltEngine {

// The one frame buffer object is made once; later calls return true straight away. A missing
// extension name or entry point marks frame buffers as unsupported, which sends readPixelsFromVRAM
// down its glGetTexImage path.
bool RenderSystemOGL::generateFrameBuffer() {
    if (m_frameBuffer != 0) return true;
    flushBatch();
    const char* extensions = m_glReady ? reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)) : nullptr;
    checkGLError("generateFrameBuffer first");
    if (!extensions || !std::strstr(extensions, "GL_EXT_framebuffer_object") || !glGenFramebuffers) {
        setFrameBufferSupported(false);
        Log::writeError(" FBO dont Support!! %s", extensions ? extensions : "");
        return false;
    }
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    // Bound once, so the name is a frame buffer object from now on and a
    // new context can be told from this one (see setViewport).
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    // At this point m_frameBuffer is still 0, so this binds the default frame buffer either way.
    glBindFramebuffer(GL_FRAMEBUFFER, m_renderTargetActive ? m_frameBuffer : 0);
    m_frameBuffer = name;
    checkGLError("generateFrameBuffer");
    if (m_frameBuffer != 0) Log::writeError("generate Frame Buffer = %d", static_cast<int>(m_frameBuffer));
    return true;
}

void RenderSystemOGL::deleteFrameBuffer() {
    if (m_frameBuffer == 0) return;
    flushBatch();
    GLuint name = m_frameBuffer;
    if (m_glReady && glDeleteFramebuffers) glDeleteFramebuffers(1, &name);
    // Reset even when GL is not ready, so the next generateFrameBuffer makes a new name.
    m_frameBuffer = 0;
}

void RenderSystemOGL::setRenderTarget(const RenderTargetArea& area) {
    flushBatch();
    Texture* texture = area.texture;
    // Does nothing without a frame buffer or a texture handle. m_renderTargetActive stays as it
    // was, and drawing keeps going to the previous destination.
    if (m_frameBuffer == 0 || !texture || !texture->hasTextureHandle()) return;
    m_renderTargetActive = true;
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getTextureHandle(), 0);

    const int width = texture->getOriginalWidth();
    const int height = texture->getOriginalHeight();
    // The viewport covers the texture's original image size rather than any padded size.
    glViewport(0, 0, width, height);

    glMatrixMode(GL_PROJECTION);
    // Integer halves, so odd sizes lose half a pixel: a width of 101 gives hw = 50.
    const float hw = static_cast<float>(width / 2);
    const float hh = static_cast<float>(height / 2);
    const Vector2f& p = area.screenPosition;
    const Vector2f& s = area.screenScale;
    const Vector2f& h = area.hotSpot;
    // The projection frames the screen rectangle the target covers, shifted by the hot spot's
    // offset from the centre. Example with a 100x100 texture at (400,300), scale 1 and hot spot
    // (50,50): left 350, right 450, bottom 250, top 350. With hot spot (0,0) the result is left
    // 400, right 500.
    const float left = p.x - s.x * hw + (hw - h.x);
    const float right = p.x + s.x * hw + (hw - h.x);
    const float bottom = p.y - s.y * hh + (hh - h.y);
    const float top = p.y + s.y * hh + (hh - h.y);
    makeOrthoMatrix(m_projectionMatrix, left, right, bottom, top, -6, 100);
    // The projection is turned by the opposite of the target's rotation.
    m_projectionMatrix.rotateZ(-area.rotationDeg);
    glLoadMatrixf(m_projectionMatrix.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // Cleared to transparent black each time a target is set, so earlier contents of the texture
    // are lost.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    checkGLError("setRenderTarget");
}

void RenderSystemOGL::leaveRenderTarget() {
    flushBatch();
    m_renderTargetActive = false;
    if (!m_glReady) return;
    if (glBindFramebuffer) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    WindowView* window = WindowView::getInstance();
    // Without a window the rectangle is default-constructed, and the viewport takes its size.
    const Rectanglef screen = window ? window->getScreenRect() : Rectanglef();
    glViewport(0, 0, static_cast<GLsizei>(screen.getWidth()), static_cast<GLsizei>(screen.getHeight()));
    glClearColor(m_clearColor.r, m_clearColor.g, m_clearColor.b, m_clearColor.a);
    // setRenderTarget overwrote m_projectionMatrix and the GL projection, so the world projection
    // is loaded again here.
    loadWorldProjection();
}

void RenderSystemOGL::readPixelsFromVRAM(uint32_t texture, int32_t x, int32_t y, int32_t width,
                                         int32_t height, uint8_t* out) {
    // out must hold width*height*4 bytes of RGBA, filled row by row.
    if (!out || width <= 0 || height <= 0) return;
    flushBatch();
    if (!m_glReady) {
        // With no GL context the caller still gets a defined result: all zero bytes.
        std::memset(out, 0, static_cast<size_t>(width) * height * 4);
        return;
    }
    // Rows are packed with no padding between them.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Attaches the texture to a temporary frame buffer and reads the region straight from it.
    if (isFrameBufferSupported()) {
        GLuint temporary = 0;
        glGenFramebuffers(1, &temporary);
        glBindFramebuffer(GL_FRAMEBUFFER, temporary);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        checkGLError("readPixelsFromVRAM: glReadPixels");
        glDeleteFramebuffers(1, &temporary);
        // Back to where drawing was going: the window, or the active target.
        glBindFramebuffer(GL_FRAMEBUFFER, m_renderTargetActive ? m_frameBuffer : 0);
        checkGLError("readPixelsFromVRAM: glBindFramebuffer");
        return;
    }
    Log::writeInfo("Read pixels as glGetTexImage(..)");
    // Fallback path: reads all of level 0 into memory, then copies the requested window out of it.
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only the name is known here: the padded size comes from the texture.
    GLint fullWidth = 0, fullHeight = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &fullWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &fullHeight);
    // If the texture reports a zero size the buffer stays empty, and every pixel below falls into
    // the zero-fill branch.
    std::vector<uint8_t> whole(static_cast<size_t>(fullWidth) * fullHeight * 4);
    if (!whole.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, whole.data());
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* target = out + static_cast<size_t>(row) * width * 4;
        for (int32_t column = 0; column < width; ++column) {
            const int32_t sx = x + column, sy = y + row;
            uint8_t* pixel = target + column * 4;
            // Pixels outside the texture are zeroed. For example, x = -1 makes column 0 of each
            // row black.
            if (sx < 0 || sy < 0 || sx >= fullWidth || sy >= fullHeight) {
                std::memset(pixel, 0, 4);
                continue;
            }
            std::memcpy(pixel, &whole[(static_cast<size_t>(sy) * fullWidth + sx) * 4], 4);
        }
    }
    checkGLError("readPixelsFromVRAM: glGetTexImage");
}

// Reads tightly packed RGB from whichever frame buffer is bound, so out must hold width*height*3
// bytes.
void RenderSystemOGL::readFramebufferRGB(int width, int height, uint8_t* out) {
    flushBatch();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // glGetError returns the oldest pending error flag, which may come from a call made before
    // this one.
    if (glGetError() == GL_INVALID_OPERATION) std::printf("Error setting FRAMEBUFFER\n");
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, out);
    if (glGetError() != GL_NO_ERROR) std::printf("Unknown error Reading Pixels\n");
}

// Returns false when there is no window or it has no area. Otherwise it returns writeJpegFile's
// result, and without a GL context that file is black.
bool RenderSystemOGL::saveScreenshot(const std::string& path) {
    flushBatch();
    WindowView* window = WindowView::getInstance();
    if (!window) return false;
    const int width = static_cast<int>(window->getScreenRect().getWidth());
    const int height = static_cast<int>(window->getScreenRect().getHeight());
    if (width <= 0 || height <= 0) return false;
    // Zeroed, so a failed read writes a black picture rather than whatever
    // the heap held.
    std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * 3, 0);
    if (m_glReady) readFramebufferRGB(width, height, buffer.data());
    return writeJpegFile(buffer.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), path);
}

} // namespace QeltEngine
