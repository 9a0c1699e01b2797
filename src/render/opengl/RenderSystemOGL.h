#pragma once
#include "foundation/Notification.h"
#include "render/RenderBatch.h"
#include "render/RenderSystem.h"
#include <cstdint>
#include <vector>

namespace QeltEngine {

class Shader;
class Surface;
class Texture;

// The render system over OpenGL 1.1 with GLEW's extensions (frame buffer
// objects, GLSL programs, separate blending, anisotropic filtering) and GLU's
// mipmap builder. Caches the GL state it sets often (program, texturing,
// blend mode, colour); every path that changes that state behind its back
// (a new viewport, a new context) resets the caches.
class RenderSystemOGL : public RenderSystem {
public:
    RenderSystemOGL();
    ~RenderSystemOGL() override;

    // Constructed and initialised: what the platform makes for a new window
    // (its GL context must be current).
    static RenderSystem* create();

    void init() override;
    void beginFrame() override;
    void endFrame() override;
    void present() override;

    void createTextureHandle(uint32_t& handle, uint32_t width, uint32_t height, const uint8_t* pixels,
                             int format) override;
    void deleteTextureHandle(uint32_t handle) override;
    TextureSize getTextureSize(const TextureSize& size) override;
    void setTextureData(uint32_t handle, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                        const uint8_t* pixels, int format) override;

    void createShaderHandle(uint32_t& program, const char* vertexSource, const char* pixelSource) override;
    void deleteShaderHandle(uint32_t program) override;

    bool generateFrameBuffer() override;
    void deleteFrameBuffer() override;

    void render3D(const Mesh3DDraw& mesh) override;
    void beginDrawBatching() override;
    void endDrawBatching() override;

    void drawLine(const Vector2f& a, const Vector2f& b) override;
    void drawPoint(const Matrix44& matrix, float size, const Colorf& color) override;
    void drawRect(const Vector2f& cornerA, const Vector2f& cornerB) override;
    void drawRect(const Vector2f& centre, const Vector2f& size, float angle) override;
    void drawRect(const Vector2f& centre, float width, float height, float angle) override;
    void drawQuad(const Matrix44& matrix, const Vector2f* corners, const Colorf& color) override;
    void drawCircle(const Vector2f& centre, float radius) override;
    void drawText(const char* text, const Vector2f& position, float scale, Font* font) override;

    void countFrame(float frameTime) override;
    // Counts a frame at each notification of `gameUpdate` (the game update),
    // until this render system is deleted.
    void countFramesOn(Notification<void(float)>& gameUpdate);
    void setClearColor(const Colorf& color) override;
    int32_t getAttribLocation(uint32_t program, const char* name) override;
    int32_t getUniformLocation(uint32_t program, const char* name) override;
    void enableScissorBox(const Vector2f& a, const Vector2f& b) override;
    void disableScissorBox() override;
    void setScissorBoxesAside() override;
    void restoreScissorBoxes() override;
    int32_t getFPS() const override { return m_fps; }
    void releaseFrameBuffer() override { deleteFrameBuffer(); }
    void setViewport() override;
    void readPixelsFromVRAM(uint32_t texture, int32_t x, int32_t y, int32_t width, int32_t height,
                            uint8_t* out) override;
    void applyLights() override;
    void updateLights() override;
    bool saveScreenshot(const std::string& path) override;
    void enableStencil() override;
    void useStencil(bool inside) override;
    void disableStencil() override;
    void enableCullingBackFace(bool enable) override;

    // The class's own operations.
    virtual Matrix44& makeOrthoMatrix(Matrix44& out, float left, float right, float bottom, float top,
                                      float zNear, float zFar);
    virtual void setBlendMode(int mode);
    virtual void bindTexture(uint32_t texture);

    // The draw of one drawable, and its texture settings.
    void renderBatch(RenderBatch& batch) override;
    void applyTextureSettings(RenderBatch& batch);
    // Drawing into a texture: the area of the world that maps onto it.
    void setRenderTarget(const RenderTargetArea& area) override;
    // Drawing goes to the window again (setRenderTarget(null)).
    void leaveRenderTarget() override;
    void setShaderConsts(Shader* shader, const Matrix44& world, const Matrix44& projection);

    // The window's pixel read as RGB, bottom-up rows (what saveScreenshot writes).
    void readFramebufferRGB(int width, int height, uint8_t* out);

