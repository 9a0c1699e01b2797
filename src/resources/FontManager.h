#pragma once
#include "foundation/Colorf.h"
#include "foundation/Singleton.h"
#include "resources/FontStyleSettings.h"
#include <map>
#include <string>

struct lua_State;

namespace QeltEngine {

// Named text styles. Scripts define them once at start-up; text entities refer
// to them by name. Looking up an unknown name creates a default record (the
// system font at size 32, black).
class FontManager : public Singleton<FontManager> {
public:
    FontStyleSettings& getFontStyleSettings(const std::string& name);

    void setDefaultFontStyleSettings(const std::string& name, const std::string& fontPath, float fontSize,
                                     float linesIndent, float lettersIndent);
    void setTTFFontStyleSettings(const std::string& name, float outlineWidth, const std::string& ttfStyleName,
                                 const Colorf& textColor, const Colorf& outlineColor, bool doubleResolution);
    void logTTFFontAvailableStyles(const std::string& fontPath);

    static void registerLua(lua_State* L);

protected:
    FontManager() = default;
    ~FontManager() override = default;

private:
    std::map<std::string, FontStyleSettings> m_styles;
};

} // namespace QeltEngine
