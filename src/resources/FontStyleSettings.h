#pragma once
#include "foundation/Colorf.h"
#include "foundation/RefCounted.h"
#include "resources/Font.h"
#include <string>

namespace QeltEngine {

// A named text style of the font manager.
struct FontStyleSettings {
    std::string ttfStyleName;
    Colorf textColor{0, 0, 0, 1};
    Colorf outlineColor{1, 1, 1, 1};
    RefPtr<Font> font;
    float linesIndent = 0;
    float lettersIndent = 0;
    float fontSize = 32;
    float outlineWidth = 0;
    bool doubleResolution = false;
};

} // namespace QeltEngine
