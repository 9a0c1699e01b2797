/*
 * Tests for TextLayout: how characters are classed for CJK line breaking, how text splits into
 * paragraphs and words, and how build() fits text to bounds by shrinking, wraps, justifies, aligns
 * and places the hot spot. emitBitmapGlyphs() then writes each glyph's vertices into per-page
 * FontPageRecord entries, which the tests read back to check positions. FakeFont supplies the
 * metrics; the assertions show that FakeFont(1.0f, 1, 0.5f) at size 10 gives each letter 10 pixels
 * and a space 5. The helpers settings() and lineTexts() build the layout settings and read the
 * wrapped lines back as strings.
 */
#include "FakeFont.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "resources/BitmapFont.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/TextLayout.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace QeltEngine;
using QeltTest::FakeFont;

namespace {

// Packs the few settings the tests vary; by default the bounds are a default Vector2f, the
// alignment is centred and the hot spot is the centre.
TextLayout::Settings settings(float size, Vector2f bounds = Vector2f(), int align = ETextHorizontalAlignmentCenter,
                              int hotSpot = ETextHotSpotTypeCenter) {
    TextLayout::Settings s;
    s.fontSize = size;
    s.bounds = bounds;
    s.alignment = align;
    s.hotSpotType = hotSpot;
    return s;
}

// Rebuilds each laid-out line as a string, so one comparison checks where the text wrapped.
std::vector<std::u16string> lineTexts(const TextLayout& layout) {
    std::vector<std::u16string> result;
    for (const TextLayout::Line& line : layout.getLines()) {
        std::u16string text;
        for (size_t i = 0; i < line.words.size(); ++i) {
            // Joined words were cut from a run with no space between them, such as CJK pieces, so
            // only unjoined words get a separating space.
            if (i > 0 && !line.words[i].joined) text += u' ';
            text += line.words[i].text;
        }
        result.push_back(text);
    }
    return result;
}

} // namespace

TEST(TextLayout, CharacterClasses) {
    EXPECT_FALSE(TextLayout::isCJKCharacter(u'A'));
    EXPECT_TRUE(TextLayout::isCJKCharacter(u'\u4E2D'));
    EXPECT_TRUE(TextLayout::isCJKCharacter(u'\u3042'));
    EXPECT_TRUE(TextLayout::isCJKCharacter(u'\u30FF')); // closed range end
    EXPECT_FALSE(TextLayout::isCJKCharacter(u'\u9FCF')); // half-open end
    EXPECT_TRUE(TextLayout::isCJKCharacter(u'\uAC00'));
    // Line-break rules: "。" and a small kana may not open a line, and "「" may not close one.
    EXPECT_FALSE(TextLayout::canStartLineWith(u'\u3002'));
    EXPECT_FALSE(TextLayout::canStartLineWith(u'\u30C3'));
    EXPECT_TRUE(TextLayout::canStartLineWith(u'\u300C'));
    EXPECT_FALSE(TextLayout::canEndLineWith(u'\u300C'));
    EXPECT_TRUE(TextLayout::canEndLineWith(u'\u3002'));
}

TEST(TextLayout, SplitsParagraphsWordsAndCJKRuns) {
    // Japanese without spaces: a break between any two characters except
    // before "。" and small kana, and after "「".
    const auto lines = TextLayout::splitParagraphs(u"\u79C1\u306F\u300C\u732B\u300D\u3060\u3063\u3002");
    // Guards the lines[0] accesses below.
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::u16string> words;
    for (const auto& w : lines[0].words) words.push_back(w.text);
    // "「" groups with the "猫" after it, and "」", "っ" and "。" stay with the piece before them, so
    // the breaks fall only where both rules allow.
    const std::vector<std::u16string> expected = {u"\u79C1", u"\u306F", u"\u300C\u732B\u300D", u"\u3060\u3063\u3002"};
    EXPECT_EQ(words, expected);
    // The paragraph's first piece follows nothing; every later CJK piece joins its neighbour with
    // no space.
    EXPECT_FALSE(lines[0].words[0].joined);
    EXPECT_TRUE(lines[0].words[1].joined);

    // An ASCII run followed by CJK breaks at the boundary.
    const auto mixed = TextLayout::splitParagraphs(u"abc\u4E2D\u6587 x");
    // The pieces are "abc", two single ideographs and "x". The ideograph after "abc" is joined
    // because no space separates them, and "x" is not, because a space precedes it.
    ASSERT_EQ(mixed[0].words.size(), 4u);
    EXPECT_EQ(mixed[0].words[0].text, u"abc");
    EXPECT_TRUE(mixed[0].words[1].joined);
    EXPECT_FALSE(mixed[0].words[3].joined);

    // Empty paragraphs and empty words are kept.
    const auto empties = TextLayout::splitParagraphs(u"a\n\na  b");
    // The blank line between the two newlines is a paragraph of its own. It holds one empty word,
    // and the double space leaves an empty word between "a" and "b", which makes three words.
    ASSERT_EQ(empties.size(), 3u);
    EXPECT_EQ(empties[1].words.size(), 1u);
    EXPECT_EQ(empties[2].words.size(), 3u);
}

