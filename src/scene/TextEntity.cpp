/*
 * Keeps a text entity's string and layout settings and marks it dirty on each real change, then
 * rebuilds lazily. recalculateMesh is pulled by getSize, getBounds, getTextRect,
 * updateBoundingBox, drawing and hit-testing. It runs TextLayout over the UTF-16 text and copies
 * the layout's box, hot spot and text rectangle into the entity. A bitmap font then fills one
 * surface per font page with glyph quads, while a TrueType font renders the whole block into one
 * texture drawn on a single quad. The font style is a pointer into the font manager, so each use
 * first checks that the manager still exists.
 */
#include "scene/TextEntity.h"

#include "foundation/Log.h"
#include "render/RenderSystem.h"
#include "render/Surface.h"
#include "resources/BitmapFont.h"
#include "resources/FontManager.h"
#include "resources/FreeTypeFont.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"

#include <utf8.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

namespace QeltEngine {

namespace {

// UTF-8 to UTF-16 up to the first fault; false when there was one.
bool toUtf16(const std::string& text, std::u16string& out) {
    // Cleared first so the result is only what this call converted; after an invalid sequence, out
    // keeps the units converted before it.
    out.clear();
    try {
        utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
    } catch (const utf8::exception&) {
        return false;
    }
    return true;
}

// Null once the resource manager is torn down, which leaves the entity with no font and an empty
// mesh.
Font* defaultFont() {
    if (ResourceManager::isDestroyed()) return nullptr;
    return ResourceManager::getInstance()->getSystemFont();
}

} // namespace

TextEntity::TextEntity() {
    setName("TextEntity");
    // The cast picks the pointer overload; a null font resolves to the default font, which also
    // sets the native size and surface count.
    setFont(static_cast<Font*>(nullptr));
}

// The reload callback captures this, so it is disconnected here rather than left connected after
// destruction.
TextEntity::~TextEntity() { m_textureReloaded.remove(); }

void TextEntity::setText(const std::string& text) {
    // Equal values return early so assigning the same text does not force a relayout; the other
    // setters follow the same rule.
    if (text == m_text) return;
    m_text = text;
    m_dirty = true;
}

void TextEntity::setBounds(const Vector2f& bounds) {
    if (bounds == m_bounds) return;
    m_bounds = bounds;
    m_dirty = true;
}

Vector2f TextEntity::getBounds() {
    // Runs any pending layout first; the value returned is the bounds as set, since the layout
    // never writes m_bounds.
    recalculateMesh();
    return m_bounds;
}

void TextEntity::setTextAlignment(int alignment) {
    if (alignment == m_textAlignment) return;
    m_textAlignment = alignment;
    m_dirty = true;
}

void TextEntity::setHotSpotType(int type) {
    if (type == m_hotSpotType) return;
    m_hotSpotType = type;
    m_dirty = true;
}

void TextEntity::setFontSize(float size) {
    // While a font style is applied, its values win: the direct size, letter and line spacing
    // setters are ignored until setFont clears the style.
    if (m_fontStyle || size == m_fontSize) return;
    m_fontSize = size;
    m_dirty = true;
}

void TextEntity::setLettersIndent(float indent) {
    if (m_fontStyle) return;
    m_lettersIndent = indent;
}

void TextEntity::setLinesIndent(float indent) {
    if (m_fontStyle) return;
    // Line spacing is clamped at -1 so the layout's line step, (1 + indent) × scale, never goes
    // negative.
    m_linesIndent = indent < -1 ? -1 : indent;
}

void TextEntity::setFont(Font* font) {
    // A font whose file could not be read has no glyphs at all: the text
    // would vanish. It is shown in the default font instead. A font that only
    // lacks some characters (one for a single script, say) is kept.
    if (font && !font->hasGlyphs()) {
        // The set of reported paths lives for the whole program, so each glyphless font is warned
        // about once however many texts use it.
        static std::set<std::string> reported; // one row per font, not per text
        if (reported.insert(font->getRelativePath()).second)
            Log::writeWarning("Font '%s' has no glyphs; texts use the default font instead.",
                              font->getRelativePath().c_str());
        font = nullptr;
    }
    if (!font) font = defaultFont();
    // Only a real font change resets the size to the font's native size and resizes the surfaces
    // to one per font page, with a negative page count taken as zero.
    if (font != m_font.get()) {
        m_font = font;
        setSurfacesCount(static_cast<uint16_t>(font ? std::max(0, font->getPageCount()) : 0));
        m_fontSize = font ? font->getNativeSize() : 0;
        m_dirty = true;
    }
    // Cleared on every call, even when the font is unchanged; setFontStyle relies on setting its
    // pointer after this call.
    m_fontStyle = nullptr;
}

void TextEntity::setFont(const std::string& path) {
    RefPtr<Font> font;
    // After teardown, font stays null and setFont falls back to the default font, which is also
    // null then.
    if (!ResourceManager::isDestroyed()) font = ResourceManager::getInstance()->getFont(path);
    setFont(font.get());
}

void TextEntity::setFontStyle(const std::string& name) {
    // The styles are gone at exit: the text keeps its look.
    FontManager* fonts = FontManager::getInstance();
    // A null instance means the font manager is gone; the call then changes nothing.
    if (!fonts) return;
    FontStyleSettings& style = fonts->getFontStyleSettings(name);
    setFont(style.font.get());
    // Must follow setFont, which clears m_fontStyle. The pointer refers into the font manager's
    // storage and is dropped by recalculateMesh and measurePrefixWidths once that manager is
    // destroyed.
    m_fontStyle = &style;
    m_fontSize = style.fontSize;
    m_lettersIndent = style.lettersIndent;
    m_linesIndent = style.linesIndent < -1 ? -1 : style.linesIndent;
    m_dirty = true;
}

Vector2f TextEntity::getSize() {
    recalculateMesh();
    return m_textRect.getSize();
}

void TextEntity::clearSurfaces() {
    for (uint16_t i = 0; i < m_surfaceCount; ++i) m_surfaces[i].clear();
}

void TextEntity::recalculateMesh() {
    if (!m_dirty) return;
    // Cleared up front; the early return below therefore also leaves the entity clean, with an
    // empty box and no surfaces.
    m_dirty = false;
    if (m_text.empty() || !m_font) {
        // An empty text or missing font drops the TrueType texture's reload link and empties every
        // surface, so getSize and getTextRect give a zero rectangle.
        m_textureReloaded.remove();
        clearSurfaces();
        m_textRect = Rectanglef();
        setBoundingBox(Rectanglef());
        return;
    }
    // A concealed text is logged under the placeholder; the error row below uses the same name.
    const char* shown = m_concealed ? "(concealed)" : m_text.c_str();
    Log::writeDebug("text", "recalculateMesh('%s')", shown);

    std::u16string text;
    // Invalid UTF-8 is logged but not fatal: the layout runs on the units converted before the
    // invalid sequence.
    if (!toUtf16(m_text, text)) Log::writeError("Invalid utf-8 string '%s'", shown);

    // The style record lives in the font manager; at shutdown it may be gone.
    if (m_fontStyle && FontManager::isDestroyed()) m_fontStyle = nullptr;
    // The style is applied to the font before each layout, not only when it is set, so the font
    // carries this style's values at measure time.
    if (m_fontStyle) m_font->applyStyleSettings(*m_fontStyle);

    TextLayout::Settings settings;
    settings.fontSize = m_fontSize;
    settings.shrinkSteps = m_shrinkSteps;
    settings.lettersIndent = m_lettersIndent;
    settings.linesIndent = m_linesIndent;
    settings.bounds = m_bounds;
    settings.alignment = m_textAlignment;
    settings.hotSpotType = m_hotSpotType;
    // m_layout keeps the lines and scale from this build; the surface builders below read them, so
    // they must run after it.
    m_layout.build(*m_font, text, settings);

    setBoundingBox(m_layout.getBoundingBox());
    m_hotSpot = m_layout.getHotSpot();
    m_textRect = m_layout.getTextRect();

    // Bitmap fonts fill one surface per page. Any other font takes the TrueType path, which does
    // nothing unless the font is a FreeTypeFont.
    if (m_font->isBitmapFont()) buildBitmapSurfaces();
    else buildTrueTypeSurface();
    setChanged(true);
}

std::vector<float> TextEntity::measurePrefixWidths(const std::string& text) {
    // One entry per byte plus one for the end; an empty text or missing font gives all zeros.
    std::vector<float> widths(text.size() + 1, 0.0f);
    if (text.empty() || !m_font) return widths;
    // Uses the same shutdown check and style application as recalculateMesh, without touching the
    // entity's layout, text or dirty flag.
    if (m_fontStyle && FontManager::isDestroyed()) m_fontStyle = nullptr;
    if (m_fontStyle) m_font->applyStyleSettings(*m_fontStyle);

    // UTF-16 units and the byte each starts at; a byte that starts no
    // character stands for itself as U+FFFD.
    std::u16string units;
    std::vector<size_t> unitByte;
    units.reserve(text.size());
    unitByte.reserve(text.size());
    for (auto it = text.begin(); it != text.end();) {
        const size_t at = static_cast<size_t>(it - text.begin());
        // A byte that utf8::next rejects is skipped alone: the iterator moves on by one byte and
        // the unit is U+FFFD, so one bad byte never swallows the characters after it.
        uint32_t cp = 0xFFFD;
        try {
            cp = utf8::next(it, text.end());
        } catch (const utf8::exception&) {
            it = text.begin() + static_cast<std::ptrdiff_t>(at) + 1;
        }
        // Code points above U+FFFF become a surrogate pair, with both units mapped to the
        // character's first byte; e.g. U+10000 gives v = 0, so units 0xD800 and 0xDC00.
        if (cp > 0xFFFF) {
            const uint32_t v = cp - 0x10000;
            units += static_cast<char16_t>(0xD800 + (v >> 10));
            units += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
            unitByte.push_back(at);
            unitByte.push_back(at);
        } else {
            units += static_cast<char16_t>(cp);
            unitByte.push_back(at);
        }
    }
    // unitWidths has units.size() + 1 entries: entry u is the width before unit u, and the last
    // entry is the whole width.
    const std::vector<float> unitWidths = TextLayout::measurePrefixWidths(*m_font, units, m_fontSize, m_lettersIndent);
    // Each byte takes the width before the character it belongs to; the end
    // takes the whole width.
    for (size_t u = 0; u < unitByte.size(); ++u) {
        // A pair's second unit shares the first's byte and is skipped; the first unit covers every
        // byte up to the next character's start. Example: for "aé", a is byte 0 and é is bytes
        // 1–2, so widths[0] = 0, widths[1] = widths[2] = width of a, and widths[3] = the whole
        // width.
        if (u > 0 && unitByte[u] == unitByte[u - 1]) continue; // second half of a pair
        size_t next = u + 1;
        while (next < unitByte.size() && unitByte[next] == unitByte[u]) ++next;
        const size_t end = next < unitByte.size() ? unitByte[next] : text.size();
        for (size_t b = unitByte[u]; b < end; ++b) widths[b] = unitWidths[u];
    }
    widths[text.size()] = unitWidths.back();
    return widths;
}

void TextEntity::buildBitmapSurfaces() {
    // One record per surface; emitBitmapGlyphs resets them and fills them page by page.
    std::vector<FontPageRecord> pages(m_surfaceCount);
    m_layout.emitBitmapGlyphs(*m_font, pages);
    BitmapFont* bitmapFont = dynamic_cast<BitmapFont*>(m_font.get());
    for (uint16_t i = 0; i < m_surfaceCount; ++i) {
        Surface& surface = m_surfaces[i];
        const FontPageRecord& page = pages[i];
        // A page this text does not use gets an empty surface, so no quads from an older text stay
        // drawn.
        if (page.filled <= 0) {
            surface.clear();
            continue;
        }
        // Each glyph is one quad: four vertices, four texture coordinates and six indices.
        const uint32_t quads = static_cast<uint32_t>(page.filled);
        surface.setVertices(page.vertices.data(), quads * 4, false);
        surface.setTexCoords(page.texCoords.data(), quads * 4, false);
        surface.setIndices(page.indices.data(), quads * 6, false);
        // A surface's texture is the font page with the same index; a font that is not a
        // BitmapFont leaves it null.
        surface.setTexture(bitmapFont ? bitmapFont->getPage(i) : nullptr);
    }
}

void TextEntity::buildTrueTypeSurface() {
    FreeTypeFont* font = dynamic_cast<FreeTypeFont*>(m_font.get());
    if (!font || m_surfaceCount == 0) return;
    RenderSystem* rs = getRenderSystem();
    // 4096 is the cap only when no render system is available.
    const uint32_t maxSize = rs ? rs->getMaxTextureSize() : 4096;
    // A style asking for double resolution renders the picture at twice the laid-out size; the
    // quad keeps the layout's size.
    const int resolution = m_fontStyle && m_fontStyle->doubleResolution ? 2 : 1;
    FontPageRecord page;
    // With no pixels to render (a zero-sized text rectangle or zero scale), surface 0 is left as
    // it was.
    if (!m_layout.emitTrueTypeGlyphs(*font, page, resolution, maxSize)) return;

    // The quad covers the text rectangle; the whole bounding box is used only when that rectangle
    // is zero-sized.
    const Rectanglef& r = m_textRect.getWidth() == 0 && m_textRect.getHeight() == 0 ? m_boundingBox : m_textRect;
    const Vector2f quad[4] = {r.getLeftTop(), r.getLeftBottom(), r.getRightBottom(), r.getRightTop()};
    const Vector2f uv[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
    Surface& surface = m_surfaces[0];
    surface.setVertices(quad, 4, false);
    surface.setTexCoords(uv, 4, false);
    surface.setIndices(nullptr, 0, false);

    RefPtr<Texture> texture = ResourceManager::getInstance()->createTexture(
        " for TTF rendering", static_cast<uint32_t>(page.pixelWidth), static_cast<uint32_t>(page.pixelHeight),
        TPF_RGBA);
    // The old texture's link is removed first, so only the newest texture triggers
    // refreshProperties, which marks the text dirty for the next rebuild.
    m_textureReloaded.remove();
    m_textureReloaded = texture->onReloaded.connect([this](Resource*) { refreshProperties(); });
    const uint32_t tw = static_cast<uint32_t>(std::max(texture->getTextureWidth(), 0));
    const uint32_t th = static_cast<uint32_t>(std::max(texture->getTextureHeight(), 0));
    const uint32_t pw = static_cast<uint32_t>(page.pixelWidth), ph = static_cast<uint32_t>(page.pixelHeight);
    // A texture of exactly the picture's size takes the pixels as they are; a larger one gets the
    // padded copy below.
    if (tw == pw && th == ph) {
        texture->updateContent(page.pixels.data());
    } else if (tw >= pw && th >= ph) {
        // The texture is padded (no non-power-of-two support): the picture
        // goes into its top-left corner, as every image does.
        std::vector<uint8_t> padded(static_cast<size_t>(tw) * th * 4, 0);
        for (uint32_t y = 0; y < ph; ++y)
            std::memcpy(&padded[static_cast<size_t>(y) * tw * 4], &page.pixels[static_cast<size_t>(y) * pw * 4], pw * 4);
        Texture::expandNonPotBitmapLines(padded.data(), pw, ph, tw, th);
        texture->updateContent(padded.data());
        // Texture coordinates shrink to the used part; e.g. a 100×50 picture in a 128×64 texture
        // gives a bottom-right UV of (0.78125, 0.78125).
        const Vector2f s(static_cast<float>(pw) / static_cast<float>(tw), static_cast<float>(ph) / static_cast<float>(th));
        const Vector2f scaled[4] = {uv[0] * s, uv[1] * s, uv[2] * s, uv[3] * s};
        surface.setTexCoords(scaled, 4, false);
    }
    surface.setTexture(texture.get());
}

const Rectanglef& TextEntity::updateBoundingBox() {
    recalculateMesh();
    // The box is the one the layout placed, never the glyph quads' extent.
    m_boundingBoxDirty = false;
    return m_boundingBox;
}

bool TextEntity::enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) {
    recalculateMesh();
    // Laid out first so hit-testing uses the current bounding box.
    return RenderedObject::enterFindResponder(point, query, answer);
}

DrawChilds TextEntity::enterDraw(DrawState& state) {
    recalculateMesh();
    return RenderedObject::enterDraw(state);
}

void TextEntity::drawDebugBorder() {
    RenderedObject::drawDebugBorder();
    RenderSystem* rs = getRenderSystem();
    // Nothing extra is drawn when the text rectangle is still the default empty one left by an
    // empty text or missing font.
    if (!rs || (m_textRect.getWidth() == 0 && m_textRect.getHeight() == 0 && m_textRect.getLeftTop() == Vector2f()))
        return;
    const Vector2f corners[4] = {m_textRect.getLeftTop(), m_textRect.getLeftBottom(), m_textRect.getRightBottom(),
                                 m_textRect.getRightTop()};
    rs->drawQuad(m_worldMatrix, corners, Colorf(1, 0, 0, 0.5f));
}

} // namespace QeltEngine
