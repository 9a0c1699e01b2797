/*
 * Exposes Entity3D to Lua as an "Entity3D" class under Entity, held through LuaCheckedPtr, with
 * position, scale, rotation and opacity accessors, visibility calls, setAnimationTrack and a
 * global CreateEntity3D factory.
 */
#include "scene3d/Entity3D.h"
#include "scene/EntityManager.h"

#include "scene3d/Animation.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
using E = Entity3D;
LuaCheckedPtr<E> createEntity3D() {
    // When refusesAfterTeardown reports true, nothing is constructed and an empty handle is
    // returned.
    if (EntityManager::refusesAfterTeardown("CreateEntity3D")) return {};
    return LuaCheckedPtr<E>(new E());
}
void showOf(E& e) { e.show(); }
void hideOf(E& e) { e.hide(); }
// Calls the virtual setVisible, so overrides run; Entity3D's override marks the matrix changed.
void setVisibleOf(E& e, bool v) { e.setVisible(v); }
bool isVisibleOf(const E& e) { return e.isVisible(); }
// A nil track from Lua arrives as null, and setAnimationTrack then clears the track and its
// animation.
void setTrackOf(E& e, AnimationTrack* t) { e.setAnimationTrack(t); }
} // namespace

void Entity3D::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<E, bases<Entity>, LuaCheckedPtr<E>>("Entity3D")
            .def("setPosition", &E::setPosition)
            .def("setX", &E::setX)
            .def("setY", &E::setY)
            .def("setZ", &E::setZ)
            .def("getPosition", &E::getPosition)
            .def("setScale", &E::setScale)
            .def("setScaleX", &E::setScaleX)
            .def("setScaleY", &E::setScaleY)
            .def("setScaleZ", &E::setScaleZ)
            .def("getScale", &E::getScale)
            .def("setRotation", &E::setRotation)
            .def("setRotationX", &E::setRotationX)
            .def("getRotation", &E::getRotation)
            .def("setOpacity", &E::setOpacity)
            .def("getOpacity", &E::getOpacity)
            .def("show", &showOf)
            .def("hide", &hideOf)
            .def("setVisible", &setVisibleOf)
            .def("isVisible", &isVisibleOf)
            .def("setAnimationTrack", &setTrackOf),
        def("CreateEntity3D", &createEntity3D)
    ];
}

} // namespace QeltEngine
