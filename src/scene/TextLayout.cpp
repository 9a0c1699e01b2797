/*
 * Turns UTF-16 text into positioned lines for one font. build splits paragraphs at line feeds and
 * words at spaces and CJK break opportunities, then measures each word. It next searches equal
 * size steps for the largest at which attempt fits the lines into the bounds, and places the block
 * by alignment and hot spot. walkGlyphs replays the stored lines with a moving pen; the two emit
 * functions use it to write bitmap-page quads or a TrueType pixel buffer, and both read state left
 * by the last build. measurePrefixWidths repeats the same width sums unit by unit without building
 * lines.
 */
#include "scene/TextLayout.h"

#include "resources/FreeTypeFont.h"

#include <algorithm>
#include <cmath>

namespace QeltEngine {

bool TextLayout::isCJKCharacter(char16_t c) {
    // Every range below starts at or above 0x2E80, so lower units return at once.
    if (c < 0x2E80) return false;
    return (c >= 0x4E00 && c < 0x9FCF) || (c >= 0x3400 && c < 0x4DBF) || (c >= 0xF900 && c < 0xFAFF) ||
           (c >= 0x3190 && c < 0x319F) || (c >= 0x2E80 && c < 0x2EFF) || (c >= 0x2F00 && c < 0x2FDF) ||
           (c >= 0x31C0 && c < 0x31EF) || (c >= 0x3000 && c < 0x303F) || (c >= 0xFF00 && c < 0xFFEF) ||
           (c >= 0x3040 && c <= 0x309F) || (c >= 0x30A0 && c <= 0x30FF) || (c >= 0xAC00 && c < 0xD7AF);
}

bool TextLayout::canEndLineWith(char16_t c) {
    // Opening quotes and brackets belong to what follows them.
    static const char16_t kOpening[] = {0x2018, 0x201C, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010,
                                        0x3014, 0x3016, 0x301A, 0x301D, 0xFF08, 0xFF3B, 0xFF5B};
    // True unless c is one of the listed opening marks.
    return std::find(std::begin(kOpening), std::end(kOpening), c) == std::end(kOpening);
}

bool TextLayout::canStartLineWith(char16_t c) {
    // Closing punctuation, small kana, iteration and prolonged-sound marks.
    static const char16_t kClosing[] = {
        0x2019, 0x201D, 0x2026, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011,
        0x3015, 0x3017, 0x301B, 0x301C, 0x301E, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063,
        0x3083, 0x3085, 0x3087, 0x308E, 0x309D, 0x309E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
        0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE,
        0xFF01, 0xFF09, 0xFF0C, 0xFF0D, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF64,
        0xFF65};
    return std::find(std::begin(kClosing), std::end(kClosing), c) == std::end(kClosing);
}

std::vector<TextLayout::Line> TextLayout::splitParagraphs(const std::u16string& text) {
    std::vector<Line> paragraphs;
    size_t start = 0;
    while (true) {
        // With no further line feed, find gives npos, which is clamped to the size, so the last
        // paragraph runs to the end; a trailing line feed yields one more, empty, paragraph.
        const size_t end = std::min(text.find(u'\n', start), text.size());
        Line line;
        const std::u16string paragraph = text.substr(start, end - start);
        size_t wordStart = 0;
        while (true) {
            // Consecutive spaces give empty words, which are kept so that each space still counts
            // as a gap.
            const size_t wordEnd = std::min(paragraph.find(u' ', wordStart), paragraph.size());
            // Cut the word at every CJK break opportunity; each piece follows
            // the previous one without a space. One pass over the word.
            size_t pieceStart = wordStart;
            for (size_t j = wordStart; j + 1 < wordEnd; ++j) {
                const char16_t a = paragraph[j], b = paragraph[j + 1];
                // A break is allowed between a and b when either is CJK, a is not an opening mark
                // and b is not a closing one. Example: a word of three CJK ideographs becomes
                // three one-character pieces, the first with joined false and the other two true.
                if ((isCJKCharacter(a) || isCJKCharacter(b)) && canEndLineWith(a) && canStartLineWith(b)) {
                    Word head;
                    head.text = paragraph.substr(pieceStart, j + 1 - pieceStart);
                    head.joined = pieceStart != wordStart;
                    line.words.push_back(std::move(head));
                    pieceStart = j + 1;
                }
            }
            Word word;
            word.text = paragraph.substr(pieceStart, wordEnd - pieceStart);
            // The tail piece is joined only if the word was cut; an uncut word keeps joined false
            // and is set off by a space.
            word.joined = pieceStart != wordStart;
            line.words.push_back(std::move(word));
            if (wordEnd >= paragraph.size()) break;
            wordStart = wordEnd + 1;
        }
        paragraphs.push_back(line);
        if (end >= text.size()) break;
        start = end + 1;
    }
    return paragraphs;
}

Vector2f TextLayout::anchorOf(int hotSpotType, float w, float h) {
    switch (hotSpotType) {
    case ETextHotSpotTypeLeftTop: return Vector2f(0, 0);
    case ETextHotSpotTypeTop: return Vector2f(w / 2, 0);
    case ETextHotSpotTypeRightTop: return Vector2f(w, 0);
    case ETextHotSpotTypeLeft: return Vector2f(0, h / 2);
    case ETextHotSpotTypeCenter: return Vector2f(w / 2, h / 2);
    case ETextHotSpotTypeRight: return Vector2f(w, h / 2);
    case ETextHotSpotTypeLeftBottom: return Vector2f(0, h);
    case ETextHotSpotTypeBottom: return Vector2f(w / 2, h);
    case ETextHotSpotTypeRightBottom: return Vector2f(w, h);
    // An unknown hot-spot value anchors at the left top.
    default: return Vector2f(0, 0);
    }
}

void TextLayout::build(Font& font, const std::u16string& text, const Settings& settings) {
    m_settings = settings;
    // Clamped again, so settings built by any caller still keep the line step non-negative.
    if (m_settings.linesIndent < -1) m_settings.linesIndent = -1;
    m_spaceWidth = font.getSpaceWidth();
    m_bitmapFont = font.isBitmapFont();

    // Measuring.
    m_paragraphs = splitParagraphs(text);
    // A glyph the font lacks is drawn as '?'; if there is no '?' either, the character is dropped
    // from the word.
    const Font::GlyphData* question = font.getGlyph(u'?');
    for (Line& paragraph : m_paragraphs) {
        for (Word& word : paragraph.words) {
            word.glyphs.clear();
            word.width = 0;
            for (char16_t c : word.text) {
                const Font::GlyphData* glyph = font.getGlyph(static_cast<uint16_t>(c));
                if (!glyph) glyph = question;
                if (!glyph) continue;
                word.glyphs.push_back(glyph);
                // Widths here are in font units, scaled later by attempt; the letter gap is
                // likewise added unscaled, once between each pair of glyphs.
                word.width += glyph->getAdvance();
            }
            if (word.glyphs.size() > 1)
                word.width += m_settings.lettersIndent * static_cast<float>(word.glyphs.size() - 1);
        }
    }
    m_lastParagraphDescent = 0;
    // TrueType text adds the deepest descent among the last paragraph's glyphs below the last
    // line, so descenders fit in the height; bitmap fonts skip this.
    if (!m_bitmapFont && !m_paragraphs.empty()) {
        for (const Word& word : m_paragraphs.back().words)
            for (const Font::GlyphData* glyph : word.glyphs)
                if (const auto* ft = dynamic_cast<const FreeTypeFont::FreeTypeGlyphData*>(glyph))
                    m_lastParagraphDescent = std::max(m_lastParagraphDescent, ft->descent);
    }

    // Fit search: the size shrinks in equal steps until the text fits. Each
    // step is computed from its index, so rounding never leaves a tiny
    // positive size that "fits".
    const float fontSize = m_settings.fontSize;
    const int steps = std::max(1, m_settings.shrinkSteps);
    m_fitted = false;
    m_scale = 0;
    m_lines.clear();
    m_blockSize = Vector2f();
    // A non-positive size leaves no lines, zero scale and a zero block, which the emit functions
    // treat as nothing to draw.
    if (fontSize > 0) {
        for (int k = 0; k < steps && !m_fitted; ++k) {
            // Example: fontSize 20 with 10 steps tries 20, 18, 16 … 2 and keeps the first size
            // that fits.
            const float scale = fontSize * static_cast<float>(steps - k) / static_cast<float>(steps);
            std::vector<Line> lines;
            Vector2f size;
            if (attempt(scale, false, lines, size)) {
                m_fitted = true;
                m_scale = scale;
                m_lines.swap(lines);
                m_blockSize = size;
            }
        }
        // Bounds smaller than the last step: show the text at that step,
        // overflowing the bounds, rather than nothing.
        if (!m_fitted) {
            m_scale = fontSize / static_cast<float>(steps);
            // The forced attempt always returns lines, which may be wider or taller than the
            // bounds.
            attempt(m_scale, true, m_lines, m_blockSize);
        }
    }

    // Placement.
    const Vector2f& bounds = m_settings.bounds;
    float w = m_blockSize.x;
    float h = m_blockSize.y;
    // Justified text is as wide as the bounds, or zero wide when there is no width bound.
    if (m_settings.alignment == ETextHorizontalAlignmentJustify) w = bounds.x > 0 ? bounds.x : 0;
    const float textW = w, textH = h;
    m_yOffset = 0;
    // A height bound centers the block vertically; a width bound offsets it by alignment and
    // widens the placed box to the bounds. Example: an 80×30 block, bounds 200×100, center
    // alignment and hot spot give y offset 35, x offset 60, a box from (−100, −50) sized 200×100
    // and a text rectangle from (−40, −15) sized 80×30.
    if (bounds.y > 0) {
        m_yOffset = (bounds.y - h) * 0.5f;
        h = bounds.y;
    }
    m_xOffset = 0;
    if (bounds.x > 0) {
        if (m_settings.alignment == ETextHorizontalAlignmentCenter) m_xOffset = (bounds.x - w) * 0.5f;
        else if (m_settings.alignment == ETextHorizontalAlignmentRight) m_xOffset = bounds.x - w;
        w = bounds.x;
    }
    // lineStart and justification align each line against this width.
    m_width = w;
    m_hotSpot = anchorOf(m_settings.hotSpotType, w, h);
    m_boundingBox = Rectanglef(Vector2f(-m_hotSpot.x, -m_hotSpot.y), Vector2f(w, h));
    m_textRect = Rectanglef(Vector2f(-m_hotSpot.x + m_xOffset, -m_hotSpot.y + m_yOffset), Vector2f(textW, textH));
}

std::vector<float> TextLayout::measurePrefixWidths(Font& font, const std::u16string& text, float fontSize,
                                                   float lettersIndent) {
    // The sums build() and attempt() make, taken unit by unit: words at
    // spaces (one space width between words, also between empty ones),
    // glyph advances with the letter gap between the glyphs of a word, and
    // the widest line at line feeds.
    std::vector<float> widths(text.size() + 1, 0.0f);
    // A non-positive or NaN size gives all zeros.
    if (!(fontSize > 0)) return widths;
    const float spaceWidth = fontSize * font.getSpaceWidth();
    const float letterGap = fontSize * lettersIndent;
    const Font::GlyphData* question = font.getGlyph(u'?');
    float line = 0;
    float widest = 0;
    bool wordHasGlyph = false;
    for (size_t k = 0; k < text.size(); ++k) {
        const char16_t c = text[k];
        // A line feed closes the line; later entries keep the widest finished line as a floor.
        if (c == u'\n') {
            widest = std::max(widest, line);
            line = 0;
            wordHasGlyph = false;
        } else if (c == u' ') {
            // Each space adds a full space width, matching the gap attempt puts between words,
            // empty ones included.
            line += spaceWidth;
            wordHasGlyph = false;
        } else {
            const Font::GlyphData* glyph = font.getGlyph(static_cast<uint16_t>(c));
            if (!glyph) glyph = question;
            if (glyph) {
                // The letter gap goes only between glyphs of one word; a space or line feed resets
                // the flag.
                if (wordHasGlyph) line += letterGap;
                line += glyph->getAdvance() * fontSize;
                wordHasGlyph = true;
            }
        }
        // Entry k + 1 is the width after unit k: the current line or the widest earlier line,
        // whichever is larger.
        widths[k + 1] = std::max(widest, line);
    }
    return widths;
}

bool TextLayout::attempt(float scale, bool force, std::vector<Line>& lines, Vector2f& size) const {
    // Lines are appended as they fill, each word copied once: time and memory
    // stay linear in the text however narrow the bounds.
    lines.clear();
    const float spaceWidth = scale * m_spaceWidth;
    const float letterGap = scale * m_settings.lettersIndent;
    const float boundX = m_settings.bounds.x, boundY = m_settings.bounds.y;
    // Each line moves y down by (1 + linesIndent) × scale; e.g. scale 20 with linesIndent 0.5
    // gives 30 per line.
    const float lineStep = (1 + m_settings.linesIndent) * scale;
    float y = 0;
    float blockWidth = 0;
    auto finishLine = [&](Line& line, float width, bool wrapped) {
        line.width = width;
        line.wrapped = wrapped;
        blockWidth = std::max(blockWidth, width);
        lines.push_back(std::move(line));
        line = Line();
        y += lineStep;
        // False when the new y passes the height bound and the attempt is not forced, which
        // abandons this scale.
        return !(boundY > 0 && y > boundY && !force);
    };
    for (const Line& paragraph : m_paragraphs) {
        Line line;
        float sum = 0;
        for (const Word& word : paragraph.words) {
            float w = word.width * scale;
            const bool first = line.words.empty();
            // A joined CJK piece follows with only the letter gap; other words follow a space.
            if (!first) w += word.joined ? letterGap : spaceWidth;
            if (boundX > 0 && sum + w > boundX) {
                // A word that overflows as the first on its line, or is wider than the bounds on
                // its own, cannot fit at this scale; a forced attempt places it anyway.
                if (first || (w > boundX && !force)) {
                    if (!force) return false;
                } else {
                    // The word starts the next line, without its gap.
                    if (!finishLine(line, sum, true)) return false;
                    sum = 0;
                    // On the new line, the word's width is counted without its gap.
                    w = word.width * scale;
                    if (w > boundX && !force) return false;
                }
            }
            line.words.push_back(word);
            sum += w;
        }
        // Each paragraph's last line is not marked wrapped, so justification leaves it
        // unstretched.
        if (!finishLine(line, sum, false)) return false;
    }
    if (!m_bitmapFont) {
        // The descent is checked against the height bound as well.
        y += scale * m_lastParagraphDescent;
        if (boundY > 0 && y > boundY && !force) return false;
    }
    // The size is the widest line by the total height, line spacing and descent included.
    size = Vector2f(blockWidth, y);
    return true;
}

float TextLayout::lineStart(const Line& line) const {
    switch (m_settings.alignment) {
    // Center and right lines align within m_width; left and justified lines start at 0.
    case ETextHorizontalAlignmentCenter: return (m_width - line.width) * 0.5f;
    case ETextHorizontalAlignmentRight: return m_width - line.width;
    default: return 0;
    }
}

template <class EmitFn>
void TextLayout::walkGlyphs(const Vector2f& origin, EmitFn emit) const {
    const float s = m_scale;
    const float letterGap = s * m_settings.lettersIndent;
    const float spaceWidth = s * m_spaceWidth;
    Vector2f pen = origin;
    for (const Line& line : m_lines) {
        pen.x = origin.x + lineStart(line);
        float justifyGap = 0;
        // Only wrapped lines with two or more words are stretched; the extra gap is added at
        // spaces, not between joined pieces.
        if (m_settings.alignment == ETextHorizontalAlignmentJustify && line.wrapped && line.words.size() > 1)
            justifyGap = (m_width - line.width) / static_cast<float>(line.words.size() - 1);
        for (size_t wi = 0; wi < line.words.size(); ++wi) {
            const Word& word = line.words[wi];
            if (wi > 0) pen.x += word.joined ? letterGap : spaceWidth + justifyGap;
            for (size_t gi = 0; gi < word.glyphs.size(); ++gi) {
                if (gi > 0) pen.x += letterGap;
                // The pen is not moved here by the glyph's own width; each emit callback must
                // advance pen.x, as the bitmap fallback does.
                emit(word.glyphs[gi], pen);
            }
        }
        // Uses the same line step as attempt, so glyph rows land where the measured height assumed
        // them.
        pen.y += (1 + m_settings.linesIndent) * s;
    }
}

void TextLayout::emitBitmapGlyphs(Font& font, std::vector<FontPageRecord>& pages) const {
    // Every record is reset, then a first pass counts glyphs per page so each buffer is sized once
    // before emitting.
    for (FontPageRecord& page : pages) page = FontPageRecord();
    if (!(m_scale > 0)) return;
    for (const Line& line : m_lines)
        for (const Word& word : line.words)
            for (const Font::GlyphData* glyph : word.glyphs)
                if (glyph->page < pages.size()) ++pages[glyph->page].count;
    for (FontPageRecord& page : pages) {
        page.vertices.resize(static_cast<size_t>(page.count) * 4);
        page.texCoords.resize(static_cast<size_t>(page.count) * 4);
        page.indices.resize(static_cast<size_t>(page.count) * 6);
    }
    const float s = m_scale;
    // The origin is the box's left top moved down by the vertical offset; horizontal alignment
    // comes from lineStart inside walkGlyphs.
    walkGlyphs(Vector2f(-m_hotSpot.x, m_yOffset - m_hotSpot.y),
               [&](const Font::GlyphData* glyph, Vector2f& pen) {
                   if (glyph->page < pages.size()) font.emitGlyph(pages[glyph->page], glyph, pen, s);
                   else pen.x += glyph->getAdvance() * s;
               });
}

namespace {

int pixelExtent(float size, int resolution, uint32_t maxTextureSize) {
    const float scaled = size * static_cast<float>(resolution);
    // Example: 10.03 becomes 10 and 10.2 becomes 11, since fractions up to 0.05 are dropped; the
    // result is capped at the texture size limit.
    if (!(scaled > 0)) return 0;
    float whole = std::floor(scaled);
    if (scaled - whole > 0.05f) whole += 1;
    if (whole > static_cast<float>(maxTextureSize)) whole = static_cast<float>(maxTextureSize);
    return static_cast<int>(whole);
}

} // namespace

bool TextLayout::emitTrueTypeGlyphs(FreeTypeFont& font, FontPageRecord& page, int resolution,
                                    uint32_t maxTextureSize) const {
    page = FontPageRecord();
    // Any resolution other than 2 is treated as 1.
    page.resolution = resolution == 2 ? 2 : 1;
    page.pixelWidth = pixelExtent(m_textRect.getWidth(), page.resolution, maxTextureSize);
    page.pixelHeight = pixelExtent(m_textRect.getHeight(), page.resolution, maxTextureSize);
    // Nothing is rendered when either side is zero or the scale is not positive; the caller then
    // leaves its surface alone.
    if (page.pixelWidth <= 0 || page.pixelHeight <= 0 || !(m_scale > 0)) return false;
    page.pixels.assign(static_cast<size_t>(page.pixelWidth) * static_cast<size_t>(page.pixelHeight) * 4, 0);
    for (const Line& line : m_lines)
        for (const Word& word : line.words) page.count += static_cast<int32_t>(word.glyphs.size());
    // The font writes into page only while it is the target; the target is reset to null
    // afterwards.
    font.setTargetBitmap(&page);
    const float s = m_scale;
    // The pixel buffer covers only the text rectangle, so the origin removes the horizontal offset
    // that lineStart adds for bounds wider than the text; the first line starts at the top row.
    walkGlyphs(Vector2f(-m_xOffset, 0), [&](const Font::GlyphData* glyph, Vector2f& pen) {
        font.emitGlyph(page, glyph, pen, s);
    });
    font.setTargetBitmap(nullptr);
    return true;
}

} // namespace QeltEngine
