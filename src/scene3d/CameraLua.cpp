/*
 * Exposes Camera to Lua as a "Camera" class under Entity3D, held through LuaCheckedPtr, with its
 * projection, clip-plane, aspect and shift accessors and a global CreateCamera factory. It also
 * gives the render system, under the key "camera", a callback that adds setCurrentCamera and
 * getCurrentCamera to RenderSystem's own Lua class. The two setPerspectiveProjection entries share
 * one Lua name, and luabind picks between them by the number of arguments.
 */
#include "scene3d/Camera.h"
#include "scene/EntityManager.h"

#include "render/RenderSystemBinding.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
using C = Camera;
LuaCheckedPtr<C> createCamera() {
    // When refusesAfterTeardown reports true, no camera is constructed and Lua gets an empty
    // handle.
    if (EntityManager::refusesAfterTeardown("CreateCamera")) return {};
    return LuaCheckedPtr<C>(new C());
}
// Free functions pick one overload each, because taking &C::setPerspectiveProjection directly
// would be ambiguous between the three- and four-float forms.
void perspective3(C& c, float fov, float n, float f) { c.setPerspectiveProjection(fov, n, f); }
void perspective4(C& c, float fov, float a, float n, float f) { c.setPerspectiveProjection(fov, a, n, f); }
// Returns by value, so Lua holds its own matrix and not a reference into the camera.
Matrix44 projOf(const C& c) { return c.getProjMatrix(); }
Matrix44 viewOf(const C& c) { return c.getViewMatrix(); }

// The render system's current camera, as the 3D scene's camera.
void setCurrentCameraOf(RenderSystem& rs, Camera* camera) { rs.setCurrentCamera(camera); }
LuaCheckedPtr<C> getCurrentCameraOf(const RenderSystem& rs) {
    // dynamic_cast yields null when the current camera is absent or is not a Camera, and that
    // becomes an empty handle.
    return LuaCheckedPtr<C>(dynamic_cast<Camera*>(rs.getCurrentCamera()));
}
void addRenderSystemMethods(void* luabindClass) {
    // The caller must pass a luabind::class_<RenderSystem>; the void pointer is cast back without
    // any check.
    auto& cls = *static_cast<luabind::class_<RenderSystem>*>(luabindClass);
    cls.def("setCurrentCamera", &setCurrentCameraOf).def("getCurrentCamera", &getCurrentCameraOf);
}
} // namespace

void Camera::registerLua(lua_State* L) {
    using namespace luabind;
    RenderSystem::addLuaMethods("camera", &addRenderSystemMethods);
    module(L)[
        class_<C, bases<Entity3D>, LuaCheckedPtr<C>>("Camera")
            .def("setPerspectiveProjection", &perspective3)
            .def("setPerspectiveProjection", &perspective4)
            .def("setOrthoProjection", &C::setOrthoProjection)
            .def("updatePerspectiveProjection", &C::updatePerspectiveProjection)
            .def("setFOV", &C::setFOV)
            .def("setZNear", &C::setZNear)
            .def("setZFar", &C::setZFar)
            .def("setAspectRatio", &C::setAspectRatio)
            .def("getFOV", &C::getFOV)
            .def("getZNear", &C::getZNear)
            .def("getZFar", &C::getZFar)
            .def("getAspectRatio", &C::getAspectRatio)
            .def("getProjMatrix", &projOf)
            .def("getViewMatrix", &viewOf)
            .def("setXShift", &C::setXShift)
            .def("recalculateShift", &C::recalculateShift),
        def("CreateCamera", &createCamera)
    ];
}

} // namespace QeltEngine
