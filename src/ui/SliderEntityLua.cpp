#include "ui/SliderEntity.h"
#include "scene/EntityManager.h"
#include "foundation/NotificationBinding.h"

#include "scene/SpriteEntity.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

using S = SliderEntity;

NotificationHandle<void(Entity*, float)> onValueChangeOf(S& s) { return &s.onValueChange; }
void setActiveRectSizeWH(S& s, float w, float h) { s.setActiveRectSize(w, h); }
// Checked handles: a script that keeps a sprite after the slider is gone gets nil.
LuaCheckedPtr<SpriteEntity> barOf(const S& s) { return LuaCheckedPtr<SpriteEntity>(s.getBarSprite()); }
LuaCheckedPtr<SpriteEntity> cursorOf(const S& s) { return LuaCheckedPtr<SpriteEntity>(s.getCursorSprite()); }

LuaCheckedPtr<S> create(SpriteEntity* bar, SpriteEntity* cursor) {
    if (EntityManager::refusesAfterTeardown("createSliderEntity")) return {};
    return LuaCheckedPtr<S>(new S(bar, cursor));
}

} // namespace

void SliderEntity::registerLua(lua_State* L) {
    using namespace luabind;
    // Based on ControlEntity so a slider goes wherever a control is expected.
    module(L)[
        class_<S, bases<ControlEntity>, LuaCheckedPtr<S>>("SliderEntity")
            .property("onValueChange", &onValueChangeOf)
            .def("setActiveRectSize", &setActiveRectSizeWH)
            .def("setRange", &S::setRange)
            .def("setValue", &S::setValue)
            .def("setDigitalRange", &S::setDigitalRange)
            .def("setVisualRectSize", &S::setVisualRectSize)
            .def("getValue", &S::getValue)
            .def("getBarSprite", &barOf)
            .def("getCursorSprite", &cursorOf),
        def("createSliderEntity", &create)
    ];
}

} // namespace QeltEngine
