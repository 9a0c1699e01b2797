/*
 * Binds the composition element to Lua as a sprite subclass. A global maker builds elements
 * through create. Accessors return the parent element, the effector and the video as checked
 * pointers, and setters change the visibility and frame-synchronisation flags.
 */
#include "scene/CompositionElement.h"
#include "scene/EntityManager.h"

#include "scene/AnimationEffector.h"
#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

using E = CompositionElement;

// After teardown the maker returns an empty pointer. Otherwise the path chooses an image, a webm
// video, or no picture at all.
LuaCheckedPtr<E> createElement(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("CreateCompositionElement")) return {};
    return LuaCheckedPtr<E>(E::create(path));
}
// The parent is held through a watched pointer, so a destroyed parent comes back null.
LuaCheckedPtr<E> parentOf(const E& e) { return LuaCheckedPtr<E>(e.getParentElement()); }
// Null once a script destroyed the effector.
LuaCheckedPtr<AnimationEffector> effectorOf(const E& e) { return LuaCheckedPtr<AnimationEffector>(e.getEffector()); }
// The video child (nil without one); Lua sees it as the video entity it is.
LuaCheckedPtr<SpriteEntity> videoOf(const E& e) { return LuaCheckedPtr<SpriteEntity>(e.getVideo()); }

} // namespace

// The effector and video come back as their own classes, so scripts can set keys, life times and
// playback on them directly.
void CompositionElement::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<E, bases<SpriteEntity>, LuaCheckedPtr<E>>("CompositionElement")
            .def("setParentElement", &E::setParentElement)
            .def("getParentElement", &parentOf)
            .def("setVisibleElement", &E::setVisibleElement)
            .def("isVisibleElement", &E::isVisibleElement)
            .def("getEffector", &effectorOf)
            .def("getVideo", &videoOf)
            .def("setFrameSynchronizationActive", &E::setFrameSynchronizationActive),
        def("CreateCompositionElement", &createElement)
    ];
}

} // namespace QeltEngine
