/*
 * Registers Effector with Lua, held by LuaCheckedPtr. onStart and onFinish are exposed as
 * notification handles, alongside attach, play, pause, resume and destroy calls.
 */
#include "scene/Effector.h"
#include "foundation/NotificationBinding.h"

#include "scene/Entity.h"
#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

NotificationHandle<void(Effector*)> onStartOf(Effector& e) { return &e.onStart; }
NotificationHandle<void(Effector*)> onFinishOf(Effector& e) { return &e.onFinish; }
// Reports the queued target if a move is pending, otherwise the attached one, wrapped for checked
// script access.
LuaCheckedPtr<Entity> getTargetHandle(const Effector& e) { return LuaCheckedPtr<Entity>(e.getTarget()); }
// The qualified call runs the base play, which only sets the playing flag.
void playBase(Effector& e) { e.Effector::play(); }

} // namespace

void Effector::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Effector, LuaCheckedPtr<Effector>>("Effector")
            .property("onStart", &onStartOf)
            .property("onFinish", &onFinishOf)
            .def("attachTo", &Effector::attachTo)
            .def("play", &playBase)
            .def("pause", &Effector::pause)
            .def("resume", &Effector::resume)
            .def("isPaused", &Effector::isPaused)
            .def("destroy", &Effector::destroy)
            .def("getTarget", &getTargetHandle)
    ];
}

} // namespace QeltEngine