TEST(TextLayout, UnboundedTextIsCentredOnTheOrigin) {
    FakeFont font(1.0f, 1, 0.5f);
    TextLayout layout;
    layout.build(font, u"ab cd", settings(10));
    EXPECT_TRUE(layout.fitted());
    // With no bounds there is nothing to fit, so the scale is the requested size.
    EXPECT_EQ(layout.getScale(), 10.0f);
    EXPECT_EQ(layout.getBlockSize(), Vector2f(45, 10)); // 20 + 5 + 20
    // The 45x10 block is centred on the origin, so its left-top is minus half its size, and the
    // hot spot is that same offset measured from the box.
    EXPECT_EQ(layout.getBoundingBox().getLeftTop(), Vector2f(-22.5f, -5));
    EXPECT_EQ(layout.getHotSpot(), Vector2f(22.5f, 5));
}

TEST(TextLayout, ShrinksInTenStepsUntilItFits) {
    FakeFont font;
    TextLayout layout;
    // Each of the ten letters is as wide as the scale here, so 10 x scale must not exceed 200.
    // Shrinking by a tenth of 30 at each step, 300, 270, 240 and 210 fail and 180 fits.
    layout.build(font, u"abcdefghij", settings(30, Vector2f(200, 0)));
    EXPECT_TRUE(layout.fitted());
    EXPECT_FLOAT_EQ(layout.getScale(), 18.0f); // 30, 27, 24, 21, 18
    EXPECT_FLOAT_EQ(layout.getBlockSize().x, 180.0f);

    // Three lines against a low bound shrink too and are centred vertically.
    TextLayout tall;
    tall.build(font, u"a\nb\nc", settings(30, Vector2f(0, 50)));
    // Three lines at 30 need 90. Stepping down by 3, 45 at scale 15 is the first height within 50.
    EXPECT_FLOAT_EQ(tall.getScale(), 15.0f);
    EXPECT_FLOAT_EQ(tall.getBoundingBox().getHeight(), 50.0f);
    EXPECT_FLOAT_EQ(tall.getTextRect().getHeight(), 45.0f);
    // The 45-high text is centred in the 50-high box: -25 + (50 - 45) / 2 = -22.5.
    EXPECT_FLOAT_EQ(tall.getTextRect().getLeftTop().y, -25.0f + 2.5f);
}

TEST(TextLayout, HopelessBoundsStillGiveAFiniteLayout) {
    FakeFont font;
    TextLayout layout;
    layout.build(font, u"abcdefghij klm", settings(30, Vector2f(5, 1)));
    EXPECT_FALSE(layout.fitted());
    // No step fits a 5x1 box. After nine steps of 3 the scale is 3, and the layout is still kept
    // with fitted() false.
    EXPECT_FLOAT_EQ(layout.getScale(), 3.0f);
    EXPECT_GT(layout.getBlockSize().x, 0);
    EXPECT_EQ(layout.getLines().size(), 2u);
}

