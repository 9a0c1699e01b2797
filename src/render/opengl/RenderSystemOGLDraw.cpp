// 2D drawing: surfaces, blend and texture state, clip rectangles, stencil
// masks and the debug primitives.
#include "render/opengl/RenderSystemOGL.h"

#include "platform/window/WindowView.h"
#include "foundation/Log.h"
#include "render/Shader.h"
#include "render/Surface.h"
#include "resources/BitmapFont.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace QeltEngine {

namespace {

float degToRadF(float degrees) { return degrees * 3.14159265358979f / 180.0f; }

Matrix44 rotationZ(float degrees) {
    Matrix44 m;
    m.rotateZ(degrees);
    return m;
}

// A clip edge in window pixels, kept within a range whose whole-pixel sums
// and differences fit an int: an entity scaled or moved to huge or
// non-finite values clips to a box far off the screen (none for NaN).
float clipPixel(float v) {
    constexpr float kFar = 67108864.0f; // 2^26 pixels
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -kFar, kFar);
}

} // namespace

void RenderSystemOGL::setGLColor(const Colorf& color) {
    if (m_glColorKnown && color == m_currentGLColor) return;
    m_currentGLColor = color;
    m_glColorKnown = true;
    glColor4f(color.r, color.g, color.b, color.a);
}

void RenderSystemOGL::leaveShaderArrays() {
    // On Mesa's compatibility profile an enabled generic attribute 0 takes the
    // place of the fixed-function vertex array: a stale one would draw the
    // previous program's geometry (from memory that may be gone).
    for (int32_t& location : m_enabledAttribs) {
        if (location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(location));
        location = -1;
    }
}

void RenderSystemOGL::setBlendMode(int mode) {
    const int key = m_renderTargetActive ? mode + 10 : mode;
    if (key == m_blendKey) return;
    switch (mode) {
    case 0: glDisable(GL_BLEND); break;
    case 1:
        glEnable(GL_BLEND);
        if (m_renderTargetActive && glBlendFuncSeparate)
            // The target's alpha accumulates, so it can be drawn over the
            // screen afterwards.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        else
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 2: glEnable(GL_BLEND); glBlendFunc(GL_ZERO, GL_SRC_COLOR); break;
    case 3: glEnable(GL_BLEND); glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
    case 4: glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
    case 5: glEnable(GL_BLEND); glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR); break;
    default: glEnable(GL_BLEND); break;
    }
    m_blendKey = key;
}

void RenderSystemOGL::bindTexture(uint32_t texture) {
    if (texture != 0) {
        if (!m_texturingKnown || !m_texturingEnabled) glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        m_texturingEnabled = true;
    } else {
        if (!m_texturingKnown || m_texturingEnabled) glDisable(GL_TEXTURE_2D);
        m_texturingEnabled = false;
    }
    m_texturingKnown = true;
}

void RenderSystemOGL::applyTextureSettings(RenderBatch& batch) {
    const bool custom = batch.textureWrapMode == 1 || batch.textureMinFilter == 0 ||
                        batch.textureMagFilter == 0;
    bool localFlag = false;
    bool& applied = batch.textureSettingsApplied ? *batch.textureSettingsApplied : localFlag;
    for (uint16_t i = 0; i < batch.surfaceCount; ++i) {
        Texture* texture = batch.surfaces[i].getTexture();
        if (!texture || !texture->isReady()) return;
        const uint32_t handle = texture->getTextureHandle();
        if (!custom) {
            if (applied) {
                applied = false;
                setTextureParameters(handle, TextureParameters{GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR});
            } else if (!isBatching()) {
                // Merged draws bind their texture when they are drawn.
                bindTexture(handle);
            }
            return;
        }
        applied = true;
        const int wrap = batch.textureWrapMode == 1 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        setTextureParameters(handle,
                             TextureParameters{wrap, batch.textureMinFilter == 0 ? GL_NEAREST : GL_LINEAR,
                                               batch.textureMagFilter == 0 ? GL_NEAREST : GL_LINEAR});
    }
}

