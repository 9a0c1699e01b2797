// The TrueType fuzzer's own seed must be a font FreeType takes whole: one it
// refused would only reach the header checks.
#include "unit/fuzz/TrueTypeFile.h"

#include "foundation/DataStream.h"
#include "resources/FreeTypeFont.h"

#include <gtest/gtest.h>

using namespace QeltEngine;

TEST(SeedFont, LoadsMapsAndDrawsBothContours) {
    const std::vector<uint8_t> bytes = QeltFuzz::makeTrueTypeFont();
    MemoryDataStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream.retain();
    RefPtr<FreeTypeFont> font(new FreeTypeFont("seed.ttf", "seed.ttf"));
    ASSERT_TRUE(font->loadFromStream(&stream, nullptr));
    EXPECT_EQ(font->getStyleNames(), std::vector<std::string>{"Regular"});
    EXPECT_TRUE(font->hasGlyphs());

    font->setSize(100, 0);
    const Font::GlyphData* a = font->getGlyph('A');
    const Font::GlyphData* g = font->getGlyph('g');
    ASSERT_NE(a, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_NEAR(a->getAdvance(), 0.6f, 0.02f);
    EXPECT_NEAR(static_cast<const FreeTypeFont::FreeTypeGlyphData*>(g)->descent, 0.2f, 0.02f);
    EXPECT_EQ(font->getGlyph('z'), nullptr);

    // 'A' at 100 px: the outer triangle is filled, the inner one (wound the
    // other way) is a hole. The baseline is 80 px down.
    FontPageRecord target;
    target.pixelWidth = target.pixelHeight = 100;
    target.pixels.assign(100 * 100 * 4, 0);
    const uint8_t white[4] = {255, 255, 255, 255};
    font->setColors(white, white);
    font->setTargetBitmap(&target);
    Vector2f pen(0, 0);
    font->emitGlyph(target, a, pen, 100);
    font->setTargetBitmap(nullptr);
    const auto alpha = [&](int x, int y) { return target.pixels[(static_cast<size_t>(y) * 100 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(30, 30), 255);   // above the hole
    EXPECT_EQ(alpha(30, 76), 255);   // below it
    EXPECT_EQ(alpha(30, 65), 0);     // inside it
    EXPECT_EQ(alpha(5, 30), 0);      // beside the letter
}