TEST(TextLayout, WrapsAndJustifies) {
    FakeFont font(1.0f, 1, 0.5f);
    TextLayout layout;
    // Words of 30 and 20 pixels plus a 5-pixel space: 55 > 40.
    layout.build(font, u"abc de", settings(10, Vector2f(40, 0), ETextHorizontalAlignmentJustify));
    ASSERT_EQ(lineTexts(layout), (std::vector<std::u16string>{u"abc", u"de"}));
    // Only a line that was broken for width is marked wrapped; the paragraph's last line is not.
    EXPECT_TRUE(layout.getLines()[0].wrapped);
    EXPECT_FALSE(layout.getLines()[1].wrapped);
    EXPECT_EQ(layout.getLines()[0].width, 30.0f);
    // The line keeps its natural width of 30, while a bounded box takes the bound's width.
    EXPECT_EQ(layout.getBoundingBox().getWidth(), 40.0f);

    // Three words on a wrapped justified line spread to the bound.
    TextLayout three;
    three.build(font, u"a b c dddd", settings(10, Vector2f(45, 0), ETextHorizontalAlignmentJustify,
                                              ETextHotSpotTypeLeftTop));
    // "a b c" is 10 + 5 + 10 + 5 + 10 = 40 wide, and adding " dddd" would pass 45, so "dddd"
    // wraps.
    ASSERT_EQ(lineTexts(three), (std::vector<std::u16string>{u"a b c", u"dddd"}));
    std::vector<FontPageRecord> pages(1);
    three.emitBitmapGlyphs(font, pages);
    // Seven glyphs: a, b, c and four d's; the spaces emit none.
    ASSERT_EQ(pages[0].filled, 7);
    EXPECT_FLOAT_EQ(pages[0].vertices[0].x, 0);
    // The spare 5 pixels spread over the two gaps, so "c" starts at 35. Index 8 is the third
    // glyph's first vertex, and index 12 is the first "d".
    EXPECT_FLOAT_EQ(pages[0].vertices[8].x, 35); // last word ends at the bound
    EXPECT_FLOAT_EQ(pages[0].vertices[12].x, 0); // the last line is not stretched
}

TEST(TextLayout, AlignmentsAndHotSpots) {
    FakeFont font(1.0f, 1, 0.5f);
    struct Case {
        int align;
        float firstGlyphX;
    } cases[] = {{ETextHorizontalAlignmentLeft, 0}, {ETextHorizontalAlignmentCenter, 40}, {ETextHorizontalAlignmentRight, 80}};
    for (const Case& c : cases) {
        TextLayout layout;
        layout.build(font, u"ab", settings(10, Vector2f(100, 0), c.align, ETextHotSpotTypeLeftTop));
        std::vector<FontPageRecord> pages(1);
        layout.emitBitmapGlyphs(font, pages);
        EXPECT_FLOAT_EQ(pages[0].vertices[0].x, c.firstGlyphX) << c.align;
    }
    // Hot-spot types 0 to 8 walk a 3x3 grid over the 100x20 box (two lines of 10): left, centre
    // and right, row by row from top to bottom.
    const Vector2f expected[9] = {{0, 0}, {50, 0}, {100, 0}, {0, 10}, {50, 10}, {100, 10}, {0, 20}, {50, 20}, {100, 20}};
    for (int type = 0; type < 9; ++type) {
        TextLayout layout;
        layout.build(font, u"ab\ncd", settings(10, Vector2f(100, 0), ETextHorizontalAlignmentLeft, type));
        EXPECT_EQ(layout.getHotSpot(), expected[type]) << type;
        // The box is placed so the hot spot lands on the origin.
        EXPECT_EQ(layout.getBoundingBox().getLeftTop(), -expected[type]) << type;
    }
    TextLayout odd;
    // An out-of-range hot-spot type gives (0, 0).
    odd.build(font, u"ab", settings(10, Vector2f(100, 0), ETextHorizontalAlignmentLeft, 42));
    EXPECT_EQ(odd.getHotSpot(), Vector2f(0, 0));
}

TEST(TextLayout, CJKWrapsWithoutSpacesAndKeepsPunctuation) {
    FakeFont font(1.0f, 2, 0.5f);
    TextLayout layout;
    // Five ideographs and a full stop at 10 pixels each, 30 pixels wide.
    layout.build(font, u"\u4E00\u4E8C\u4E09\u56DB\u4E94\u3002", settings(10, Vector2f(30, 0)));
    EXPECT_EQ(lineTexts(layout), (std::vector<std::u16string>{u"\u4E00\u4E8C\u4E09", u"\u56DB\u4E94\u3002"}));
    std::vector<FontPageRecord> pages(2);
    layout.emitBitmapGlyphs(font, pages);
    // These glyphs land on the second page, so the first page's record stays empty.
    EXPECT_EQ(pages[0].count, 0);
    EXPECT_EQ(pages[1].count, 6);
    EXPECT_EQ(pages[1].filled, 6);
}