void RenderSystemOGL::setTextureParameters(uint32_t handle, const TextureParameters& parameters) {
    // The parameters belong to the texture: pending draws with it must be
    // drawn with the values they were given under, unless nothing changes.
    const bool unchanged = m_lastParametersTexture == handle && m_lastParameters == parameters;
    if (!unchanged && m_pending.vertexCount > 0 && m_pending.texture == handle) flushBatch();
    bindTexture(handle);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, parameters.wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, parameters.wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, parameters.minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, parameters.magFilter);
    m_lastParametersTexture = handle;
    m_lastParameters = parameters;
}

namespace {

// Row-vector matrices whose z and w outputs are those of a flat 2D placement
// (z 0, w 1) for every point of the plane: the CPU can apply them exactly as
// far as x and y go.
bool isFlat2D(const Matrix44& m) {
    return m.m[2] == 0 && m.m[6] == 0 && m.m[14] == 0 && m.m[3] == 0 && m.m[7] == 0 && m.m[15] == 1;
}

// A merged draw stops growing here: the driver's per-draw buffers stay small
// and in cache. A larger surface is drawn on its own. Vertices are shared
// through 16-bit indices, so their number stays below 65536.
constexpr uint32_t kMaxPendingIndices = 6144;
constexpr uint32_t kMaxPendingVertices = 65535;

// Grows a pending array to hold at least `count` values. The arrays never
// shrink and are never cleared: each frame writes over the values of the
// last one, so a steady scene neither allocates nor zero-fills.
template <class T>
inline T* reserveSlots(std::vector<T>& array, std::size_t count) {
    if (array.size() < count) array.resize(std::max(count, array.size() * 2));
    return array.data();
}

// Any other geometry: positions placed by the world matrix, the surface's own
// index list or its fan.
void appendGeometry(std::vector<float>& positions, std::vector<uint16_t>& indexArray, const Vector2f* v,
                    uint32_t n, const uint16_t* indices, uint32_t count, uint32_t base, uint32_t firstIndex,
                    const Matrix44& world) {
    const float m0 = world.m[0], m1 = world.m[1], m4 = world.m[4], m5 = world.m[5];
    const float m12 = world.m[12], m13 = world.m[13];
    float* t = reserveSlots(positions, static_cast<size_t>(base + n) * 2) + static_cast<size_t>(base) * 2;
    for (uint32_t i = 0; i < n; ++i) {
        const float x = v[i].x, y = v[i].y;
        t[2 * i] = x * m0 + y * m4 + m12;
        t[2 * i + 1] = x * m1 + y * m5 + m13;
    }
    uint16_t* out = reserveSlots(indexArray, firstIndex + count) + firstIndex;
    if (indices) {
        for (uint32_t k = 0; k < count; ++k) out[k] = static_cast<uint16_t>(base + indices[k]);
    } else {
        for (uint32_t k = 0, triangle = 0; k < count; k += 3, ++triangle) {
            out[k] = static_cast<uint16_t>(base);
            out[k + 1] = static_cast<uint16_t>(base + triangle + 1);
            out[k + 2] = static_cast<uint16_t>(base + triangle + 2);
        }
    }
}

} // namespace

void RenderSystemOGL::beginDrawBatching() { ++m_batchingDepth; }

void RenderSystemOGL::endDrawBatching() {
    if (m_batchingDepth > 0 && --m_batchingDepth == 0) flushBatch();
}

