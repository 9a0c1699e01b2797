#pragma once
#include "foundation/Rectangle.h"
#include "foundation/Vector2.h"
#include "resources/Font.h"
#include <cstdint>
#include <string>
#include <vector>

namespace QeltEngine {

class FreeTypeFont;

enum ETextHorizontalAlignment {
    ETextHorizontalAlignmentLeft = 0,
    ETextHorizontalAlignmentCenter = 1,
    ETextHorizontalAlignmentRight = 2,
    ETextHorizontalAlignmentJustify = 3
};

enum ETextHotSpotType {
    ETextHotSpotTypeLeftTop = 0,
    ETextHotSpotTypeTop = 1,
    ETextHotSpotTypeRightTop = 2,
    ETextHotSpotTypeLeft = 3,
    ETextHotSpotTypeCenter = 4,
    ETextHotSpotTypeRight = 5,
    ETextHotSpotTypeLeftBottom = 6,
    ETextHotSpotTypeBottom = 7,
    ETextHotSpotTypeRightBottom = 8
};

// One layout run of a text: paragraphs and words, line breaking (with the
// break rules of Chinese, Japanese and Korean), the shrink-to-fit search and
// the placement of the block around the hot spot. Independent of drawing, so
// a text can be measured without a window; the text entity turns the result
// into surfaces.
class TextLayout {
public:
    struct Word {
        std::u16string text;
        std::vector<const Font::GlyphData*> glyphs;
        float width = 0; // font units (fractions of the size)
        bool joined = false; // follows its predecessor without a space
    };
    struct Line {
        std::vector<Word> words;
        float width = 0; // pixels at the layout's scale
        bool wrapped = false;
    };
    struct Settings {
        float fontSize = 0;
        int shrinkSteps = 10;
        float lettersIndent = 0;
        float linesIndent = 0;
        Vector2f bounds;
        int alignment = ETextHorizontalAlignmentCenter;
        int hotSpotType = ETextHotSpotTypeCenter;
    };

    // Splits, measures, fits and places. Glyphs come from font; a character it
    // lacks shows its "?", and one without even that is left out.
    void build(Font& font, const std::u16string& text, const Settings& settings);

    // The widths of a text's leading pieces as build() lays it out with no
    // bounds (so at scale fontSize): entry k is the block width of the first
    // k UTF-16 units, entry 0 is 0 and the last the whole text's width. One
    // pass over the text: a caller that needs the width before every
    // position (a click into a text field) does not lay it out once per
    // position.
    static std::vector<float> measurePrefixWidths(Font& font, const std::u16string& text, float fontSize,
                                                  float lettersIndent);

    // Bitmap fonts: quads in the entity's local space, one record per page.
    void emitBitmapGlyphs(Font& font, std::vector<FontPageRecord>& pages) const;
    // TrueType fonts: the RGBA picture of textRect in page; false (and no
    // glyph drawn) when the picture would have no pixels.
    bool emitTrueTypeGlyphs(FreeTypeFont& font, FontPageRecord& page, int resolution,
                            uint32_t maxTextureSize) const;

    float getScale() const { return m_scale; }
    const Vector2f& getBlockSize() const { return m_blockSize; }
    const std::vector<Line>& getLines() const { return m_lines; }
    const Rectanglef& getTextRect() const { return m_textRect; }
    const Rectanglef& getBoundingBox() const { return m_boundingBox; }
    const Vector2f& getHotSpot() const { return m_hotSpot; }
    bool fitted() const { return m_fitted; }

    static bool isCJKCharacter(char16_t c);
    static bool canEndLineWith(char16_t c);
    static bool canStartLineWith(char16_t c);
    // Paragraphs at line feeds, words at spaces, extra words at CJK breaks.
    static std::vector<Line> splitParagraphs(const std::u16string& text);
    // The anchor of a w x h block for a hot-spot type.
    static Vector2f anchorOf(int hotSpotType, float w, float h);

private:
    bool attempt(float scale, bool force, std::vector<Line>& lines, Vector2f& size) const;
    float lineStart(const Line& line) const;
    template <class EmitFn>
    void walkGlyphs(const Vector2f& origin, EmitFn emit) const;

    Settings m_settings;
    float m_spaceWidth = 0; // font units
    bool m_bitmapFont = true;
    float m_lastParagraphDescent = 0;
    std::vector<Line> m_paragraphs;

    float m_scale = 0;
    bool m_fitted = false;
    Vector2f m_blockSize;
    float m_width = 0; // the placed block's width (bounds.x when bounded)
    float m_xOffset = 0;
    float m_yOffset = 0;
    std::vector<Line> m_lines;
    Rectanglef m_textRect;
    Rectanglef m_boundingBox;
    Vector2f m_hotSpot;
};

} // namespace QeltEngine
