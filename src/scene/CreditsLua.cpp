/*
 * Registers CreditsField and Credits with Lua through luabind. Small free functions adapt the
 * class to the binding: the roll's onSlideEnd becomes a property holding a notification handle,
 * the add methods are reached through wrappers, and a field's watched entity is read and written
 * through a checked pointer. Credits is bound with RenderedObject as its base and is held on the
 * Lua side by LuaCheckedPtr.
 */
#include "scene/Credits.h"
#include "foundation/NotificationBinding.h"

#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

using C = Credits;

// Hands out the address of this roll's own notification, so a script that connects to onSlideEnd
// hears every pass of that roll.
NotificationHandle<void()> onSlideEndOf(C& c) { return &c.onSlideEnd; }
// The call goes through the object, so addField, addPerson, addSection and addEntity reach
// whatever override the roll's dynamic type has.
void addFieldOf(C& c, const CreditsField& f) { c.addField(f); }
void addPersonOf(C& c, const std::string& text) { c.addPerson(text); }
void addSectionOf(C& c, const std::string& text) { c.addSection(text); }
void addEntityOf(C& c, RenderedObject* e) { c.addEntity(e); }
// Takes a raw Font pointer from the script; the roll keeps it in its RefPtr member.
void setPersonFontOf(C& c, Font* f) { c.setPersonFont(f); }
void setSectionFontOf(C& c, Font* f) { c.setSectionFont(f); }

// A field made by a script: its entity is watched like the roll's own.
LuaCheckedPtr<RenderedObject> fieldEntity(const CreditsField& f) {
    return LuaCheckedPtr<RenderedObject>(f.entity.get());
}
// Points the field's watch at e, so a field the script fills is tracked like the roll's own lines.
void setFieldEntity(CreditsField& f, RenderedObject* e) { f.entity.reset(e); }

} // namespace

void Credits::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<CreditsField>("CreditsField")
            .def(constructor<>())
            .property("entity", &fieldEntity, &setFieldEntity)
            .def_readwrite("kind", &CreditsField::kind),
        class_<C, bases<RenderedObject>, LuaCheckedPtr<C>>("Credits")
            .property("onSlideEnd", &onSlideEndOf)
            .def("addPerson", &addPersonOf)
            .def("addSection", &addSectionOf)
            .def("addEntity", &addEntityOf)
            .def("addField", &addFieldOf)
            .def("setPersonIndent", &C::setPersonIndent)
            .def("setSectionIndent", &C::setSectionIndent)
            .def("setEntityIndent", &C::setEntityIndent)
            .def("setPersonTextHeight", &C::setPersonTextHeight)
            .def("setSectionTextHeight", &C::setSectionTextHeight)
            .def("setPersonColor", &C::setPersonColor)
            .def("setSectionColor", &C::setSectionColor)
            .def("setPersonFont", &setPersonFontOf)
            .def("setSectionFont", &setSectionFontOf)
            .def("setSpeed", &C::setSpeed)
            .def("setAreaSize", &C::setAreaSize)
            .def("getCreditsHeight", &C::getCreditsHeight)
    ];
}

} // namespace QeltEngine
