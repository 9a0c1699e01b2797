#pragma once
#include "resources/Font.h"
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_LibraryRec_* FT_Library;

namespace QeltEngine {

// A TrueType/OpenType font (".ttf", ".ttc", ".otf"), kept in memory. Every
// face of the file is a style named by the face's style name. Glyphs are
// rendered with FreeType straight into an RGBA bitmap, optionally outlined.
class FreeTypeFont : public Font {
public:
    class FreeTypeGlyphData : public GlyphData {
    public:
        float getAdvance() const override { return advance; }
        uint16_t code = 0;
        float advance = 0;
        float descent = 0;
    };

    struct StyleEntry {
        int faceIndex = 0;
        FT_Face face = nullptr;
        std::map<float, std::map<uint16_t, std::unique_ptr<FreeTypeGlyphData>>> glyphCache;
        float baselineFactor = 0;
    };

    FreeTypeFont(const std::string& relativePath, const std::string& cacheKey);
    ~FreeTypeFont() override;

    const GlyphData* getGlyph(uint16_t code) override;
    float getSpaceWidth() const override;
    float getNativeSize() const override { return m_fontSize; }
    bool loadFromStream(DataStream* stream, Texture* pageTexture) override;
    int getPageCount() const override { return 1; }
    bool hasGlyphs() const override;
    void applyStyleSettings(const FontStyleSettings& settings) override;
    void emitGlyph(FontPageRecord& target, const GlyphData* glyph, Vector2f& pen, float size) override;

    // The bitmap emitGlyph draws into: the record's pixels, pixel size and
    // resolution factor. Drawing is clipped to it.
    void setTargetBitmap(FontPageRecord* target);
    void setSize(float size, float outline);
    void logAvailableStyles() const;

    std::vector<std::string> getStyleNames() const;
    const std::string& getCurrentStyleName() const;
    float getOutlineWidth() const { return m_outlineWidth; }
    float getInnerScale() const { return m_innerScale; }
    void setColors(const uint8_t text[4], const uint8_t outline[4]);

    // The process-wide FreeType library: made on first use (under a lock, by
    // whichever thread comes first), freed by the application at shutdown.
    static FT_Library getLibrary();
    static void releaseLibrary();

    struct SpanTarget {
        uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        uint8_t color[4] = {255, 255, 255, 255};
    };

private:
    void renderOutline(void* outline);

    std::map<std::string, std::unique_ptr<StyleEntry>> m_styles;
    StyleEntry* m_currentStyle = nullptr;
    std::string m_currentStyleName;
    uint8_t m_textColor[4] = {255, 255, 255, 255};
    uint8_t m_outlineColor[4] = {255, 255, 255, 255};
    float m_outlineWidth = 0;
    float m_fontSize = 32;
    float m_innerScale = 1;
    std::vector<uint8_t> m_fileBytes;
    SpanTarget m_spanTarget;
    int m_oversampling = 1;
};

} // namespace QeltEngine
