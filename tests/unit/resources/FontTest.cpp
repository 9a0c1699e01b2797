/*
 * Checks bitmap (.fnt XML) and TrueType fonts as loaded through the resource manager from a
 * temporary folder. The Fonts fixture closes any data package, roots the manager at the folder and
 * writes an 8x8 opaque white PNG as Data/Fonts/p.png, the page every test .fnt names. readFnt
 * parses text from memory into a BitmapFont and records in loaded whether it succeeded, optionally
 * handing back the rows that load logged. Page textures load queued, so tests call finishLoading
 * before reading a page, and TearDown calls it too so no queued load is left behind.
 */
#include "support/ResourceTestSupport.h"
#include "foundation/DataStream.h"
#include "resources/BitmapFont.h"
#include "resources/FontManager.h"
#include "resources/FreeTypeFont.h"
#include "resources/Texture.h"
#include <filesystem>
#include <gtest/gtest.h>

using namespace QeltEngine;
using namespace QeltTest;

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Builds a .fnt XML document from a common element, the page elements and the char elements, in
// that order, after a 32-point info line.
std::string fnt(const std::string& common, const std::string& pages, const std::string& chars) {
    return "<?xml version=\"1.0\"?>\n<font>\n<info face=\"x\" size=\"32\"/>\n" + common + "\n<pages>" + pages +
           "</pages>\n<chars>" + chars + "</chars>\n</font>\n";
}
// Texture coordinates below come out divided by scaleW and scaleH (256), and glyph sizes divided
// by 32.
const std::string kCommon = "<common lineHeight=\"32\" base=\"26\" scaleW=\"256\" scaleH=\"256\" pages=\"1\"/>";
const std::string kPage = "<page id=\"0\" file=\"p.png\"/>";
const std::string kCharA =
    "<char id=\"65\" x=\"10\" y=\"20\" width=\"16\" height=\"24\" xoffset=\"1\" yoffset=\"4\" xadvance=\"18\" page=\"0\"/>";

class Fonts : public testing::Test {
protected:
    void SetUp() override {
        manager()->closeDataPackage();
        manager()->setResourceRoot(root.slash());
        std::filesystem::create_directories(root.slash() + "Data/Fonts");
        std::vector<uint8_t> page(8 * 8 * 4, 255);
        writeFile(root.slash() + "Data/Fonts/p.png", makeRgbaPng(8, 8, page));
    }
    void TearDown() override { finishLoading(); }
    RefPtr<BitmapFont> readFnt(const std::string& text, std::string* log = nullptr) {
        RefPtr<BitmapFont> font(new BitmapFont("Data/Fonts/f.fnt", "key"));
        MemoryDataStream stream(text.data(), static_cast<uint32_t>(text.size()));
        stream.retain();
        // Only the rows from this one load are captured, for callers that pass log.
        LogCapture capture;
        loaded = font->loadFromStream(&stream, nullptr);
        if (log) *log = capture.text();
        return font;
    }
    TempFolder root;
    bool loaded = false;
};

} // namespace