bool RenderSystemOGL::appendToPending(const Surface& surface, const Matrix44& world, const Colorf& color,
                                      bool textured, int blendMode) {
    PendingDraw& p = m_pending;
    const uint32_t n = surface.getVertexCount();
    // The same triangles in the same order as the surface's own draw: its
    // index list (whole triangles only), or the fan around vertex 0. Each
    // vertex is sent once and shared by index, so the driver transforms it
    // once.
    const uint16_t* indices = surface.getIndices();
    const uint32_t count = indices ? surface.getIndexCount() / 3 * 3 : (n >= 3 ? (n - 2) * 3 : 0);
    if (count == 0) return true;
    if (count > kMaxPendingIndices || n > kMaxPendingVertices) return false;
    const uint32_t handle = textured ? surface.getTexture()->getTextureHandle() : 0;
    if (p.indexCount > 0 &&
        (p.texture != handle || p.blendMode != blendMode || p.indexCount + count > kMaxPendingIndices ||
         p.vertexCount + n > kMaxPendingVertices))
        flushBatch();
    p.texture = handle;
    p.blendMode = blendMode;

    const uint32_t base = p.vertexCount;
    if (base == 0) {
        p.color = color;
        p.oneColor = true;
    } else if (p.oneColor && !(color == p.color)) {
        // From here on every vertex carries its colour; the ones so far
        // get the colour they shared.
        p.oneColor = false;
        float* c = reserveSlots(p.colors, static_cast<size_t>(base) * 4);
        for (uint32_t i = 0; i < base; ++i) {
            c[4 * i] = p.color.r;
            c[4 * i + 1] = p.color.g;
            c[4 * i + 2] = p.color.b;
            c[4 * i + 3] = p.color.a;
        }
    }
    p.vertexCount += n;
    const uint32_t firstIndex = p.indexCount;
    p.indexCount += count;

    const Vector2f* v = surface.getVertices();
    if (n == 4 && !indices) {
        // The common sprite quad: its fan's two triangles written straight in.
        // The matrix terms are read once (the stores could alias them).
        const float m0 = world.m[0], m1 = world.m[1], m4 = world.m[4], m5 = world.m[5];
        const float m12 = world.m[12], m13 = world.m[13];
        float* t = reserveSlots(p.positions, static_cast<size_t>(p.vertexCount) * 2) +
                   static_cast<size_t>(base) * 2;
        const Vector2f c0 = v[0], c1 = v[1], c2 = v[2], c3 = v[3];
        t[0] = c0.x * m0 + c0.y * m4 + m12;
        t[1] = c0.x * m1 + c0.y * m5 + m13;
        t[2] = c1.x * m0 + c1.y * m4 + m12;
        t[3] = c1.x * m1 + c1.y * m5 + m13;
        t[4] = c2.x * m0 + c2.y * m4 + m12;
        t[5] = c2.x * m1 + c2.y * m5 + m13;
        t[6] = c3.x * m0 + c3.y * m4 + m12;
        t[7] = c3.x * m1 + c3.y * m5 + m13;
        uint16_t* out = reserveSlots(p.indices, p.indexCount) + firstIndex;
        const uint16_t b = static_cast<uint16_t>(base);
        out[0] = b;
        out[1] = static_cast<uint16_t>(b + 1);
        out[2] = static_cast<uint16_t>(b + 2);
        out[3] = b;
        out[4] = static_cast<uint16_t>(b + 2);
        out[5] = static_cast<uint16_t>(b + 3);
    } else {
        appendGeometry(p.positions, p.indices, v, n, indices, count, base, firstIndex, world);
    }
    if (textured) {
        float* tc = reserveSlots(p.texCoords, static_cast<size_t>(p.vertexCount) * 2);
        std::memcpy(tc + static_cast<size_t>(base) * 2, surface.getTexCoords(),
                    static_cast<size_t>(n) * 2 * sizeof(float));
    }
    if (!p.oneColor) {
        float* c = reserveSlots(p.colors, static_cast<size_t>(p.vertexCount) * 4) +
                   static_cast<size_t>(base) * 4;
        for (uint32_t i = 0; i < n; ++i) {
            c[4 * i] = color.r;
            c[4 * i + 1] = color.g;
            c[4 * i + 2] = color.b;
            c[4 * i + 3] = color.a;
        }
    }
    return true;
}

