/*
 * Registers ZoomEntity with Lua under SpriteEntity and adds the two CreateZoomEntity factories.
 * Each factory returns an empty handle once the entity manager refuses creation after teardown.
 */
#include "scene/ZoomEntity.h"
#include "scene/EntityManager.h"

#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

using Z = ZoomEntity;

LuaCheckedPtr<Z> createZoom() {
    if (EntityManager::refusesAfterTeardown("CreateZoomEntity")) return {};
    return LuaCheckedPtr<Z>(new Z());
}
LuaCheckedPtr<Z> createZoomWithPicture(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("CreateZoomEntity")) return {};
    return LuaCheckedPtr<Z>(new Z(path));
}

} // namespace

void ZoomEntity::registerLua(lua_State* L) {
    using namespace luabind;
    // Scripts can reach these eight methods plus those of the SpriteEntity base.
    module(L)[
        class_<Z, bases<SpriteEntity>, LuaCheckedPtr<Z>>("ZoomEntity")
            .def("setMinZoom", &Z::setMinZoom)
            .def("setMaxZoom", &Z::setMaxZoom)
            .def("setZoomLimits", &Z::setZoomLimits)
            .def("resetZoom", &Z::resetZoom)
            .def("setBoundRect", &Z::setBoundRect)
            .def("setZoomAnimationProperties", &Z::setZoomAnimationProperties)
            .def("setZoomEnabled", &Z::setZoomEnabled)
            .def("performZoomToPoint", &Z::performZoomToPoint),
        def("CreateZoomEntity", &createZoom),
        def("CreateZoomEntity", &createZoomWithPicture)
    ];
}

} // namespace QeltEngine
