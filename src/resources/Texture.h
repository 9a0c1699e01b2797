#pragma once
#include "foundation/Vector2.h"
#include "resources/Resource.h"
#include "resources/TexturePixelFormat.h"
#include <cstdint>
#include <memory>
#include <vector>

struct lua_State;

namespace QeltEngine {

class DataStream;
class PixelsBuffer;
class ResourceManager;

// One image in video memory. A file texture is decoded on the loader thread
// into a buffer of the render system's texture size (image top-left, last
// column and row repeated into the margin) and uploaded on the main thread,
// which then frees the CPU copy. Created textures start empty.
class Texture : public Resource {
public:
    // File texture (the resource manager's getResource).
    Texture(const std::string& relativePath, const std::string& cacheKey);
    // Created texture: named by its own address followed by `name`.
    Texture(const std::string& name, uint32_t width, uint32_t height, TexturePixelFormat format);
    ~Texture() override;

    // The system font's page, decoded at once from the embedded image.
    static Texture* createSystemFontPage();

    void load() override;
    void postLoad() override;

    // Context-loss rebuilds (main thread).
    void reload();
    void reloadCreated();
    void reloadSystemFontPage();

    Vector2f getUVScale() const;
    bool isOpaqueAt(const Vector2f& point) const;
    int getOriginalWidth() const { return static_cast<int>(m_width); }
    int getOriginalHeight() const { return static_cast<int>(m_height); }
    int getTextureWidth() const { return static_cast<int>(m_textureWidth); }
    int getTextureHeight() const { return static_cast<int>(m_textureHeight); }
    TexturePixelFormat getPixelFormat() const { return m_format; }
    uint32_t getMemory() const { return m_memory; }
    uint32_t getTextureHandle() const { return m_handle; }
    bool hasTextureHandle() const { return m_hasHandle; }
    // The decoded pixels between load and upload (null otherwise).
    const uint8_t* getPixels() const { return m_pixels; }

    // A whole buffer of texture width x texture height pixels in the texture's format.
    void updateContent(const uint8_t* pixels);
    // The buffer's RGBA data into its rectangle; refused when it does not fit.
    void updateContent(const PixelsBuffer& buffer);
    std::unique_ptr<PixelsBuffer> extractContent();
    std::unique_ptr<PixelsBuffer> extractContent(int x, int y, int width, int height);

    static void registerLua(lua_State* L);

    // Repeats the image's last column and row (at most 2 pixels) into the
    // margin of an RGBA buffer.
    static void expandNonPotBitmapLines(uint8_t* pixels, uint32_t width, uint32_t height,
                                        uint32_t textureWidth, uint32_t textureHeight);

private:
    enum class Kind { File, Created, SystemFontPage };
    explicit Texture(Kind kind);
    void decodeFile();
    DataStream* openOwnFile(ResourceManager* manager) const;
    void reloadSystemFontPageData();
    void buildAlphaMask(int threshold);
    void freePixels();

    Kind m_kind = Kind::File;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_textureWidth = 0;
    uint32_t m_textureHeight = 0;
    TexturePixelFormat m_format = TPF_NOT_SET;
    uint8_t* m_pixels = nullptr;
    uint32_t m_memory = 0;
    std::vector<uint8_t> m_alphaMask;
    bool m_ownsPixels = false;
    uint32_t m_handle = 0;
    bool m_hasHandle = false;
    bool m_memoryCounted = false;
    bool m_mipmaps = false;
};

} // namespace QeltEngine