TEST_F(Fonts, BitmapGlyphMetricsAndQuads) {
    ScopedRenderSystem renderSystem(false);
    RefPtr<BitmapFont> font = readFnt(fnt(kCommon, kPage, kCharA));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(font->getPageCount(), 1);
    EXPECT_FLOAT_EQ(font->getNativeSize(), 32);
    auto* g = static_cast<const BitmapFont::BitmapGlyphData*>(font->getGlyph(65));
    ASSERT_NE(g, nullptr);
    // The texture rect is pixels over 256: x 10/256 = 0.0390625, y 20/256 = 0.078125, right
    // (10+16)/256 = 0.1015625, bottom (20+24)/256 = 0.171875.
    EXPECT_FLOAT_EQ(g->textureRect.getLeftTop().x, 0.0390625f);
    EXPECT_FLOAT_EQ(g->textureRect.getLeftTop().y, 0.078125f);
    EXPECT_FLOAT_EQ(g->textureRect.getRightBottom().x, 0.1015625f);
    EXPECT_FLOAT_EQ(g->textureRect.getRightBottom().y, 0.171875f);
    // Sizes over 32: 16/32 = 0.5 and 24/32 = 0.75, offsets 1/32 and 4/32; trailing spacing (18 - 1
    // - 16)/32 = 1/32 and advance 18/32 = 0.5625.
    EXPECT_FLOAT_EQ(g->width, 0.5f);
    EXPECT_FLOAT_EQ(g->height, 0.75f);
    EXPECT_FLOAT_EQ(g->xoffset, 0.03125f);
    EXPECT_FLOAT_EQ(g->yoffset, 0.125f);
    EXPECT_FLOAT_EQ(g->trailingSpacing, 0.03125f);
    EXPECT_FLOAT_EQ(g->getAdvance(), 0.5625f);
    EXPECT_EQ(font->getGlyph(66), nullptr);

    FontPageRecord page;
    Vector2f pen(100, 50);
    // At size 32 the first quad starts at pen + offset × 32 = (101, 54) and spans 16x24 to (117,
    // 78); each call moves the pen by 0.5625 × 32 = 18, so two calls end at 136, and the second
    // quad's indices repeat the first's plus 4.
    font->emitGlyph(page, g, pen, 32);
    font->emitGlyph(page, g, pen, 32);
    ASSERT_EQ(page.filled, 2);
    EXPECT_EQ(page.vertices[0], Vector2f(101, 54));
    EXPECT_EQ(page.vertices[1], Vector2f(101, 78));
    EXPECT_EQ(page.vertices[2], Vector2f(117, 78));
    EXPECT_EQ(page.vertices[3], Vector2f(117, 54));
    EXPECT_EQ(page.indices, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    EXPECT_FLOAT_EQ(pen.x, 136);

    // A 300-wide page is 512 wide in video memory without NPOT support.
    const std::string wide = "<common lineHeight=\"32\" base=\"26\" scaleW=\"300\" scaleH=\"256\"/>";
    RefPtr<BitmapFont> wideFont = readFnt(fnt(wide, kPage, kCharA));
    auto* g2 = static_cast<const BitmapFont::BitmapGlyphData*>(wideFont->getGlyph(65));
    ASSERT_NE(g2, nullptr);
    // scaleW 300 becomes 512 in video memory, so x is 10/512 rather than 10/300.
    EXPECT_FLOAT_EQ(g2->textureRect.getLeftTop().x, 10.0f / 512.0f);
}

TEST_F(Fonts, BrokenBitmapFontsAreRefusedSafely) {
    std::string log;
    // A page id beyond the page list is refused, not written past the vector.
    RefPtr<BitmapFont> font = readFnt(fnt(kCommon, "<page id=\"7\" file=\"p.png\"/>", kCharA), &log);
    // The page list keeps its one slot, and the out-of-range id leaves it empty.
    EXPECT_EQ(font->getPageCount(), 1);
    EXPECT_EQ(font->getPage(0), nullptr);
    EXPECT_NE(log.find("page 7 is out of range"), std::string::npos);
    // A glyph on a page the font lacks is dropped.
    const std::string onPage3 =
        "<char id=\"66\" x=\"0\" y=\"0\" width=\"1\" height=\"1\" xoffset=\"0\" yoffset=\"0\" xadvance=\"1\" page=\"3\"/>";
    font = readFnt(fnt(kCommon, kPage, kCharA + onPage3), &log);
    EXPECT_NE(font->getGlyph(65), nullptr);
    EXPECT_EQ(font->getGlyph(66), nullptr);
    // Page files cannot name something outside the resource folder.
    font = readFnt(fnt(kCommon, "<page id=\"0\" file=\"../../../etc/passwd\"/>", kCharA), &log);
    finishLoading();
    // The page texture is still made but never gets the file's pixels: its width stays 0.
    ASSERT_NE(font->getPage(0), nullptr);
    EXPECT_EQ(font->getPage(0)->getOriginalWidth(), 0);
    // Zero or missing divisors, chars before common, malformed XML: no font data.
    for (const std::string& text :
         {fnt("<common lineHeight=\"0\" base=\"26\" scaleW=\"256\" scaleH=\"256\"/>", kPage, kCharA),
          fnt("<common lineHeight=\"32\" base=\"26\" scaleH=\"256\"/>", kPage, kCharA),
          "<font><chars>" + kCharA + "</chars>" + kCommon + "</font>", std::string("<font><common lineHeight="),
          std::string()}) {
        SCOPED_TRACE(text);
        readFnt(text);
        EXPECT_FALSE(loaded);
    }
    // Through the manager: the loader's error row and an empty, ready font.
    writeFile(root.slash() + "Data/Fonts/bad.fnt", std::string("<font><common"));
    // The manager turns the same kind of parse failure into a ready font with no glyphs, not a
    // null result.
    RefPtr<Font> bad = manager()->getFont("Data/Fonts/bad.fnt");
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->isReady());
    EXPECT_EQ(bad->getGlyph('A'), nullptr);
}

