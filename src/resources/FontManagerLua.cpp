/*
 * Registers three global Lua functions that pass script calls on to the FontManager singleton, so
 * scripts can define text styles by name.
 */
#include "resources/FontManager.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
// Fetched on every call, so the bindings hold no pointer to the manager.
FontManager* fonts() { return FontManager::getInstance(); }

void setDefaultStyle(const std::string& name, const std::string& fontPath, float fontSize, float linesIndent,
                     float lettersIndent, bool) {
    fonts()->setDefaultFontStyleSettings(name, fontPath, fontSize, linesIndent, lettersIndent);
}
void setTTFStyle(const std::string& name, float outlineWidth, const std::string& ttfStyle, const Colorf& text,
                 const Colorf& outline, bool doubleResolution) {
    fonts()->setTTFFontStyleSettings(name, outlineWidth, ttfStyle, text, outline, doubleResolution);
}
void logStyles(const std::string& path) { fonts()->logTTFFontAvailableStyles(path); }
} // namespace

// Scripts call these under the capitalised names given here, not the C++ method names.
void FontManager::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        def("SetDefaultFontStyleSettings", &setDefaultStyle),
        def("SetTTFFontStyleSettings", &setTTFStyle),
        def("LogTTFFontAvailableStyles", &logStyles)
    ];
}

} // namespace QeltEngine
