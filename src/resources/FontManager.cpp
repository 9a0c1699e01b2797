/*
 * Keeps the named text styles. Lookups create missing records on demand, and the setters fill them
 * from script calls. When a font path cannot be loaded, the setters fall back to the system font.
 */
#include "resources/FontManager.h"
#include "platform/window/WindowView.h"
#include "resources/BitmapFont.h"
#include "resources/FreeTypeFont.h"
#include "resources/ResourceManager.h"

namespace QeltEngine {

namespace {
// The window's scale as the renderer reads it; 1 while no window exists.
float windowScale() {
    WindowView* window = WindowView::getInstance();
    return window ? window->getScale() : 1.0f;
}
} // namespace

FontStyleSettings& FontManager::getFontStyleSettings(const std::string& name) {
    auto it = m_styles.find(name);
    if (it != m_styles.end()) return it->second;
    // operator[] default-constructs the record (size 32, black text). The system font is filled in
    // only on this first lookup.
    FontStyleSettings& settings = m_styles[name];
    settings.font = ResourceManager::getInstance()->getSystemFont();
    return settings;
}

void FontManager::setDefaultFontStyleSettings(const std::string& name, const std::string& fontPath,
                                              float fontSize, float linesIndent, float lettersIndent) {
    FontStyleSettings& settings = getFontStyleSettings(name);
    ResourceManager* manager = ResourceManager::getInstance();
    RefPtr<Font> font = manager->getFont(fontPath);
    // A path that getFont cannot resolve falls back to the system font rather than leaving the
    // style without a font.
    settings.font = font ? font : RefPtr<Font>(manager->getSystemFont());
    settings.fontSize = fontSize;
    settings.linesIndent = linesIndent;
    settings.lettersIndent = lettersIndent;
}

void FontManager::setTTFFontStyleSettings(const std::string& name, float outlineWidth,
                                          const std::string& ttfStyleName, const Colorf& textColor,
                                          const Colorf& outlineColor, bool doubleResolution) {
    FontStyleSettings& settings = getFontStyleSettings(name);
    settings.outlineWidth = outlineWidth;
    settings.ttfStyleName = ttfStyleName;
    settings.textColor = textColor;
    settings.outlineColor = outlineColor;
    // Double resolution is kept only when the window scale is exactly 2. At any other scale, or
    // without a window, it is stored as false.
    settings.doubleResolution = doubleResolution && windowScale() == 2.0f;
}

void FontManager::logTTFFontAvailableStyles(const std::string& fontPath) {
    ResourceManager* manager = ResourceManager::getInstance();
    // Looked up in the font cache as a FreeTypeFont; nothing is logged when the lookup gives null.
    RefPtr<FreeTypeFont> font = manager->getResource<FreeTypeFont>(manager->getFontCache(), fontPath, true);
    if (font) font->logAvailableStyles();
}

} // namespace QeltEngine
