#pragma once
#include "foundation/Vector2.h"
#include "resources/Resource.h"
#include <cstdint>
#include <vector>

struct lua_State;

namespace QeltEngine {

class DataStream;
class Texture;
struct FontStyleSettings;

// What a text lays out into, one record per font page. Bitmap fonts append
// quads (4 vertices, 4 texture coordinates, 6 indices each); TrueType fonts
// draw into the RGBA pixels of page 0.
struct FontPageRecord {
    int32_t filled = 0; // quads written so far
    int32_t count = 0;  // glyphs on this page
    std::vector<Vector2f> vertices;
    std::vector<Vector2f> texCoords;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> pixels;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    int32_t resolution = 1;
};

// A text font. Glyph sizes are in units of the font's own size, so one font
// serves every text size.
class Font : public Resource {
public:
    class GlyphData {
    public:
        virtual ~GlyphData() = default;
        // How far the pen moves, in units of the font's native size.
        virtual float getAdvance() const = 0;
        uint8_t page = 0;
    };

    Font(const std::string& relativePath, const std::string& cacheKey);

    // Reads the file on the loader thread; a failure leaves an empty font.
    void load() override;

    virtual const GlyphData* getGlyph(uint16_t code) = 0;
    virtual float getSpaceWidth() const = 0;
    virtual float getNativeSize() const = 0;
    virtual bool loadFromStream(DataStream* stream, Texture* pageTexture) = 0;
    virtual int getPageCount() const = 0;
    // False for a font that has no glyph at all (its file could not be read).
    virtual bool hasGlyphs() const { return getPageCount() > 0; }
    virtual bool isBitmapFont() const { return false; }
    virtual void applyStyleSettings(const FontStyleSettings&) {}
    virtual void emitGlyph(FontPageRecord& target, const GlyphData* glyph, Vector2f& pen, float size) = 0;

    static void registerLua(lua_State* L);
};

} // namespace QeltEngine
