#pragma once
#include "foundation/Notification.h"
#include "foundation/RefCounted.h"
#include "foundation/Rectangle.h"
#include "resources/Font.h"
#include "scene/RenderedObject.h"
#include "scene/TextLayout.h"

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

struct FontStyleSettings;

// A UTF-8 text drawn with a bitmap or TrueType font. It lays itself out:
// paragraphs, word wrapping (Chinese, Japanese and Korean included), shrinking
// in steps until the text fits its bounds, alignment and a hot-spot anchor.
// Setters only mark the text dirty; the layout runs before the next draw or
// when a size is asked for.
class TextEntity : public RenderedObject {
public:
    TextEntity();
    ~TextEntity() override;

    bool isOfKind(int kind) const override {
        return kind == QELT_KIND_TEXT_ENTITY || RenderedObject::isOfKind(kind);
    }
    const Rectanglef& updateBoundingBox() override;
    void drawDebugBorder() override;

protected:
    bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) override;
    DrawChilds enterDraw(DrawState& state) override;

public:
    void setText(const std::string& text);
    const std::string& getText() const { return m_text; }
    void setBounds(const Vector2f& bounds);
    void setBounds(float width, float height) { setBounds(Vector2f(width, height)); }
    Vector2f getBounds();
    void setTextAlignment(int alignment);
    int getTextAlignment() const { return m_textAlignment; }
    void setHotSpotType(int type);
    int getHotSpotType() const { return m_hotSpotType; }
    void setFontSize(float size);
    float getFontSize() const { return m_fontSize; }
    void setLettersIndent(float indent);
    float getLettersIndent() const { return m_lettersIndent; }
    void setLinesIndent(float indent);
    float getLinesIndent() const { return m_linesIndent; }
    void refreshProperties() { m_dirty = true; }
    // A concealed text (a password being typed) is never written to the log:
    // rows about it name it "(concealed)".
    void setConcealed(bool concealed) { m_concealed = concealed; }
    bool isConcealed() const { return m_concealed; }

    // Null means the resource manager's default font. Clears the font style.
    void setFont(Font* font);
    void setFont(const std::string& path);
    Font* getFont() const { return m_font.get(); }
    void setFontStyle(const std::string& name);

    // The laid-out block's width and height.
    Vector2f getSize();
    const Rectanglef& getTextRect() { recalculateMesh(); return m_textRect; }
    // The layout of the last rebuild (lines, scale).
    const TextLayout& getLayout() const { return m_layout; }

    void recalculateMesh();
    bool isDirty() const { return m_dirty; }

    // The widths of the leading pieces of a text in this entity's font,
    // size and letter spacing, laid out on one line without bounds: entry b
    // is the width of the text's bytes before b (a byte inside a character
    // counts from that character's start), for b from 0 to the text's size.
    // Measured, not drawn: the entity's own text and picture stay as they are.
    std::vector<float> measurePrefixWidths(const std::string& text);

    static void registerLua(lua_State* L);

private:
    void buildBitmapSurfaces();
    void buildTrueTypeSurface();
    void clearSurfaces();

    float m_fontSize = 0;
    RefPtr<Font> m_font;
    std::string m_text;
    Vector2f m_bounds;
    Rectanglef m_textRect;
    uint8_t m_shrinkSteps = 10;
    float m_lettersIndent = 0;
    float m_linesIndent = 0;
    int m_hotSpotType = ETextHotSpotTypeCenter;
    bool m_concealed = false;
    int m_textAlignment = ETextHorizontalAlignmentCenter;
    FontStyleSettings* m_fontStyle = nullptr;
    bool m_dirty = false;

    TextLayout m_layout;
    // The TrueType picture's link back to us: rebuilt when the texture asks.
    Connection m_textureReloaded;
};

} // namespace QeltEngine