    // Draws the merged surfaces still pending (nothing when none are).
    // Every operation that changes GL state, reads pixels or draws outside
    // the merge runs it first, so the order on screen is the order of calls.
    void flushBatch();
    bool isBatching() const { return m_batchingDepth > 0; }
    // Surface draw calls issued so far (a merged draw counts once).
    uint64_t getDrawCallCount() const { return m_drawCalls; }

    // Forgets every cached GL state, so the next draw sets it again. Run by
    // setViewport (a new viewport or a new context) and available to code
    // that changes GL state itself.
    void resetStateCache();

    const Matrix44& getProjectionMatrix() const { return m_projectionMatrix; }
    Shader* getCurrentShader() const { return m_currentShader; }
    bool isTexturingEnabled() const { return m_texturingEnabled; }
    int getBlendKey() const { return m_blendKey; }

    // The descriptor's switches, copied at construction.
    void setUseShaders(bool use) { m_useShaders = use; }
    bool isUsingShaders() const { return m_useShaders; }
    void setCheckGLErrors(bool check) { m_checkGLErrors = check; }

    // Reports one pending GL error under the tag when error checks are on.
    void checkGLError(const char* tag);

    static constexpr int kNoBlendKey = 1024;

private:
    // Back to the 2D state after 3D draws: no lighting or depth test, the
    // world projection.
    void leave3DMode();
    struct WorldRect {
        float left = 0, top = 0, right = 0, bottom = 0;
    };
    WorldRect worldRect() const;
    void loadWorldProjection();
    void setGLColor(const Colorf& color);
    void leaveShaderArrays();
    void debugDrawBegin(bool texturedArray);
    void debugDrawEnd();
    // One untextured debug primitive: vertices in the given matrix's space.
    void drawDebugShape(unsigned mode, const Vector2f* vertices, int count, int blendMode,
                        const Colorf& color, const Matrix44& matrix);
    void drawSurfaceNow(Surface& surface, const RenderBatch& batch, bool hasTexCoords);
    // False for a surface too large to merge (drawn on its own).
    bool appendToPending(const Surface& surface, const Matrix44& world, const Colorf& color,
                         bool textured, int blendMode);
    struct TextureParameters {
        int wrap = 0;
        int minFilter = 0;
        int magFilter = 0;
        bool operator==(const TextureParameters& o) const {
            return wrap == o.wrap && minFilter == o.minFilter && magFilter == o.magFilter;
        }
    };
    // Binds the texture and sets its wrap and filters.
    void setTextureParameters(uint32_t handle, const TextureParameters& parameters);

    Matrix44 m_projectionMatrix;
    int32_t m_fps = 0;
    Shader* m_currentShader = nullptr;
    bool m_texturingEnabled = false;

    // Cache state beyond the three documented fields: whether the cached colour
    // and texturing state are known at all (after a reset they are not).
    bool m_glColorKnown = false;
    bool m_texturingKnown = false;
    bool m_clientArraysEnabled = false;
    Colorf m_currentGLColor;
    int m_blendKey = kNoBlendKey;
    // The generic attribute arrays the program path enabled; disabled before
    // any fixed-function draw, or Mesa keeps drawing from them.
    int32_t m_enabledAttribs[2] = {-1, -1};

    bool m_useShaders = false;
    bool m_checkGLErrors = false;
    bool m_glReady = false;
    // The window's depth buffer still holds the last frame's depths: the
    // first 3D draw on the screen clears it.
    bool m_depthClearPending = false;
    // GL lights switched on by the last applyLights: after a light is
    // removed the ones past the new count are switched off again.
    std::size_t m_glLightsOn = 0;
    Connection m_countFrameConnection;

    // Surfaces merged into one pending draw: world-space positions, texture
    // coordinates (only when textured), as a triangle list, and the colour: one
    // for all while every surface has the same, else one a vertex.
    // All of them share texture, blend mode and the fixed pipeline; the clip,
    // stencil and target state cannot change without a flush.
    struct PendingDraw {
        uint32_t texture = 0;
        int blendMode = 0;
        std::vector<float> positions;
        std::vector<float> texCoords;
        std::vector<float> colors;
        std::vector<uint16_t> indices;
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
        Colorf color;
        bool oneColor = true;
    };
    PendingDraw m_pending;
    // The texture whose parameters this renderer set last, and to what: the
    // same values again change nothing, so the pending draw may go on.
    uint32_t m_lastParametersTexture = 0;
    TextureParameters m_lastParameters;
    int m_batchingDepth = 0;
    uint64_t m_drawCalls = 0;

    double m_fpsElapsed = 0; // a float sum of 60 steps of 1/60 stays just below 1
    int32_t m_fpsFrames = 0;
};

} // namespace QeltEngine
