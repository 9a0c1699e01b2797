/*
 * Reads a whole font file that FreeType can open into memory, opens each face in it as a named
 * style, and rasterises glyphs straight into the RGBA pixels of a FontPageRecord. One process-wide
 * FreeType library is made on first use, and a single mutex is held around the calls into it.
 * Callers set style, colours and size (applyStyleSettings) and point the font at a pixel buffer
 * (setTargetBitmap). They then measure each character with getGlyph and draw it with emitGlyph,
 * which strokes the outline before the fill. Measurements are cached per style and per inner
 * scale.
 */
#include "resources/FreeTypeFont.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "foundation/RegularFile.h"
#include "resources/FontStyleSettings.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

namespace QeltEngine {

namespace {

// FreeType's library object is shared by every face; faces are opened on the
// loader thread while the main thread may render, so every FreeType call goes
// through this lock. It is taken once, by the public entry points; what they
// call with it held reaches the library through libraryLocked().
std::mutex& freeTypeLock() {
    // Allocated once and never destroyed, so the lock stays usable for font destructors that run
    // during static destruction.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

FT_Library g_library = nullptr;

// The library, made on first use; the caller holds freeTypeLock().
FT_Library libraryLocked() {
    // A failed FT_Init_FreeType leaves the library null, and the next call tries again.
    if (!g_library && FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
    return g_library;
}

// Raster callback: blends each covered span into the target in the current colour, clipping rows
// and columns to the bitmap.
void graySpans(int y, int count, const FT_Span* spans, void* user) {
    FreeTypeFont::SpanTarget* target = static_cast<FreeTypeFont::SpanTarget*>(user);
    if (!target->pixels || y < 0 || y >= target->height) return;
    const unsigned ca = target->color[3];
    for (int s = 0; s < count; ++s) {
        // Coverage is scaled by the colour's alpha. Example: coverage 128 with alpha 255 gives a =
        // 128, and a black channel under white text becomes (0 × 127 + 255 × 128) / 255 = 128.
        const unsigned a = spans[s].coverage * ca / 255;
        int x0 = std::max(0, static_cast<int>(spans[s].x));
        int x1 = std::min(target->width, static_cast<int>(spans[s].x) + static_cast<int>(spans[s].len));
        for (int x = x0; x < x1; ++x) {
            uint8_t* p = target->pixels + (static_cast<size_t>(y) * target->width + x) * 4;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::min(255u, (p[c] * (255 - a) + target->color[c] * a) / 255));
            // Alpha adds up rather than blending, capped at 255, so overlapping outline and fill
            // coverage accumulate.
            p[3] = static_cast<uint8_t>(std::min(255u, p[3] + a));
        }
    }
}

// Maps a 0..1 channel to a byte by truncation: 0.5 gives 127, and negatives and NaN give 0.
uint8_t colorByte(float v) {
    float scaled = v * 255.0f;
    if (!(scaled > 0)) return 0;
    if (scaled >= 255) return 255;
    return static_cast<uint8_t>(scaled);
}

} // namespace

FT_Library FreeTypeFont::getLibrary() {
    std::lock_guard<std::mutex> guard(freeTypeLock());
    return libraryLocked();
}

void FreeTypeFont::releaseLibrary() {
    std::lock_guard<std::mutex> guard(freeTypeLock());
    // FT_Done_FreeType also discards every face still open in the library.
    if (g_library) FT_Done_FreeType(g_library);
    g_library = nullptr;
}

FreeTypeFont::FreeTypeFont(const std::string& relativePath, const std::string& cacheKey)
    : Font(relativePath, cacheKey) {}

FreeTypeFont::~FreeTypeFont() {
    std::lock_guard<std::mutex> guard(freeTypeLock());
    // Faces are closed under the lock, and skipped once releaseLibrary has discarded them along
    // with the library.
    for (auto& style : m_styles)
        if (style.second->face && g_library) FT_Done_Face(style.second->face);
    m_styles.clear();
}

bool FreeTypeFont::loadFromStream(DataStream* stream, Texture*) {
    const uint32_t size = stream->getSize();
    if (size == 0) return false;
    if (size > kMaxWholeFileBytes) {
        Log::writeError("Font '%s' is larger than %llu bytes.", stream->getName().c_str(),
                        static_cast<unsigned long long>(kMaxWholeFileBytes));
        return false;
    }
    // The bytes are kept in the object because FreeType reads memory faces from this buffer for as
    // long as they stay open.
    m_fileBytes.assign(size, 0);
    int32_t got = stream->read(m_fileBytes.data(), size);
    // A short read keeps just the bytes received.
    if (got <= 0) return false;
    m_fileBytes.resize(static_cast<size_t>(got));

    std::lock_guard<std::mutex> guard(freeTypeLock());
    FT_Library library = libraryLocked();
    if (!library) return false;
    FT_Face probe = nullptr;
    // Face 0 is opened here only to learn how many faces the file holds.
    if (FT_New_Memory_Face(library, m_fileBytes.data(), static_cast<FT_Long>(m_fileBytes.size()), 0, &probe) != 0)
        return false;
    const FT_Long count = probe->num_faces;
    FT_Done_Face(probe);
    if (count <= 0) return false;

    for (FT_Long i = 0; i < count; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, m_fileBytes.data(), static_cast<FT_Long>(m_fileBytes.size()), i, &face) != 0)
            continue;
        std::unique_ptr<StyleEntry> entry(new StyleEntry);
        entry->faceIndex = static_cast<int>(i);
        entry->face = face;
        // 6400 in 26.6 units at 72 dpi is a 100-pixel size, so the factor below is relative to it.
        // Example: max_advance 3840 (60 pixels) gives 3840 × 0.3 / 6400 = 0.18.
        FT_Set_Char_Size(face, 0, 6400, 72, 72);
        entry->baselineFactor = static_cast<float>(face->size->metrics.max_advance) * 0.3f / 6400.0f;
        const std::string styleName = face->style_name ? face->style_name : "";
        // Faces are keyed by their style name. A later face with the same name replaces the
        // earlier one, which is closed and stops being current.
        auto& slot = m_styles[styleName];
        if (slot) {
            if (m_currentStyle == slot.get()) m_currentStyle = nullptr;
            FT_Done_Face(slot->face);
        }
        slot = std::move(entry);
        // The first face becomes current; the second test picks a later face when none is current,
        // such as after a replacement.
        if (i == 0 || !m_currentStyle) {
            m_currentStyle = slot.get();
            m_currentStyleName = styleName;
        }
    }
    // True once any face has been opened and kept.
    return m_currentStyle != nullptr;
}

