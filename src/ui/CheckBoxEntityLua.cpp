/*
 * Binds CheckBoxEntity for Lua. The adapters wrap the sprite getters in LuaCheckedPtr and split
 * the overloaded setActiveRectSize into two functions. registerLua installs the class along with a
 * createCheckBoxEntity factory, which returns an empty pointer when EntityManager refuses after
 * teardown.
 */
#include "ui/CheckBoxEntity.h"
#include "scene/EntityManager.h"
#include "foundation/NotificationBinding.h"

#include "scene/SpriteEntity.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

using C = CheckBoxEntity;

// Hands scripts a handle to the box's own onCheck member, so their listeners receive the entity
// and its new checked state.
NotificationHandle<void(Entity*, bool)> onCheckOf(C& c) { return &c.onCheck; }
LuaCheckedPtr<SpriteEntity> upOf(const C& c) { return LuaCheckedPtr<SpriteEntity>(c.getStateUpSprite()); }
LuaCheckedPtr<SpriteEntity> downOf(const C& c) { return LuaCheckedPtr<SpriteEntity>(c.getStateDownSprite()); }
void setActiveRectSizeWH(C& c, float w, float h) { c.setActiveRectSize(w, h); }
void setActiveRectSizeV(C& c, const Vector2f& size) { c.setActiveRectSize(size); }

// Either sprite may be null, and the constructor checks each one before adopting it.
LuaCheckedPtr<C> create(SpriteEntity* up, SpriteEntity* down) {
    if (EntityManager::refusesAfterTeardown("createCheckBoxEntity")) return {};
    return LuaCheckedPtr<C>(new C(up, down));
}

} // namespace

void CheckBoxEntity::registerLua(lua_State* L) {
    using namespace luabind;
    // Based on ControlEntity so a check box goes wherever a control is
    // expected (a window's registered controls, the keyboard focus).
    module(L)[
        class_<C, bases<ControlEntity>, LuaCheckedPtr<C>>("CheckBoxEntity")
            .property("onCheck", &onCheckOf)
            .def("getStateUpSprite", &upOf)
            .def("getStateDownSprite", &downOf)
            .def("setChecked", &C::setChecked)
            .def("isChecked", &C::isChecked)
            .def("setSFXTrack", &C::setSFXTrack)
            .def("setActiveRectSize", &setActiveRectSizeWH)
            .def("setActiveRectSize", &setActiveRectSizeV),
        def("createCheckBoxEntity", &create)
    ];
}

} // namespace QeltEngine
