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
//
// Everything the main thread reads of a texture (its sizes, format, memory
// and hit mask) is written on the main thread only: the loader thread's
// decoding is kept apart until postLoad takes it over whole, so a hit test,
// a draw or a script sees either no picture (size 0) or all of it.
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
    // The decoded pixels waiting for the upload: only between a load and a
    // postLoad that both ran on the calling thread (null otherwise).
    const uint8_t* getPixels() const { return m_decoded ? m_decoded->pixels.get() : nullptr; }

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

    // One decoding's result, made whole on the thread that decodes and
    // handed to the main thread as one piece (the resource manager's done
    // list orders the two). A failed decoding is one of size 0.
    struct Decoded {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        TexturePixelFormat format = TPF_NOT_SET; // not set: the texture keeps its own
        uint32_t memory = 0;
        std::unique_ptr<uint8_t[]> pixels;
        std::vector<uint8_t> alphaMask;
    };

    explicit Texture(Kind kind);
    std::unique_ptr<Decoded> decodeFile() const;
    DataStream* openOwnFile(ResourceManager* manager) const;
    void reloadSystemFontPageData();
    static void buildAlphaMask(Decoded& image, int threshold);

    Kind m_kind = Kind::File;
    // Main thread only.
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_textureWidth = 0;
    uint32_t m_textureHeight = 0;
    TexturePixelFormat m_format = TPF_NOT_SET;
    uint32_t m_memory = 0;
    std::vector<uint8_t> m_alphaMask;
    // Written by load (on the loader thread for a queued texture), taken by
    // postLoad; nothing else reads it while a load is in flight.
    std::unique_ptr<Decoded> m_decoded;
    uint32_t m_handle = 0;
    bool m_hasHandle = false;
    bool m_memoryCounted = false;
    bool m_mipmaps = false;
};

} // namespace QeltEngine
