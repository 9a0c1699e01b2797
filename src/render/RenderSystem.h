#pragma once
#include "foundation/Colorf.h"
#include "foundation/Matrix44.h"
#include "foundation/Vector2.h"
#include "render/Render3D.h"
#include "resources/BuiltinProgramBuilder.h"
#include "resources/TextureDevice.h"
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class Font;
struct RenderBatch;
struct RenderTargetArea;


// A clip rectangle in window pixels, origin at the window's bottom-left
// corner (the graphics library's convention).
struct ScissorBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The engine's abstract renderer: the one object through which everything
// draws, uploads textures, compiles programs, clips, masks and reads pixels
// back. The platform creates it with the window, initialises it, owns it and
// deletes it; everything else reaches it through getRenderSystem().
//
// Runs on the main thread, with one exception: the image decoders on the
// loader thread ask getTextureSize, which reads nothing but the atomic
// non-power-of-two flag.
//
// The graphics operations have empty bodies here rather than being pure, so
// a test double only implements what it exercises; the OpenGL renderer
// overrides all of them.
class RenderSystem : public TextureDevice {
public:
    RenderSystem() = default;
    virtual ~RenderSystem();

    virtual void init() {}
    virtual void beginFrame() {}
    virtual void endFrame() {}
    virtual void present() {}

    // Texture handles, uploads and sizes are TextureDevice's operations.

    virtual void createShaderHandle(uint32_t& program, const char* vertexSource, const char* pixelSource) {
        (void)vertexSource; (void)pixelSource;
        program = 0;
    }
    virtual void deleteShaderHandle(uint32_t program) { (void)program; }

    virtual bool generateFrameBuffer() { return false; }
    virtual void deleteFrameBuffer() {}
    virtual uint32_t getFrameBuffer() const { return m_frameBuffer; }
    // Render targets draw into a texture attached to the frame buffer, with no
    // depth or stencil buffer of their own, so nothing here needs a render
    // buffer. Both stay in the interface and only write an Info row, so a
    // caller that expected a buffer shows in the log.
    virtual uint32_t generateRenderBuffer();
    virtual void deleteBuffers();
    // Drawing goes into the area's texture until leaveRenderTarget.
    virtual void setRenderTarget(const RenderTargetArea& area) { (void)area; }
    virtual void leaveRenderTarget() {}

    virtual void renderBatch(RenderBatch& batch) { (void)batch; }
    // Between these two calls, consecutive draws that share their GL state
    // may be merged into one draw call; what reaches the screen is the same.
    // Calls nest; the outermost end draws whatever is still pending.
    virtual void beginDrawBatching() {}
    virtual void endDrawBatching() {}
    // A mesh drawn through the current camera; nothing without one.
    virtual void render3D(const Mesh3DDraw& mesh) { (void)mesh; }

    // Debug primitives, in world units.
    virtual void drawLine(const Vector2f& a, const Vector2f& b) { (void)a; (void)b; }
    virtual void drawPoint(const Matrix44& matrix, float size, const Colorf& color) {
        (void)matrix; (void)size; (void)color;
    }
    virtual void drawRect(const Vector2f& cornerA, const Vector2f& cornerB) { (void)cornerA; (void)cornerB; }
    virtual void drawRect(const Vector2f& centre, const Vector2f& size, float angle) {
        (void)centre; (void)size; (void)angle;
    }
    virtual void drawRect(const Vector2f& centre, float width, float height, float angle) {
        (void)centre; (void)width; (void)height; (void)angle;
    }
    virtual void drawQuad(const Matrix44& matrix, const Vector2f* corners, const Colorf& color) {
        (void)matrix; (void)corners; (void)color;
    }
    virtual void drawCircle(const Vector2f& centre, float radius) { (void)centre; (void)radius; }
    virtual void drawText(const char* text, const Vector2f& position, float scale, Font* font) {
        (void)text; (void)position; (void)scale; (void)font;
    }