std::vector<std::string> FreeTypeFont::getStyleNames() const {
    std::vector<std::string> names;
    for (const auto& style : m_styles) names.push_back(style.first);
    return names;
}

const std::string& FreeTypeFont::getCurrentStyleName() const { return m_currentStyleName; }

float FreeTypeFont::getSpaceWidth() const { return m_currentStyle ? m_currentStyle->baselineFactor : 0; }

bool FreeTypeFont::hasGlyphs() const {
    // Glyph 0 is the font's "missing" shape, not a character.
    return m_currentStyle && m_currentStyle->face && m_currentStyle->face->num_glyphs > 1;
}

const Font::GlyphData* FreeTypeFont::getGlyph(uint16_t code) {
    if (!m_currentStyle) return nullptr;
    // Measurements depend on the inner scale, so each scale has its own map; operator[] creates it
    // on first use.
    auto& cache = m_currentStyle->glyphCache[m_innerScale];
    auto it = cache.find(code);
    if (it != cache.end()) return it->second.get();

    std::lock_guard<std::mutex> guard(freeTypeLock());
    FT_Face face = m_currentStyle->face;
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // Index 0 means the face has no glyph for this code.
    if (index == 0) return nullptr;
    // In 26.6 units. Example: fontSize 32 with outline 2 gives inner scale (32 − 4) / 32 = 0.875,
    // and 0.875 × 32 × 64 = 1792, a 28-pixel size.
    const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(m_innerScale * m_fontSize * 64.0f);
    if (charSize <= 0 || FT_Set_Char_Size(face, 0, charSize, 72, 72) != 0) return nullptr;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return nullptr;
    FT_Glyph image = nullptr;
    if (FT_Get_Glyph(face->glyph, &image) != 0) return nullptr;

    std::unique_ptr<FreeTypeGlyphData> glyph(new FreeTypeGlyphData);
    // Every glyph of this font is on page 0, whose record holds the pixel buffer.
    glyph->page = 0;
    glyph->code = code;
    const FT_Glyph_Metrics& metrics = face->glyph->metrics;
    // The width at the inner size plus the outline on both sides (2 × 64 per outline unit), in
    // units of the full font size. Example: width 896 (14 px) with outline 2 gives (896 + 256) /
    // 2048 = 0.5625, or 18 pixels at size 32.
    glyph->advance = (static_cast<float>(metrics.width) + m_outlineWidth * 128.0f) / (m_fontSize * 64.0f);
    // How far the glyph reaches below the baseline, in units of the inner size.
    glyph->descent = static_cast<float>(metrics.height - metrics.horiBearingY) / (m_innerScale * m_fontSize * 64.0f);
    FT_Done_Glyph(image);
    const GlyphData* result = glyph.get();
    cache[code] = std::move(glyph);
    return result;
}

