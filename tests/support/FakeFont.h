#pragma once
#include "resources/Font.h"

#include <map>
#include <memory>

namespace QeltTest {

// A bitmap-style font for layout tests: every glyph advances `advance` ems,
// glyphs live on page 0 (page 1 for characters at or above U+3000 when the
// font has two pages), and a character listed in `missing` has no glyph.
class FakeFont : public QeltEngine::Font {
public:
    struct Glyph : GlyphData {
        float advance = 1;
        float getAdvance() const override { return advance; }
    };

    explicit FakeFont(float advance = 1.0f, int pages = 1, float spaceWidth = 0.5f)
        : Font("fake.fnt", "fake.fnt"), m_advance(advance), m_pages(pages), m_spaceWidth(spaceWidth) {}

    std::u16string missing;
    bool noQuestionMark = false;

    const GlyphData* getGlyph(uint16_t code) override {
        if (missing.find(static_cast<char16_t>(code)) != std::u16string::npos) return nullptr;
        if (code == u'?' && noQuestionMark) return nullptr;
        auto& slot = m_glyphs[code];
        if (!slot) {
            slot.reset(new Glyph);
            slot->advance = m_advance;
            slot->page = (m_pages > 1 && code >= 0x3000) ? 1 : 0;
        }
        return slot.get();
    }
    float getSpaceWidth() const override { return m_spaceWidth; }
    float getNativeSize() const override { return 30; }
    bool loadFromStream(QeltEngine::DataStream*, QeltEngine::Texture*) override { return true; }
    int getPageCount() const override { return m_pages; }
    bool isBitmapFont() const override { return true; }
    void emitGlyph(QeltEngine::FontPageRecord& target, const GlyphData* glyph, QeltEngine::Vector2f& pen,
                   float size) override {
        const size_t n = static_cast<size_t>(target.filled);
        if (target.vertices.size() < (n + 1) * 4) target.vertices.resize((n + 1) * 4);
        target.vertices[n * 4] = pen;
        target.vertices[n * 4 + 2] = pen + QeltEngine::Vector2f(glyph->getAdvance() * size, size);
        pen.x += glyph->getAdvance() * size;
        ++target.filled;
    }

private:
    float m_advance;
    int m_pages;
    float m_spaceWidth;
    std::map<uint16_t, std::unique_ptr<Glyph>> m_glyphs;
};

} // namespace QeltTest