TEST_F(Fonts, ManagerPicksTheKindByEndingAndLoadsPagesQueued) {
    writeFile(root.slash() + "Data/Fonts/f.fnt", fnt(kCommon, kPage, kCharA));
    // The uppercase name matches no file, yet its .FNT ending still selects a bitmap font, which
    // comes back ready and empty.
    RefPtr<Font> font = manager()->getFont("Data/Fonts/F.FNT" + std::string()); // missing file, any case
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->isBitmapFont());
    EXPECT_TRUE(font->isReady());
    font = manager()->getFont("Data/Fonts/f.fnt");
    ASSERT_TRUE(font->isReady());
    EXPECT_NE(font->getGlyph(65), nullptr);
    finishLoading();
    Texture* page = static_cast<BitmapFont*>(font.get())->getPage(0);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isReady());
    // Width 8 comes from the PNG the fixture wrote.
    EXPECT_EQ(page->getOriginalWidth(), 8);
    // An ending the manager does not treat as a font gives no object at all.
    EXPECT_FALSE(manager()->getFont("Data/Fonts/f.png"));
}

// A bitmap font's last release releases its pages from its destructor; the
// pages are in the texture cache too, and both leave their caches.
TEST_F(Fonts, ReleasingABitmapFontReleasesItsCachedPages) {
    writeFile(root.slash() + "Data/Fonts/f.fnt", fnt(kCommon, kPage, kCharA));
    RefPtr<Font> font = manager()->getFont("Data/Fonts/f.fnt");
    finishLoading();
    Texture* page = static_cast<BitmapFont*>(font.get())->getPage(0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isReady());
    EXPECT_EQ(page->getRefCount(), 1); // the font's
    const uint64_t fontId = font->getObjectId(), pageId = page->getObjectId();
    // The font's release drops the page's last reference; new object ids on the next lookups show
    // that neither was still cached.
    font.reset();
    RefPtr<Texture> pageAgain = manager()->getTexture("Data/Fonts/p.png", false);
    EXPECT_NE(pageAgain->getObjectId(), pageId);
    RefPtr<Font> fontAgain = manager()->getFont("Data/Fonts/f.fnt");
    EXPECT_NE(fontAgain->getObjectId(), fontId);
    finishLoading();
    // The reloaded font takes its page from the texture cache, so it gets the very texture just
    // fetched.
    EXPECT_EQ(static_cast<BitmapFont*>(fontAgain.get())->getPage(0), pageAgain.get());
}

TEST_F(Fonts, TrueTypeStylesSizesAndRendering) {
    // The test needs a real TrueType file and skips when the system copy is absent.
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    std::filesystem::copy_file(kDejaVu, root.slash() + "Data/Fonts/sans.ttf");
    RefPtr<Font> font = manager()->getFont("Data/Fonts/sans.ttf");
    ASSERT_TRUE(font && font->isReady());
    FreeTypeFont* ttf = dynamic_cast<FreeTypeFont*>(font.get());
    ASSERT_NE(ttf, nullptr);
    EXPECT_EQ(ttf->getStyleNames(), std::vector<std::string>{"Book"});
    {
        LogCapture log;
        ttf->logAvailableStyles();
        EXPECT_NE(log.text().find("FreeType Font ('Data/Fonts/sans.ttf') Available Styles:\n Book"), std::string::npos);
    }
    // The requested outline of 5 is not kept at size 10: the test expects 2, and an inner scale of
    // 0.6.
    ttf->setSize(10, 5);
    EXPECT_FLOAT_EQ(ttf->getOutlineWidth(), 2);
    EXPECT_FLOAT_EQ(ttf->getInnerScale(), 0.6f);
    ttf->setSize(32, 0);
    EXPECT_GT(ttf->getSpaceWidth(), 0);
    EXPECT_EQ(ttf->getGlyph(0xE000), nullptr); // private use: not in the font
    const Font::GlyphData* a = ttf->getGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ttf->getGlyph('A'), a); // cached

    // Draw "A" twice into a 40x40 target, once far off its right edge: the
    // raster stays inside the bitmap.
    FontPageRecord target;
    // A 40x40 RGBA buffer, fully transparent to start; the coverage count below reads its alpha
    // bytes, every fourth from index 3.
    target.pixelWidth = 40;
    target.pixelHeight = 40;
    target.pixels.assign(40 * 40 * 4, 0);
    const uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
    ttf->setColors(black, white);
    ttf->setTargetBitmap(&target);
    Vector2f pen(2, 2);
    ttf->emitGlyph(target, a, pen, 32);
    EXPECT_FLOAT_EQ(pen.x, 2 + a->getAdvance() * 32);
    Vector2f far(35, 30);
    // At (35, 30) most of a size-32 glyph lies past the 40-pixel edges; the raster must be clipped
    // to the bitmap, not written past its pixels.
    ttf->emitGlyph(target, a, far, 32);
    int covered = 0;
    for (size_t i = 3; i < target.pixels.size(); i += 4) covered += target.pixels[i] > 0;
    EXPECT_GT(covered, 50);
    // With an outline the outline colour shows around the glyph.
    std::vector<uint8_t> plain = target.pixels;
    // Outline 2 at size 32 on a cleared buffer: light pixels (red and alpha over 128) can only
    // come from the white colour.
    ttf->setSize(32, 2);
    std::fill(target.pixels.begin(), target.pixels.end(), 0);
    pen = Vector2f(2, 2);
    ttf->emitGlyph(target, ttf->getGlyph('A'), pen, 32);
    int light = 0;
    for (size_t i = 0; i < target.pixels.size(); i += 4) light += target.pixels[i] > 128 && target.pixels[i + 3] > 128;
    EXPECT_GT(light, 10);
    // The target is detached again so the font keeps no pointer to this local record.
    ttf->setTargetBitmap(nullptr);

    // A truncated font file is refused with its error row and stays empty.
    std::vector<uint8_t> bytes(64, 0);
    {
        std::ifstream in(kDejaVu, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), 64);
    }
    writeFile(root.slash() + "Data/Fonts/cut.ttf", bytes);
    RefPtr<Font> cut = manager()->getFont("Data/Fonts/cut.ttf");
    // As with .fnt, the failed load still gives a ready font, only without glyphs.
    ASSERT_TRUE(cut && cut->isReady());
    EXPECT_EQ(cut->getGlyph('A'), nullptr);
}

