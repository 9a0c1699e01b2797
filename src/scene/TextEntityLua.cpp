/*
 * Exposes TextEntity to Lua through luabind. The class is bound with RenderedObject as its base
 * and a checked pointer as its holder, next to a CreateTextEntity function and the alignment and
 * hot-spot values as global integers. Small free functions adapt members that cannot be bound
 * directly, such as the two setBounds overloads and the path form of setFont.
 */
#include "scene/TextEntity.h"
#include "scene/EntityManager.h"

#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

using T = TextEntity;
using TextHandle = LuaCheckedPtr<T>;

TextHandle createTextEntity() {
    // After entity-manager teardown, the factory returns an empty handle instead of an entity.
    if (EntityManager::refusesAfterTeardown("CreateTextEntity")) return {};
    return TextHandle(new T());
}

void setBoundsFloats(T& t, float w, float h) { t.setBounds(w, h); }
void setBoundsV(T& t, const Vector2f& v) { t.setBounds(v); }
void setFontPath(T& t, const std::string& path) { t.setFont(path); }
LuaCheckedPtr<Font> getFontOf(const T& t) { return LuaCheckedPtr<Font>(t.getFont()); }
// Returns by value so Lua gets its own copy of the string rather than a reference into the entity.
std::string getTextCopy(const T& t) { return t.getText(); }

} // namespace

void TextEntity::registerLua(lua_State* L) {
    using namespace luabind;
    // setHeight and getHeight are aliases of the font-size pair; both setBounds forms share one
    // Lua name and are told apart by their argument types.
    module(L)[
        class_<T, bases<RenderedObject>, TextHandle>("TextEntity")
            .def("setText", &T::setText)
            .def("getText", &getTextCopy)
            .def("setBounds", &setBoundsFloats)
            .def("setBounds", &setBoundsV)
            .def("getBounds", &T::getBounds)
            .def("setFont", &setFontPath)
            .def("getFont", &getFontOf)
            .def("setFontStyle", &T::setFontStyle)
            .def("setFontSize", &T::setFontSize)
            .def("getFontSize", &T::getFontSize)
            .def("setHeight", &T::setFontSize)
            .def("getHeight", &T::getFontSize)
            .def("setLettersIndent", &T::setLettersIndent)
            .def("getLettersIndent", &T::getLettersIndent)
            .def("setLinesIndent", &T::setLinesIndent)
            .def("getLinesIndent", &T::getLinesIndent)
            .def("setTextAlignment", &T::setTextAlignment)
            .def("getTextAlignment", &T::getTextAlignment)
            .def("setHotSpotType", &T::setHotSpotType)
            .def("getHotSpotType", &T::getHotSpotType)
            .def("getSize", &T::getSize)
            .def("refreshProperties", &T::refreshProperties),
        def("CreateTextEntity", &createTextEntity)
    ];
    // A name-value table, so each Lua global carries the same name as its C++ enumerator.
    static const struct {
        const char* name;
        int value;
    } kConstants[] = {
        {"ETextHorizontalAlignmentLeft", ETextHorizontalAlignmentLeft},
        {"ETextHorizontalAlignmentCenter", ETextHorizontalAlignmentCenter},
        {"ETextHorizontalAlignmentRight", ETextHorizontalAlignmentRight},
        {"ETextHorizontalAlignmentJustify", ETextHorizontalAlignmentJustify},
        {"ETextHotSpotTypeLeftTop", ETextHotSpotTypeLeftTop},
        {"ETextHotSpotTypeTop", ETextHotSpotTypeTop},
        {"ETextHotSpotTypeRightTop", ETextHotSpotTypeRightTop},
        {"ETextHotSpotTypeLeft", ETextHotSpotTypeLeft},
        {"ETextHotSpotTypeCenter", ETextHotSpotTypeCenter},
        {"ETextHotSpotTypeRight", ETextHotSpotTypeRight},
        {"ETextHotSpotTypeLeftBottom", ETextHotSpotTypeLeftBottom},
        {"ETextHotSpotTypeBottom", ETextHotSpotTypeBottom},
        {"ETextHotSpotTypeRightBottom", ETextHotSpotTypeRightBottom},
    };
    // Each value is written into the global table on every registerLua call.
    for (const auto& c : kConstants) globals(L)[c.name] = c.value;
}

} // namespace QeltEngine