void RenderSystemOGL::flushBatch() {
    PendingDraw& p = m_pending;
    if (p.indexCount == 0) return;
    leaveShaderArrays();
    if (m_currentShader) {
        glUseProgram(0);
        m_currentShader = nullptr;
    }
    if (!m_clientArraysEnabled) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        m_clientArraysEnabled = true;
    }
    setBlendMode(p.blendMode);
    bindTexture(p.texture);
    // The positions are already in world space.
    glLoadIdentity();
    const bool textured = p.texture != 0;
    glVertexPointer(2, GL_FLOAT, 0, p.positions.data());
    if (textured) glTexCoordPointer(2, GL_FLOAT, 0, p.texCoords.data());
    else glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (p.oneColor) {
        setGLColor(p.color);
    } else {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, p.colors.data());
    }
    glDrawRangeElements(GL_TRIANGLES, 0, p.vertexCount - 1, static_cast<GLsizei>(p.indexCount),
                        GL_UNSIGNED_SHORT, p.indices.data());
    ++m_drawCalls;
    if (!p.oneColor) {
        glDisableClientState(GL_COLOR_ARRAY);
        // A draw from a colour array leaves the current colour undefined.
        m_glColorKnown = false;
    }
    if (!textured) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    checkGLError("render: glDraw()");
    // The arrays keep their size and their storage for the next merge.
    p.vertexCount = 0;
    p.indexCount = 0;
}

void RenderSystemOGL::leave3DMode() {
    if (!m_mode3D) return;
    flushBatch();
    if (m_lightingEnabled) glDisable(GL_LIGHTING);
    m_lightingEnabled = false;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_RESCALE_NORMAL);
    glDisable(GL_COLOR_MATERIAL);
    loadWorldProjection();
    m_mode3D = false;
}

void RenderSystemOGL::renderBatch(RenderBatch& batch) {
    if (!m_glReady) return;
    leave3DMode();
    if (!m_clientArraysEnabled) {
        // A draw outside a frame (a render target updated at once) still
        // needs the client arrays.
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        m_clientArraysEnabled = true;
    }
    // Merged surfaces are placed by the CPU; a matrix that leaves the plane
    // (depth or projective terms) is drawn by GL as it always was.
    const bool merge = isBatching() && isFlat2D(batch.world);
    bool immediateStateSet = false;
    auto setImmediateState = [&]() {
        if (immediateStateSet) return;
        flushBatch();
        setBlendMode(batch.blendMode);
        setGLColor(batch.color);
        glLoadMatrixf(batch.world.m);
        immediateStateSet = true;
    };
    if (merge) {
        // Without a texture on the first surface the settings have nothing to
        // do; most untextured drawables skip the call.
        if (batch.surfaceCount > 0 && batch.surfaces[0].getTexture()) applyTextureSettings(batch);
    } else {
        flushBatch();
        setBlendMode(batch.blendMode);
        applyTextureSettings(batch);
        setGLColor(batch.color);
        glLoadMatrixf(batch.world.m);
        immediateStateSet = true;
    }

    for (uint16_t i = 0; i < batch.surfaceCount; ++i) {
        Surface& surface = batch.surfaces[i];
        if (!surface.getVertices()) continue;
        Texture* texture = surface.getTexture();
        if (texture && !texture->isReady()) continue;
        if (surface.validate() != Surface::Fault::None) {
            if (!surface.isFaultReported()) {
                Log::writeError("Surface not drawn: an index reaches beyond its %u vertices.",
                                surface.getVertexCount());
                surface.setFaultReported();
            }
            continue;
        }
        const bool hasTexCoords = surface.hasTexCoordsForAllVertices();
        if (texture && !hasTexCoords) {
            if (!surface.isFaultReported()) {
                Log::writeError("Surface not drawn: %u texture coordinates for %u vertices.",
                                surface.getTexCoordCount(), surface.getVertexCount());
                surface.setFaultReported();
            }
            continue;
        }
        Shader* shader = surface.getShader();
        const bool programPath = shader && m_useShaders && shader->getProgram() != 0;
        if (merge && !programPath &&
            appendToPending(surface, batch.world, batch.color, texture != nullptr, batch.blendMode))
            continue;
        setImmediateState();
        drawSurfaceNow(surface, batch, hasTexCoords);
    }
}

