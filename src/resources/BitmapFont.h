#pragma once
#include "foundation/Rectangle.h"
#include "resources/Font.h"
#include <map>
#include <memory>
#include <vector>

namespace QeltEngine {

// A font of the BMFont XML format (".fnt"): glyphs live in page textures and
// are drawn as textured quads.
class BitmapFont : public Font {
public:
    class BitmapGlyphData : public GlyphData {
    public:
        float getAdvance() const override { return xoffset + width + trailingSpacing; }
        Rectanglef textureRect; // texture coordinates 0..1 of the page
        float width = 0;
        float height = 0;
        float xoffset = 0;
        float yoffset = 0;
        float trailingSpacing = 0;
    };

    BitmapFont(const std::string& relativePath, const std::string& cacheKey);
    ~BitmapFont() override;

    // The built-in "(system font)", ready, in no cache.
    static BitmapFont* createSystemFont();

    const GlyphData* getGlyph(uint16_t code) override;
    float getSpaceWidth() const override { return m_baselineFactor; }
    float getNativeSize() const override { return m_lineHeight; }
    bool loadFromStream(DataStream* stream, Texture* pageTexture) override;
    int getPageCount() const override { return static_cast<int>(m_pages.size()); }
    bool hasGlyphs() const override { return !m_pages.empty() && !m_glyphs.empty(); }
    bool isBitmapFont() const override { return true; }
    void emitGlyph(FontPageRecord& target, const GlyphData* glyph, Vector2f& pen, float size) override;

    Texture* getPage(int index) const;
    size_t getGlyphCount() const { return m_glyphs.size(); }

private:
    std::map<uint16_t, std::unique_ptr<BitmapGlyphData>> m_glyphs;
    float m_lineHeight = 0;
    float m_baselineFactor = 0.35f;
    std::vector<RefPtr<Texture>> m_pages;
};

} // namespace QeltEngine