TEST(TextLayout, MissingGlyphsBecomeQuestionMarksOrNothing) {
    FakeFont font;
    font.missing = u"x";
    TextLayout layout;
    layout.build(font, u"axb", settings(10));
    // The missing "x" is replaced by the "?" glyph, so the word keeps three glyphs.
    EXPECT_EQ(layout.getLines()[0].words[0].glyphs.size(), 3u);
    FakeFont bare;
    bare.missing = u"x";
    bare.noQuestionMark = true;
    TextLayout without;
    without.build(bare, u"axb", settings(10));
    EXPECT_EQ(without.getLines()[0].words[0].glyphs.size(), 2u);
    // Without a "?" glyph the missing character is dropped, leaving two glyphs 20 wide.
    EXPECT_EQ(without.getBlockSize().x, 20.0f);
}

TEST(TextLayout, LetterAndLineIndents) {
    FakeFont font(1.0f, 1, 0.5f);
    TextLayout::Settings s = settings(10);
    // The letter indent is a fraction of the size: 0.5 x 10 = 5 pixels between neighbouring
    // letters.
    s.lettersIndent = 0.5f;
    s.linesIndent = -2; // stored as -1: lines stack
    TextLayout layout;
    layout.build(font, u"abc\nd", s);
    EXPECT_FLOAT_EQ(layout.getBlockSize().x, 40.0f); // 30 + 2 gaps of 5
    EXPECT_FLOAT_EQ(layout.getBlockSize().y, 0.0f);
}

// Very many words in a box narrower than any of them, and one long run of
// CJK characters: one line per word or character, every word copied once
// (the layout used to copy the rest of the paragraph at every wrap, and to
// rescan a CJK run from its start at every cut).
TEST(TextLayout, LongTextsInNarrowBoxesStayLinear) {
    FakeFont font(1.0f);
    std::u16string words;
    const int count = 60000;
    // Every word is 20 wide against a bound of 5, so each ends up on a line of its own.
    for (int i = 0; i < count; ++i) words += i ? u" ab" : u"ab";
    TextLayout layout;
    TextLayout::Settings s = settings(10, Vector2f(5, 0), ETextHorizontalAlignmentLeft);
    // Caps the shrinking at one step, so the line count reflects wrapping at a single size.
    s.shrinkSteps = 1;
    layout.build(font, words, s);
    EXPECT_EQ(layout.getLines().size(), static_cast<size_t>(count));

    // One uninterrupted CJK run: each character becomes a piece and, at this width, a line.
    const std::u16string cjk(60000, u'\u4E00');
    layout.build(font, cjk, s);
    EXPECT_EQ(layout.getLines().size(), cjk.size());
}