void RenderSystemOGL::drawSurfaceNow(Surface& surface, const RenderBatch& batch, bool hasTexCoords) {
    Texture* texture = surface.getTexture();
    const uint32_t handle = texture ? texture->getTextureHandle() : 0;
    Shader* shader = surface.getShader();
    if (shader && m_useShaders && shader->getProgram() != 0) {
        if (m_currentShader != shader) {
            glUseProgram(shader->getProgram());
            m_currentShader = shader;
        }
        if (texture) shader->setTexture("g_texture", texture);
        const int32_t positions = shader->getVertPositionLocation();
        const int32_t coords = shader->getTexCoordsLocation();
        leaveShaderArrays();
        if (positions >= 0) {
            glVertexAttribPointer(static_cast<GLuint>(positions), 2, GL_FLOAT, GL_FALSE, 0,
                                  surface.getVertices());
            glEnableVertexAttribArray(static_cast<GLuint>(positions));
            m_enabledAttribs[0] = positions;
        }
        if (coords >= 0 && hasTexCoords) {
            glVertexAttribPointer(static_cast<GLuint>(coords), 2, GL_FLOAT, GL_FALSE, 0,
                                  surface.getTexCoords());
            glEnableVertexAttribArray(static_cast<GLuint>(coords));
            m_enabledAttribs[1] = coords;
        }
        if (shader->getColorLocation() >= 0)
            glUniform4f(shader->getColorLocation(), m_currentGLColor.r, m_currentGLColor.g,
                        m_currentGLColor.b, m_currentGLColor.a);
        setShaderConsts(shader, batch.world, m_projectionMatrix);
    } else {
        leaveShaderArrays();
        glVertexPointer(2, GL_FLOAT, 0, surface.getVertices());
        if (hasTexCoords) glTexCoordPointer(2, GL_FLOAT, 0, surface.getTexCoords());
        else glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if (m_currentShader) {
            glUseProgram(0);
            m_currentShader = nullptr;
        }
        bindTexture(handle);
    }

    if (surface.getIndices())
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(surface.getIndexCount()), GL_UNSIGNED_SHORT,
                       surface.getIndices());
    else
        glDrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(surface.getVertexCount()));
    ++m_drawCalls;
    if (!hasTexCoords) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    checkGLError("render: glDraw()");
}

// ---- clip rectangles --------------------------------------------------------

void RenderSystemOGL::enableScissorBox(const Vector2f& a, const Vector2f& b) {
    flushBatch();
    glEnable(GL_SCISSOR_TEST);
    checkGLError("enableScissorBox:glEnable");
    WindowView* window = WindowView::getInstance();
    const Vector2f origin = window ? window->getExtendedWorldOrigin() : Vector2f();
    const Vector2f pixels = window ? window->getPhysicalSize() : Vector2f(1, 1);
    const Vector2f world = window ? window->getWorldSize() : Vector2f(1, 1);

    const float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const float y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    const float px0 = clipPixel((x0 - origin.x) * pixels.x / world.x);
    const float px1 = clipPixel((x1 - origin.x) * pixels.x / world.x);
    const float py0 = clipPixel((y0 - origin.y) * pixels.y / world.y);
    const float py1 = clipPixel((y1 - origin.y) * pixels.y / world.y);

    int width = static_cast<int>(px1 - px0);
    int height = static_cast<int>(py1 - py0);
    int x = static_cast<int>(px0);
    int y = static_cast<int>(pixels.y - py0 - height);

    if (!m_scissorStack.empty()) {
        // The box on top is already the intersection of every box below it,
        // so it alone clips the new one: the same box as intersecting them
        // all, at any depth of nested clips. (Where that intersection is
        // empty, the top box is one pixel wide or high, at the largest left
        // or bottom edge; the new box meets it in one pixel there or none,
        // and comes out one pixel wide or high at the same place.)
        const ScissorBox& box = m_scissorStack.back();
        const int left = std::max(x, box.x);
        const int bottom = std::max(y, box.y);
        const int right = std::min(x + width, box.x + box.width);
        const int top = std::min(y + height, box.y + box.height);
        width = std::max(right - left, 1);
        height = std::max(top - bottom, 1);
        x = left;
        y = bottom;
    }
    glScissor(x, y, width, height);
    checkGLError("enableScissorBox:glScissor");
    m_scissorStack.push_back(ScissorBox{x, y, width, height});
}

void RenderSystemOGL::disableScissorBox() {
    flushBatch();
    if (!m_scissorStack.empty()) m_scissorStack.pop_back();
    if (!m_scissorStack.empty()) {
        const ScissorBox& box = m_scissorStack.back();
        glScissor(box.x, box.y, box.width, box.height);
        checkGLError("disableScissorBox:glScissor");
    } else {
        glDisable(GL_SCISSOR_TEST);
        checkGLError("disableScissorBox:glDisable");
    }
}