void FreeTypeFont::setTargetBitmap(FontPageRecord* target) {
    // Reset first, so a null or too small target leaves no bitmap and emitGlyph only moves the
    // pen.
    m_spanTarget = SpanTarget();
    m_oversampling = 1;
    if (!target) return;
    const size_t needed = static_cast<size_t>(std::max(0, target->pixelWidth)) *
                          static_cast<size_t>(std::max(0, target->pixelHeight)) * 4;
    // The buffer must hold pixelWidth × pixelHeight RGBA pixels, since graySpans addresses pixels
    // by width and height alone.
    if (target->pixelWidth <= 0 || target->pixelHeight <= 0 || target->pixels.size() < needed) return;
    m_spanTarget.pixels = target->pixels.data();
    m_spanTarget.width = target->pixelWidth;
    m_spanTarget.height = target->pixelHeight;
    // Resolution 2 draws glyphs twice as large in pixels; any other value draws at scale 1.
    m_oversampling = target->resolution == 2 ? 2 : 1;
}

// Called by emitGlyph with the FreeType lock held.
void FreeTypeFont::renderOutline(void* outlinePointer) {
    FT_Outline* outline = static_cast<FT_Outline*>(outlinePointer);
    FT_Raster_Params params = {};
    // Anti-aliased spans go to graySpans directly instead of into a bitmap, clipped to the
    // target's box.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = graySpans;
    params.user = &m_spanTarget;
    params.clip_box.xMin = 0;
    params.clip_box.yMin = 0;
    params.clip_box.xMax = m_spanTarget.width;
    params.clip_box.yMax = m_spanTarget.height;
    FT_Outline_Render(libraryLocked(), outline, &params);
}