TEST_F(Fonts, SystemFontAndStyles) {
    // createBuiltinResources makes the system font, named "(system font)" rather than a file path.
    manager()->createBuiltinResources();
    BitmapFont* system = manager()->getSystemFont();
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->isReady());
    EXPECT_EQ(system->getRelativePath(), "(system font)");
    EXPECT_EQ(system->getPageCount(), 1);
    EXPECT_GT(system->getGlyphCount(), 400u);
    EXPECT_NE(system->getGlyph('A'), nullptr);
    EXPECT_NE(system->getGlyph(0x0416), nullptr); // Cyrillic
    EXPECT_GT(system->getNativeSize(), 10);

    FontManager* styles = FontManager::getInstance();
    // A style never defined falls back to the system font at size 32, black text and no outline.
    const FontStyleSettings& unknown = styles->getFontStyleSettings("never defined");
    EXPECT_EQ(unknown.font.get(), system);
    EXPECT_FLOAT_EQ(unknown.fontSize, 32);
    EXPECT_EQ(unknown.textColor, Colorf(0, 0, 0, 1));
    EXPECT_FLOAT_EQ(unknown.outlineWidth, 0);

    // A style naming a PNG, not a font, also falls back to the system font.
    styles->setDefaultFontStyleSettings("png", "Data/Fonts/p.png", 20, 0, 0);
    EXPECT_EQ(styles->getFontStyleSettings("png").font.get(), system);

    writeFile(root.slash() + "Data/Fonts/f.fnt", fnt(kCommon, kPage, kCharA));
    // TTF settings are stored on the style even though its font is a bitmap font; outline width
    // and style name come back as set.
    styles->setDefaultFontStyleSettings("title", "Data/Fonts/f.fnt", 40, 2, 1);
    styles->setTTFFontStyleSettings("title", 3, "Bold", Colorf(1, 0, 0, 1), Colorf(0, 0, 1, 1), true);
    const FontStyleSettings& title = styles->getFontStyleSettings("title");
    ASSERT_TRUE(title.font);
    EXPECT_TRUE(title.font->isBitmapFont());
    EXPECT_FLOAT_EQ(title.fontSize, 40);
    EXPECT_FLOAT_EQ(title.linesIndent, 2);
    EXPECT_FLOAT_EQ(title.lettersIndent, 1);
    EXPECT_FLOAT_EQ(title.outlineWidth, 3);
    EXPECT_EQ(title.ttfStyleName, "Bold");
    EXPECT_FALSE(title.doubleResolution); // no window at scale 2
    // The style's bitmap font queued its page, and finishing here lets that load complete inside
    // the test.
    finishLoading();
}