void RenderSystemOGL::setScissorBoxesAside() {
    flushBatch();
    const bool clipped = !m_scissorStack.empty();
    RenderSystem::setScissorBoxesAside();
    if (clipped) {
        glDisable(GL_SCISSOR_TEST);
        checkGLError("setScissorBoxesAside:glDisable");
    }
}

void RenderSystemOGL::restoreScissorBoxes() {
    flushBatch();
    RenderSystem::restoreScissorBoxes();
    if (!m_scissorStack.empty()) {
        const ScissorBox& box = m_scissorStack.back();
        glEnable(GL_SCISSOR_TEST);
        glScissor(box.x, box.y, box.width, box.height);
        checkGLError("restoreScissorBoxes:glScissor");
    } else {
        glDisable(GL_SCISSOR_TEST);
        checkGLError("restoreScissorBoxes:glDisable");
    }
}

// ---- stencil masks ------------------------------------------------------------

void RenderSystemOGL::enableStencil() {
    flushBatch();
    checkGLError("enableStencil");
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.1f);
    glEnable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    checkGLError("glColorMask");
    glStencilFunc(GL_NEVER, 1, 0xFF);
    glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
    glStencilMask(0xFF);
    glClear(GL_STENCIL_BUFFER_BIT);
}

void RenderSystemOGL::useStencil(bool inside) {
    flushBatch();
    glAlphaFunc(GL_EQUAL, 1.0f);
    glDisable(GL_ALPHA_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0);
    if (inside) glStencilFunc(GL_EQUAL, 1, 0xFF);
    else glStencilFunc(GL_GREATER, 1, 0xFF);
}

void RenderSystemOGL::disableStencil() {
    flushBatch();
    glDisable(GL_STENCIL_TEST);
}

// ---- debug primitives ---------------------------------------------------------

void RenderSystemOGL::debugDrawBegin(bool texturedArray) {
    flushBatch();
    if (m_glReady) leave3DMode();
    beginFrame();
    if (m_useShaders && m_glReady) {
        glUseProgram(0);
        m_currentShader = nullptr;
    }
    leaveShaderArrays();
    if (!m_clientArraysEnabled) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        m_clientArraysEnabled = true;
    }
    if (!texturedArray) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void RenderSystemOGL::debugDrawEnd() { glEnableClientState(GL_TEXTURE_COORD_ARRAY); }

void RenderSystemOGL::drawDebugShape(unsigned mode, const Vector2f* vertices, int count, int blendMode,
                                     const Colorf& color, const Matrix44& matrix) {
    debugDrawBegin(false);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    bindTexture(0);
    setBlendMode(blendMode);
    setGLColor(color);
    glLoadMatrixf(matrix.m);
    glDrawArrays(mode, 0, count);
    debugDrawEnd();
}

void RenderSystemOGL::drawLine(const Vector2f& a, const Vector2f& b) {
    if (!m_glReady) return;
    const Vector2f vertices[2] = {a, b};
    drawDebugShape(GL_LINES, vertices, 2, 0, m_color, Matrix44());
}

void RenderSystemOGL::drawPoint(const Matrix44& matrix, float size, const Colorf& color) {
    if (!m_glReady) return;
    const Vector2f vertices[1] = {Vector2f(0, 0)};
    flushBatch();
    glPointSize(size);
    drawDebugShape(GL_POINTS, vertices, 1, 1, color, matrix);
}

void RenderSystemOGL::drawRect(const Vector2f& a, const Vector2f& b) {
    if (!m_glReady) return;
    const Vector2f vertices[4] = {Vector2f(a.x, a.y), Vector2f(b.x, a.y), Vector2f(b.x, b.y),
                                  Vector2f(a.x, b.y)};
    drawDebugShape(GL_LINE_LOOP, vertices, 4, 0, m_color, Matrix44());
}

void RenderSystemOGL::drawRect(const Vector2f& centre, const Vector2f& size, float angle) {
    drawRect(centre, size.x, size.y, angle);
}