void FreeTypeFont::emitGlyph(FontPageRecord&, const GlyphData* glyphData, Vector2f& pen, float size) {
    const FreeTypeGlyphData* glyph = static_cast<const FreeTypeGlyphData*>(glyphData);
    if (!glyph || !m_currentStyle) return;
    const float k = static_cast<float>(m_oversampling);
    // The outline width in target pixels, and the character size for the fill. Example: size 32,
    // fontSize 32, outline 2 and oversampling 2 give o = 4 and c = 2 × 32 × 0.875 = 56.
    const float o = k * m_outlineWidth * size / m_fontSize;
    const float c = k * size * m_innerScale;

    if (m_spanTarget.pixels) {
        std::lock_guard<std::mutex> guard(freeTypeLock());
        FT_Face face = m_currentStyle->face;
        const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(c * 64.0f);
        const FT_UInt index = FT_Get_Char_Index(face, glyph->code);
        FT_Glyph image = nullptr;
        if (charSize > 0 && index != 0 && FT_Set_Char_Size(face, 0, charSize, 72, 72) == 0 &&
            FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) == 0 && FT_Get_Glyph(face->glyph, &image) == 0) {
            if (image->format == FT_GLYPH_FORMAT_OUTLINE) {
                // Flip so rows grow downwards, as in the target bitmap.
                FT_Matrix flip = {0x10000, 0, 0, -0x10000};
                FT_Glyph_Transform(image, &flip, nullptr);
                // In 26.6 units, the glyph's left edge lands at the pen plus the outline width.
                // After the flip, adding the ascender puts the line top at the pen's y plus the
                // outline width.
                const FT_Pos x = static_cast<FT_Pos>((pen.x * k + o) * 64.0f) - face->glyph->metrics.horiBearingX;
                const FT_Pos y = static_cast<FT_Pos>((pen.y * k + o) * 64.0f) + face->size->metrics.ascender;

                // The outer border is drawn first, in the outline colour, and the fill is then
                // drawn over it.
                if (o > 0) {
                    memcpy(m_spanTarget.color, m_outlineColor, 4);
                    FT_Stroker stroker = nullptr;
                    FT_Glyph border = nullptr;
                    if (FT_Stroker_New(libraryLocked(), &stroker) == 0) {
                        // The stroke radius is o in 26.6 units, with butt caps and round joins.
                        FT_Stroker_Set(stroker, static_cast<FT_Fixed>(o * 64.0f), FT_STROKER_LINECAP_BUTT,
                                       FT_STROKER_LINEJOIN_ROUND, 0);
                        // Strokes a copy so that image stays intact for the fill; the true
                        // argument lets FreeType replace the copy with its border.
                        if (FT_Glyph_Copy(image, &border) == 0 &&
                            FT_Glyph_StrokeBorder(&border, stroker, false, true) == 0 &&
                            border->format == FT_GLYPH_FORMAT_OUTLINE) {
                            FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(border)->outline;
                            FT_Outline_Translate(outline, x, y);
                            renderOutline(outline);
                        }
                        if (border) FT_Done_Glyph(border);
                        FT_Stroker_Done(stroker);
                    }
                }

                // graySpans reads the colour through m_spanTarget, so it is switched before each
                // render.
                memcpy(m_spanTarget.color, m_textColor, 4);
                FT_Glyph plain = nullptr;
                if (FT_Glyph_Copy(image, &plain) == 0) {
                    FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(plain)->outline;
                    FT_Outline_Translate(outline, x, y);
                    renderOutline(outline);
                    FT_Done_Glyph(plain);
                }
            }
            FT_Done_Glyph(image);
        }
    }
    // The pen moves in unscaled units even when nothing was drawn, so layout is the same with or
    // without a target and at either resolution.
    pen.x += glyph->advance * size;
}

void FreeTypeFont::setColors(const uint8_t text[4], const uint8_t outline[4]) {
    memcpy(m_textColor, text, 4);
    memcpy(m_outlineColor, outline, 4);
}

void FreeTypeFont::applyStyleSettings(const FontStyleSettings& settings) {
    // An unknown style name keeps the current style; colours and size are applied either way.
    auto it = m_styles.find(settings.ttfStyleName);
    if (it != m_styles.end()) {
        m_currentStyle = it->second.get();
        m_currentStyleName = it->first;
    }
    const Colorf& t = settings.textColor;
    const Colorf& o = settings.outlineColor;
    const uint8_t text[4] = {colorByte(t.r), colorByte(t.g), colorByte(t.b), colorByte(t.a)};
    const uint8_t outline[4] = {colorByte(o.r), colorByte(o.g), colorByte(o.b), colorByte(o.a)};
    setColors(text, outline);
    setSize(settings.fontSize, settings.outlineWidth);
}

void FreeTypeFont::setSize(float size, float outline) {
    // Sizes below 1, and NaN, become 1.
    if (!(size >= 1)) size = 1;
    if (!(outline > 0)) outline = 0; // negatives and NaN
    // Example: size 10 with outline 5 is cut to 2, so the inner scale (size − 2 × outline) / size
    // never falls below 0.6.
    outline = std::min(outline, 0.2f * size);
    if (size != m_fontSize || outline != m_outlineWidth) {
        m_fontSize = size;
        m_outlineWidth = outline;
        m_innerScale = (size - 2 * outline) / size;
    }
}

void FreeTypeFont::logAvailableStyles() const {
    std::string text = "FreeType Font ('" + getRelativePath() + "') Available Styles:";
    // One indented line per style name.
    for (const auto& style : m_styles) text += "\n " + style.first;
    Log::writeInfo("%s", text.c_str());
}

} // namespace QeltEngine
