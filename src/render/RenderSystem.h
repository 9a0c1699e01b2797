#pragma once
#include <atomic>
#include <cstdint>

namespace QeltEngine {

// Pixel size of an image or of the texture it is uploaded into.
struct TextureSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The engine's abstract renderer. Only what textures and fonts use is declared
// here so far; the drawing, program, render-target and 3D operations join it
// with the OpenGL renderer.
//
// Runs on the main thread, with one exception: the image decoders on the
// loader thread ask getTextureSize, which reads nothing but the atomic
// non-power-of-two flag.
class RenderSystem {
public:
    virtual ~RenderSystem() = default;

    // Pixel format codes: 0 RGBA, 1 RGB, 2 alpha only, 3 luminance.
    virtual void createTextureHandle(uint32_t& handle, uint32_t width, uint32_t height,
                                     const uint8_t* pixels, int format) = 0;
    virtual void deleteTextureHandle(uint32_t handle) = 0;
    // The size unchanged with non-power-of-two support, else each side rounded
    // up to a power of two.
    virtual TextureSize getTextureSize(const TextureSize& size) = 0;
    virtual void setTextureData(uint32_t handle, uint32_t x, uint32_t y, uint32_t width,
                                uint32_t height, const uint8_t* pixels, int format) = 0;
    virtual void readPixelsFromVRAM(uint32_t texture, int32_t x, int32_t y, int32_t width,
                                    int32_t height, uint8_t* out) = 0;

    virtual uint32_t getMaxTextureSize() const { return m_maxTextureSize; }
    virtual void setTextureNonPowerOfTwoSupport(bool support) { m_textureNonPowerOfTwoSupport = support; }
    virtual bool isTextureNonPowerOfTwoSupport() const { return m_textureNonPowerOfTwoSupport; }
    virtual void setMipmapsEnabled(bool enabled) { m_mipmapsEnabled = enabled; }
    virtual bool isMipmapsEnabled() const { return m_mipmapsEnabled; }

    // v itself when 0 or a power of two, else the next power of two.
    static uint32_t nextPowerOfTwo(uint32_t v) {
        if (v == 0 || (v & (v - 1)) == 0) return v;
        if (v > 0x80000000u) return 0x80000000u;
        --v;
        v |= v >> 1; v |= v >> 2; v |= v >> 4; v |= v >> 8; v |= v >> 16;
        return v + 1;
    }

protected:
    uint32_t m_maxTextureSize = 256;
    bool m_mipmapsEnabled = false;
    std::atomic<bool> m_textureNonPowerOfTwoSupport{true};
};

namespace detail {
inline std::atomic<RenderSystem*>& renderSystemSlot() {
    static std::atomic<RenderSystem*> slot{nullptr};
    return slot;
}
} // namespace detail

// The platform hands its render system over when it has created it, and null
// before it deletes it.
inline void setRenderSystem(RenderSystem* renderSystem) { detail::renderSystemSlot() = renderSystem; }
// Null until a window with its render system exists.
inline RenderSystem* getRenderSystem() { return detail::renderSystemSlot().load(); }

} // namespace QeltEngine
