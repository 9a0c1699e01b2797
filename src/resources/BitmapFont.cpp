/*
 * Reads a BMFont XML description into per-character glyph records and page textures, and turns
 * glyphs into textured quads for a text's vertex buffers. loadFromStream walks the root's children
 * in document order. "common" sets the page size and line height that "chars" needs, so a chars
 * block before common fails the load. Without a given page texture, a chars block before pages
 * finds no page in range. Glyph metrics are stored divided by the line height, so emitGlyph
 * multiplies them by the requested size and moves the caller's pen. createSystemFont feeds
 * built-in data through the same reader with a single ready-made page.
 */
#include "resources/BitmapFont.h"
#include "foundation/DataStream.h"
#include "foundation/FileSystem.h"
#include "foundation/Log.h"
#include "resources/ImageCodecs.h"
#include "resources/ResourceManager.h"
#include "resources/SystemFontData.h"
#include "resources/Texture.h"
#include "resources/XMLDocument.h"
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace QeltEngine {

namespace {

using Element = XMLDocument::XMLElement;

// Missing or malformed numbers read as 0; the reader then refuses what it
// cannot use (a zero line height or page size).
long intAttribute(const Element& element, const char* name) {
    auto attribute = element.FindAttribute(name);
    if (!attribute) return 0;
    errno = 0;
    // Parsing is base 10 and ignores trailing text, so "12px" reads as 12. errno is cleared first
    // because strtol sets it only on failure, and an overflowing value reads as 0.
    long value = std::strtol(attribute->value.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

float floatAttribute(const Element& element, const char* name) {
    auto attribute = element.FindAttribute(name);
    if (!attribute) return 0;
    float value = std::strtof(attribute->value.c_str(), nullptr);
    // Infinities and NaN, which strtof accepts from text such as "inf" or "nan", also read as 0.
    return std::isfinite(value) ? value : 0;
}

} // namespace

BitmapFont::BitmapFont(const std::string& relativePath, const std::string& cacheKey)
    : Font(relativePath, cacheKey) {}

BitmapFont::~BitmapFont() = default;

// Null for a code that had no char element, or whose char was refused while loading.
const Font::GlyphData* BitmapFont::getGlyph(uint16_t code) {
    auto it = m_glyphs.find(code);
    return it == m_glyphs.end() ? nullptr : it->second.get();
}

// Null for an index out of range, and for a slot whose page element was refused or missing.
Texture* BitmapFont::getPage(int index) const {
    return index >= 0 && index < static_cast<int>(m_pages.size()) ? m_pages[index].get() : nullptr;
}

bool BitmapFont::loadFromStream(DataStream* stream, Texture* pageTexture) {
    XMLDocument document("");
    if (!document.LoadFromStream(stream) || !document.GetRoot()) return false;
    // Used only in log messages; the pointer stays valid as long as the resource's path string
    // does.
    const char* name = getRelativePath().c_str();

    TextureSize pageSize;
    // With a ready-made page texture the font has exactly one page: only chars on page 0 are kept
    // and the pages element is skipped.
    int pageCount = pageTexture ? 1 : 0;
    bool refusedPage = false;
    bool refusedMetrics = false;
    for (const auto& child : document.GetRoot()->elementList()) {
        const std::string& tag = child->GetName();
        if (tag == "common") {
            const long scaleW = intAttribute(*child, "scaleW");
            const long scaleH = intAttribute(*child, "scaleH");
            // Both sides must lie in 1..65536 before the unsigned casts below.
            if (scaleW <= 0 || scaleH <= 0 || scaleW > 65536 || scaleH > 65536) return false;
            // Texture coordinates are later divided by this size, the one textureSizeForImage
            // gives for scaleW × scaleH.
            pageSize = textureSizeForImage(static_cast<uint32_t>(scaleW), static_cast<uint32_t>(scaleH));
            m_lineHeight = floatAttribute(*child, "lineHeight");
            // The negated test also refuses NaN. The height must be positive because every glyph
            // metric is divided by it.
            if (!(m_lineHeight > 0)) return false;
            // Example: base 26 with lineHeight 32 gives 26 × 0.5 / 32 = 0.40625.
            m_baselineFactor = floatAttribute(*child, "base") * 0.5f / m_lineHeight;
            if (!std::isfinite(m_baselineFactor)) return false;
        } else if (tag == "pages" && !pageTexture) {
            const auto& pages = child->elementList();
            // There is one slot per child element, so page ids index the vector directly; slots no
            // page fills stay empty.
            m_pages.assign(pages.size(), RefPtr<Texture>());
            pageCount = static_cast<int>(pages.size());
            // Page file names are resolved relative to the folder of the font file.
            const std::string folder = GetParentFolderPath(getRelativePath());
            for (const auto& page : pages) {
                if (page->GetName() != "page") continue;
                const long id = intAttribute(*page, "id");
                auto file = page->FindAttribute("file");
                if (id < 0 || id >= pageCount || !file) {
                    Log::writeError("Font '%s': page %ld is out of range or has no file.", name, id);
                    continue;
                }
                // A repeated id replaces the earlier texture.
                m_pages[static_cast<size_t>(id)] =
                    ResourceManager::getInstance()->getTexture(folder + file->value, false);
            }
        } else if (tag == "chars") {
            // Refused unless a common element with valid sizes came earlier in the document.
            if (!(m_lineHeight > 0) || pageSize.width == 0 || pageSize.height == 0) return false;
            for (const auto& c : child->elementList()) {
                if (c->GetName() != "char") continue;
                const long page = intAttribute(*c, "page");
                if (page < 0 || page >= pageCount) {
                    // A glyph on a page the font does not have would send the text
                    // to a page that does not exist.
                    if (!refusedPage)
                        Log::writeError("Font '%s': character %ld is on page %ld, which the font does not have.",
                                        name, intAttribute(*c, "id"), page);
                    // The error is logged once per load; later refused characters are skipped
                    // silently.
                    refusedPage = true;
                    continue;
                }
                // Positions and sizes are read as integers, then turned into floats for the
                // divisions below.
                const float x = static_cast<float>(intAttribute(*c, "x"));
                const float y = static_cast<float>(intAttribute(*c, "y"));
                const float w = static_cast<float>(intAttribute(*c, "width"));
                const float h = static_cast<float>(intAttribute(*c, "height"));
                const float xoffset = static_cast<float>(intAttribute(*c, "xoffset"));
                const float yoffset = static_cast<float>(intAttribute(*c, "yoffset"));
                const float xadvance = static_cast<float>(intAttribute(*c, "xadvance"));

                std::unique_ptr<BitmapGlyphData> glyph(new BitmapGlyphData);
                glyph->page = static_cast<uint8_t>(page);
                const float tw = static_cast<float>(pageSize.width);
                const float th = static_cast<float>(pageSize.height);
                // Example: x 64, y 32, w 16, h 20 on a 256 × 256 page give the rectangle 0.25,
                // 0.125, 0.0625, 0.078125.
                glyph->textureRect = Rectanglef(x / tw, y / th, w / tw, h / th);
                // With lineHeight 32, a glyph 16 pixels wide gets width 0.5, so at size 32 it
                // draws 16 pixels wide.
                glyph->width = w / m_lineHeight;
                glyph->height = h / m_lineHeight;
                glyph->xoffset = xoffset / m_lineHeight;
                glyph->yoffset = yoffset / m_lineHeight;
                // This makes getAdvance (xoffset + width + trailingSpacing) equal xadvance /
                // lineHeight. Example: xadvance 18, xoffset 1, w 16 give trailing 1 and an advance
                // of 18 / 32.
                glyph->trailingSpacing = (xadvance - xoffset - w) / m_lineHeight;
                // Metrics out of float range (a line height near zero) would
                // place the text at infinity: such a glyph is left out.
                if (!std::isfinite(glyph->width) || !std::isfinite(glyph->height) ||
                    !std::isfinite(glyph->xoffset) || !std::isfinite(glyph->yoffset) ||
                    !std::isfinite(glyph->trailingSpacing) || !std::isfinite(glyph->getAdvance())) {
                    if (!refusedMetrics)
                        Log::writeError("Font '%s': character %ld has metrics out of range for line height %g.",
                                        name, intAttribute(*c, "id"), static_cast<double>(m_lineHeight));
                    refusedMetrics = true;
                    continue;
                }
                // A later char with the same id replaces the earlier glyph.
                m_glyphs[static_cast<uint16_t>(intAttribute(*c, "id"))] = std::move(glyph);
            }
        }
    }
    // True even when chars were refused, or when no chars element was present; hasGlyphs then
    // tells whether anything is usable.
    return true;
}

void BitmapFont::emitGlyph(FontPageRecord& target, const GlyphData* glyphData, Vector2f& pen, float size) {
    const BitmapGlyphData* glyph = static_cast<const BitmapGlyphData*>(glyphData);
    // 16384 quads use 65536 vertices, the most a 16-bit index can address. Further glyphs are
    // dropped, and so is a null glyph.
    if (!glyph || target.filled < 0 || target.filled >= 16384) return; // 16-bit indices
    const size_t n = static_cast<size_t>(target.filled);
    // Buffers only grow, one quad at a time. A record reused for a shorter text keeps its larger
    // vectors, and filled counts the valid quads.
    if (target.vertices.size() < (n + 1) * 4) target.vertices.resize((n + 1) * 4);
    if (target.texCoords.size() < (n + 1) * 4) target.texCoords.resize((n + 1) * 4);
    if (target.indices.size() < (n + 1) * 6) target.indices.resize((n + 1) * 6);

    // Metrics are in line heights, so multiplying by size gives pixels at that size. y grows
    // downwards from the pen, with y0 at the top.
    const float x0 = pen.x + glyph->xoffset * size;
    const float y0 = pen.y + glyph->yoffset * size;
    const float x1 = x0 + glyph->width * size;
    const float y1 = y0 + glyph->height * size;
    Vector2f* v = &target.vertices[n * 4];
    // Corners run left-top, left-bottom, right-bottom, right-top, matching the texture corners
    // below.
    v[0] = Vector2f(x0, y0);
    v[1] = Vector2f(x0, y1);
    v[2] = Vector2f(x1, y1);
    v[3] = Vector2f(x1, y0);
    Vector2f* t = &target.texCoords[n * 4];
    t[0] = glyph->textureRect.getLeftTop();
    t[1] = glyph->textureRect.getLeftBottom();
    t[2] = glyph->textureRect.getRightBottom();
    t[3] = glyph->textureRect.getRightTop();
    uint16_t* i = &target.indices[n * 6];
    const uint16_t base = static_cast<uint16_t>(n * 4);
    // Two triangles per quad: 0-1-2 and 2-3-0.
    i[0] = base;
    i[1] = base + 1;
    i[2] = base + 2;
    i[3] = base + 2;
    i[4] = base + 3;
    i[5] = base;
    // This equals the old pen.x plus getAdvance × size. Example: an advance of 18 / 32 at size 32
    // moves the pen 18 pixels. pen.y is left for the caller.
    pen.x = x1 + glyph->trailingSpacing * size;
    ++target.filled;
}

BitmapFont* BitmapFont::createSystemFont() {
    BitmapFont* font = new BitmapFont("(system font)", "(system font)");
    RefPtr<Texture> page = ResourceManager::getInstance()->createTextureFromMemory();
    MemoryDataStream stream(kSystemFontDescriptor, kSystemFontDescriptorSize);
    stream.retain(); // lives on this frame; never released to zero
    // The given page makes the reader skip any pages element and accept only page-0 characters. A
    // failure is logged, but the font is still returned and marked ready.
    if (!font->loadFromStream(&stream, page.get())) Log::writeError("Invalid font data: \"%s\".", "(system font)");
    // The page is added only after loading: with a page texture given, the reader never fills
    // m_pages, so this becomes the font's sole page.
    font->m_pages.push_back(page);
    font->setReady(true);
    return font;
}

} // namespace QeltEngine
