#pragma once
#include "resources/TextureSize.h"
#include <atomic>
#include <cstdint>

namespace QeltEngine {

// What textures need of the graphics card: handles, uploads, read-back and
// the size rules. The render system is the one device; the platform hands it
// over (setRenderSystem), and textures reach it through getTextureDevice().
class TextureDevice {
public:
    // Pixel format codes: 0 RGBA, 1 RGB, 2 alpha only, 3 luminance.
    virtual void createTextureHandle(uint32_t& handle, uint32_t width, uint32_t height,
                                     const uint8_t* pixels, int format) = 0;
    virtual void deleteTextureHandle(uint32_t handle) = 0;
    // The size unchanged with non-power-of-two support, else each side rounded
    // up to a power of two. Called on the loader thread too.
    virtual TextureSize getTextureSize(const TextureSize& size) = 0;
    virtual void setTextureData(uint32_t handle, uint32_t x, uint32_t y, uint32_t width,
                                uint32_t height, const uint8_t* pixels, int format) = 0;
    virtual void readPixelsFromVRAM(uint32_t texture, int32_t x, int32_t y, int32_t width,
                                    int32_t height, uint8_t* out) = 0;
    virtual bool isTextureNonPowerOfTwoSupport() const = 0;
    virtual void setMipmapsEnabled(bool enabled) = 0;
    virtual bool isMipmapsEnabled() const = 0;

protected:
    ~TextureDevice() = default;
};

namespace detail {
inline std::atomic<TextureDevice*>& textureDeviceSlot() {
    static std::atomic<TextureDevice*> slot{nullptr};
    return slot;
}
} // namespace detail

// The device, or null while there is no render system.
inline TextureDevice* getTextureDevice() { return detail::textureDeviceSlot().load(); }

} // namespace QeltEngine