// Font files with odd metrics: tiny, huge, zero and negative sizes, advances
// and line heights, kerning pairs (which are not read). Whatever loads lays
// out in bounded time into finite positions, with and without bounds to fit.
TEST(TextLayout, OddFontMetricsLayOutInBoundedTimeAndFiniteSpace) {
    // Builds a BMFont-style XML font with the given line height and char elements. Every number is
    // passed as a string, so out-of-range text reaches the parser as written.
    auto fnt = [](const std::string& lineHeight, const std::string& chars, const std::string& extra = "") {
        return "<font><common lineHeight=\"" + lineHeight + "\" base=\"26\" scaleW=\"256\" scaleH=\"256\"/><chars>" +
               chars + "</chars>" + extra + "</font>";
    };
    // One char element at the texture's origin on page 0, with only the size, x offset and advance
    // varied.
    auto glyph = [](int id, const std::string& w, const std::string& h, const std::string& xoffset,
                    const std::string& advance) {
        return "<char id=\"" + std::to_string(id) + "\" x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
               "\" xoffset=\"" + xoffset + "\" yoffset=\"0\" xadvance=\"" + advance + "\" page=\"0\"/>";
    };
    const std::string plain = glyph('A', "16", "24", "0", "18") + glyph('?', "8", "8", "0", "9");
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"denormal line height", fnt("1e-40", plain)},
        {"tiny line height, huge glyph", fnt("1e-38", glyph('A', "65536", "65536", "-2147483648", "2147483647"))},
        {"huge advance", fnt("32", glyph('A', "16", "24", "0", "2147483647"))},
        {"huge negative advance", fnt("32", glyph('A', "16", "24", "2147483647", "-2147483648"))},
        {"zero-size glyphs", fnt("32", glyph('A', "0", "0", "0", "0") + glyph('?', "0", "0", "0", "0"))},
        {"negative sizes", fnt("32", glyph('A', "-16", "-24", "-5", "-18"))},
        {"huge line height", fnt("3e38", plain)},
        {"kerning loop", fnt("32", plain,
                             "<kernings count=\"2\"><kerning first=\"65\" second=\"65\" amount=\"-1000000\"/>"
                             "<kerning first=\"65\" second=\"65\" amount=\"1000000\"/></kernings>")},
        {"one glyph a thousand times", fnt("32", [&] {
             std::string many;
             for (int i = 0; i < 1000; ++i) many += glyph('A', std::to_string(i), "1", "0", std::to_string(-i));
             return many;
         }())},
    };
    // One texture serves as the page of every font loaded below.
    RefPtr<Texture> page = ResourceManager::getInstance()->createTextureFromMemory();
    const std::u16string text = u"AAAA AA?A A\nAA AAAAAAAA AAA";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<BitmapFont> font(new BitmapFont("odd.fnt", "odd"));
        MemoryDataStream stream(c.text.data(), static_cast<uint32_t>(c.text.size()));
        stream.retain();
        LogBatch batch;
        // A font the loader refuses is skipped; only fonts that load must lay out finitely.
        if (!font->loadFromStream(&stream, page.get())) continue;
        // No bounds, a width only, a width and height, and a near-zero box that forces every
        // shrink step.
        for (const Vector2f bounds : {Vector2f(), Vector2f(40, 0), Vector2f(40, 30), Vector2f(1e-3f, 1e-3f)}) {
            TextLayout layout;
            TextLayout::Settings s = settings(24, bounds);
            // Allows the longest shrinking loop the settings permit.
            s.shrinkSteps = 255;
            layout.build(*font, text, s);
            std::vector<FontPageRecord> pages(1);
            layout.emitBitmapGlyphs(*font, pages);
            for (const Vector2f& v : pages[0].vertices) {
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << bounds.x;
            }
            const Rectanglef& box = layout.getBoundingBox();
            EXPECT_TRUE(std::isfinite(box.getWidth()) && std::isfinite(box.getHeight())) << bounds.x;
        }
    }
}

// The widths of a text's leading pieces, measured in one pass, are the
// widths build() gives each piece laid out on its own.
TEST(TextLayout, PrefixWidthsAgreeWithLayingOutEachPrefix) {
    // The "#" glyph is missing from this font, so the prefix "a#" also goes through the
    // missing-glyph path.
    FakeFont font(0.5f, 1, 0.3f);
    font.missing = u"#";
    const std::u16string texts[] = {
        u"plain", u"two  spaces", u" lead and trail ", u"a#b", u"\u79C1\u306F\u300C\u732B\u300D", u"line\nbreak longer",
    };
    for (float indent : {0.0f, 0.25f}) {
        for (const std::u16string& text : texts) {
            TextLayout::Settings s = settings(20, Vector2f(), ETextHorizontalAlignmentLeft);
            s.lettersIndent = indent;
            // Returns text.size() + 1 widths; entry k is the width of the first k characters.
            const std::vector<float> widths = TextLayout::measurePrefixWidths(font, text, 20, indent);
            ASSERT_EQ(widths.size(), text.size() + 1);
            for (size_t k = 0; k <= text.size(); ++k) {
                TextLayout layout;
                layout.build(font, text.substr(0, k), s);
                // The empty prefix measures 0. Every longer one must match the block width that
                // build() gives that substring, including prefixes that end inside a CJK group or
                // after a newline.
                EXPECT_NEAR(widths[k], k ? layout.getBlockSize().x : 0.0f, 1e-3)
                    << "indent " << indent << ", first " << k << " of text " << std::string(text.begin(), text.end());
            }
        }
    }
}