    virtual void countFrame(float frameTime) { (void)frameTime; }
    virtual void setColor(const Colorf& color) { m_color = color; }
    virtual void setClearColor(const Colorf& color) { m_clearColor = color; }
    virtual int32_t getAttribLocation(uint32_t program, const char* name) {
        (void)program; (void)name;
        return -1;
    }
    virtual int32_t getUniformLocation(uint32_t program, const char* name) {
        (void)program; (void)name;
        return -1;
    }
    virtual void enableScissorBox(const Vector2f& a, const Vector2f& b) { (void)a; (void)b; }
    virtual void disableScissorBox() {}
    // Clip rectangles are in window pixels, which mean nothing inside a
    // render target's texture: a texture drawn whoever is being clipped (a
    // mask's content) sets them aside, drawing unclipped, and puts them back
    // after. A box enabled in between clips on its own. Calls nest.
    virtual void setScissorBoxesAside();
    virtual void restoreScissorBoxes();
    virtual int32_t getFPS() const { return 0; }
    virtual uint32_t getMaxTextureSize() const { return m_maxTextureSize; }
    virtual void releaseFrameBuffer() {}
    virtual void setViewport() {}
    virtual void readPixelsFromVRAM(uint32_t texture, int32_t x, int32_t y, int32_t width,
                                    int32_t height, uint8_t* out) = 0;
    virtual void setTextureNonPowerOfTwoSupport(bool support) { m_textureNonPowerOfTwoSupport = support; }
    virtual bool isTextureNonPowerOfTwoSupport() const { return m_textureNonPowerOfTwoSupport; }
    virtual void setCurrentCamera(RenderCamera* camera) { m_currentCamera = camera; }
    virtual RenderCamera* getCurrentCamera() const { return m_currentCamera; }
    // At most maxLights: a surplus light gets an Error row, is not registered
    // and the answer is false (what becomes of it is its owner's business).
    virtual bool addLight(RenderLight* light);
    virtual void removeLight(RenderLight* light);
    virtual void applyLights() {}
    virtual void updateLights() {}
    // The window's pixels as a JPEG file; false (with the writer's row) when
    // nothing was written.
    virtual bool saveScreenshot(const std::string& path) {
        (void)path;
        return false;
    }
    virtual void enableStencil() {}
    virtual void useStencil(bool inside) { (void)inside; }
    virtual void disableStencil() {}
    virtual void enableCullingBackFace(bool enable) { (void)enable; }
    virtual void setMipmapsEnabled(bool enabled) { m_mipmapsEnabled = enabled; }
    virtual bool isMipmapsEnabled() const { return m_mipmapsEnabled; }
    virtual void setFrameBufferSupported(bool supported) { m_frameBufferSupported = supported; }
    virtual bool isFrameBufferSupported() const { return m_frameBufferSupported; }

    const Colorf& getClearColor() const { return m_clearColor; }
    const Colorf& getColor() const { return m_color; }
    bool isInFrame() const { return m_inFrame; }
    bool isRenderTargetActive() const { return m_renderTargetActive; }
    const std::vector<RenderLight*>& getLights() const { return m_lights; }
    const std::vector<ScissorBox>& getScissorStack() const { return m_scissorStack; }
    uint32_t getMaxLights() const { return m_maxLights; }

    // v itself when 0 or a power of two, else the next power of two (the
    // largest 32-bit power of two for anything above it).
    static uint32_t nextPowerOfTwo(uint32_t v) { return QeltEngine::nextPowerOfTwo(v); }

    // Lua class "RenderSystem". Layers above may add methods to the class
    // (the 3D scene adds the current camera's getter and setter) by handing
    // a function over before the class is registered; one per key.
    static void registerLua(lua_State* L);
    using LuaMethodsHook = void (*)(void* luabindClass);
    static void addLuaMethods(const char* key, LuaMethodsHook hook);

protected:
    std::vector<ScissorBox> m_scissorStack;
    std::vector<std::vector<ScissorBox>> m_scissorStacksAside;
    std::vector<RenderLight*> m_lights;
    uint32_t m_frameBuffer = 0;
    uint32_t m_maxTextureSize = 256;
    bool m_inFrame = false;
    bool m_renderTargetActive = false;
    bool m_frameBufferSupported = true;
    bool m_mode3D = false;
    Colorf m_clearColor{0, 0, 0, 0};
    Colorf m_color{1, 1, 1, 1};
    RenderCamera* m_currentCamera = nullptr;
    bool m_mipmapsEnabled = false;
    bool m_lightingEnabled = false;
    std::atomic<bool> m_textureNonPowerOfTwoSupport{true};
    uint32_t m_maxLights = 8;

private:
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;
};

namespace detail {
inline std::atomic<RenderSystem*>& renderSystemSlot() {
    static std::atomic<RenderSystem*> slot{nullptr};
    return slot;
}
} // namespace detail

// Builds the built-in shader programs (render/Shader.h); installed below as the
// resource manager's builtin program builder.
void createBuiltinShaders();

// The platform hands its render system over when it has created it, and null
// before it deletes it.
inline void setRenderSystem(RenderSystem* renderSystem) {
    detail::builtinProgramBuilderSlot() = renderSystem ? &createBuiltinShaders : nullptr;
    detail::textureDeviceSlot() = renderSystem;
    detail::renderSystemSlot() = renderSystem;
}
// Null until a window with its render system exists; a null answer writes an
// Info row, the same one the platform's accessor writes.
RenderSystem* getRenderSystem();
// The accessor's row for a missing render system, shared by both accessors.
RenderSystem* reportMissingRenderSystem(RenderSystem* renderSystem);
// The same without the row: for teardown and for checks that run when no
// window exists by design (resource release, size rules).
inline RenderSystem* peekRenderSystem() { return detail::renderSystemSlot().load(); }

} // namespace QeltEngine