void RenderSystemOGL::drawRect(const Vector2f& c, float width, float height, float angle) {
    if (!m_glReady) return;
    const float hw = width / 2, hh = height / 2;
    const Vector2f vertices[4] = {Vector2f(c.x - hw, c.y - hh), Vector2f(c.x + hw, c.y - hh),
                                  Vector2f(c.x + hw, c.y + hh), Vector2f(c.x - hw, c.y + hh)};
    drawDebugShape(GL_LINE_LOOP, vertices, 4, 0, m_color, rotationZ(angle));
}

void RenderSystemOGL::drawQuad(const Matrix44& matrix, const Vector2f* corners, const Colorf& color) {
    if (!m_glReady || !corners) return;
    flushBatch();
    glLineWidth(1.0f);
    drawDebugShape(GL_LINE_LOOP, corners, 4, 1, color, matrix);
}

void RenderSystemOGL::drawCircle(const Vector2f& centre, float radius) {
    if (!m_glReady) return;
    Vector2f vertices[40];
    for (int i = 0; i < 40; ++i) {
        const float a = degToRadF(static_cast<float>(i * 9));
        vertices[i] = Vector2f(centre.x + radius * std::sin(a), centre.y + radius * std::cos(a));
    }
    drawDebugShape(GL_LINE_LOOP, vertices, 40, 0, m_color, Matrix44());
}

void RenderSystemOGL::drawText(const char* text, const Vector2f& position, float scale, Font* font) {
    if (!m_glReady || !text || !*text) return;
    if (!font)
        if (ResourceManager* resources = ResourceManager::peekInstance()) font = resources->getSystemFont();
    BitmapFont* bitmapFont = dynamic_cast<BitmapFont*>(font);
    Texture* page = bitmapFont && bitmapFont->getPageCount() > 0 ? bitmapFont->getPage(0) : nullptr;
    if (!page || !page->isReady()) return;

    const size_t length = std::strlen(text);
    if (length * 4 > 65536) return; // beyond what 16-bit indices can address
    std::vector<Vector2f> vertices(length * 4);
    std::vector<Vector2f> texCoords(length * 4);
    std::vector<uint16_t> indices(length * 6);
    float cursor = 0;
    for (size_t i = 0; i < length; ++i) {
        // Bytes are codes 0..255: a byte above 0x7F is a character of the
        // font's upper half, not a negative number.
        const uint16_t code = static_cast<unsigned char>(text[i]);
        const Font::GlyphData* data = bitmapFont->getGlyph(code);
        if (!data) data = bitmapFont->getGlyph(' ');
        const auto* glyph = static_cast<const BitmapFont::BitmapGlyphData*>(data);
        const uint16_t base = static_cast<uint16_t>(4 * i);
        const uint16_t quad[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                  static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3), base};
        std::copy(quad, quad + 6, indices.begin() + static_cast<long>(6 * i));
        if (!glyph) continue;
        cursor += glyph->xoffset * scale;
        vertices[4 * i] = Vector2f(position.x + cursor, position.y);
        vertices[4 * i + 1] = Vector2f(position.x + cursor, position.y + scale);
        cursor += glyph->width * scale;
        vertices[4 * i + 2] = Vector2f(position.x + cursor, position.y + scale);
        vertices[4 * i + 3] = Vector2f(position.x + cursor, position.y);
        // The rest of the advance: xoffset + width + trailing spacing is the
        // glyph's whole advance.
        cursor += glyph->trailingSpacing * scale;
        texCoords[4 * i] = glyph->textureRect.getLeftTop();
        texCoords[4 * i + 1] = glyph->textureRect.getLeftBottom();
        texCoords[4 * i + 2] = glyph->textureRect.getRightBottom();
        texCoords[4 * i + 3] = glyph->textureRect.getRightTop();
    }

    debugDrawBegin(true);
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    bindTexture(page->getTextureHandle());
    setBlendMode(0);
    setGLColor(m_color);
    glLoadMatrixf(Matrix44().m);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, indices.data());
    debugDrawEnd();
}

} // namespace QeltEngine
