/*
 * Lets Lua scripts create and drive the key-frame animation effector. The effector is a class
 * derived from Effector and is held through checked pointers. Its two life-time notifications
 * appear as properties, and its key, mode, clock and playback methods are exposed. A global maker
 * creates it.
 */
#include "scene/AnimationEffector.h"
#include "scene/EntityManager.h"
#include "foundation/NotificationBinding.h"

#include "scene/Entity.h"
#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

// Once the entity manager refuses creation after teardown, the maker returns an empty pointer
// instead of a new effector.
LuaCheckedPtr<AnimationEffector> createAnimationEffector() {
    if (EntityManager::refusesAfterTeardown("CreateAnimationEffector")) return {};
    return LuaCheckedPtr<AnimationEffector>(new AnimationEffector());
}
// The handles are built from the addresses of the effector's own notification members, so a script
// connects to the effector's actual notifications.
NotificationHandle<void(Effector*)> onLifeTimeStartOf(AnimationEffector& e) { return &e.onLifeTimeStart; }
NotificationHandle<void(Effector*)> onLifeTimeEndOf(AnimationEffector& e) { return &e.onLifeTimeEnd; }

} // namespace

void AnimationEffector::registerLua(lua_State* L) {
    using namespace luabind;
    using A = AnimationEffector;
    // Only the listed methods reach Lua. Key sorting is not among them, so a script relies on play
    // to order its keys.
    module(L)[
        class_<A, bases<Effector>, LuaCheckedPtr<A>>("AnimationEffector")
            .property("onLifeTimeStart", &onLifeTimeStartOf)
            .property("onLifeTimeEnd", &onLifeTimeEndOf)
            .def("getLifeTimeStart", &A::getLifeTimeStart)
            .def("getLifeTimeEnd", &A::getLifeTimeEnd)
            .def("setLifeTime", &A::setLifeTime)
            .def("setCurTime", &A::setCurTime)
            .def("getCurTime", &A::getCurTime)
            .def("setKey", &A::setKey)
            .def("setDestroysOnEnd", &A::setDestroysOnEnd)
            .def("setKeysMode", &A::setKeysMode)
            .def("setMode", &A::setMode)
            .def("play", &A::play)
            .def("setToStart", &A::setToStart)
            .def("setToFinish", &A::setToFinish)
            .def("setSmoothMode", &A::setSmoothMode),
        def("CreateAnimationEffector", &createAnimationEffector)
    ];
}

} // namespace QeltEngine
