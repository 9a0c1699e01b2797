#include "ui/TextFieldEntity.h"
#include "scene/EntityManager.h"
#include "foundation/NotificationBinding.h"

#include "scene/TextEntity.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

using T = TextFieldEntity;

NotificationHandle<void(const std::string&)> onValueChangeOf(T& t) { return &t.onValueChange; }
NotificationHandle<void(bool, const std::string&)> onEditingFinishedOf(T& t) { return &t.onEditingFinished; }
std::string textOf(const T& t) { return t.getText(); }
// A checked handle: a script that keeps the view after the field is gone gets
// a refusal, not freed memory.
LuaCheckedPtr<TextEntity> textViewOf(const T& t) { return LuaCheckedPtr<TextEntity>(t.getTextView()); }

// Like every new entity it starts under "game" (a field with no parent at
// all would never be freed when a script forgets to attach it).
LuaCheckedPtr<T> create() {
    if (EntityManager::refusesAfterTeardown("createTextFieldEntity")) return {};
    return LuaCheckedPtr<T>(new T());
}

} // namespace

void TextFieldEntity::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<T, bases<ControlEntity>, LuaCheckedPtr<T>>("TextFieldEntity")
            .property("onValueChange", &onValueChangeOf)
            .property("onEditingFinished", &onEditingFinishedOf)
            .def("setText", &T::setText)
            .def("getText", &textOf)
            .def("setMaxLength", &T::setMaxLength)
            .def("getTextView", &textViewOf)
            .def("setFontColor", &T::setFontColor)
            .def("setFieldHeight", &T::setFieldHeight)
            .def("setFieldWidth", &T::setFieldWidth)
            .def("setScrollRatio", &T::setScrollRatio)
            .def("setCtrlScrollRatio", &T::setCtrlScrollRatio)
            .def("setIsSecret", &T::setIsSecret)
            .def("moveCursorRight", &T::moveCursorRight)
            .def("moveCursorLeft", &T::moveCursorLeft)
            .def("setCursorOnEnd", &T::setCursorOnEnd)
            .def("stopSelection", &T::stopSelection),
        def("createTextFieldEntity", &create)
    ];
}

} // namespace QeltEngine
