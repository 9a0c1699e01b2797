/*
 * Exposes RenderedObject3D and Surface3D to Lua scripts through luabind. Small free wrappers adapt
 * the member functions: the getters that return a raw Surface3D or Skeleton pointer wrap it in a
 * LuaCheckedPtr handle. registerLua binds the wrappers and the plain members under script names.
 * CreateRenderedObject3D is the only way scripts make a new object here.
 */
#include "scene3d/RenderedObject3D.h"
#include "scene/EntityManager.h"

#include "resources/Texture.h"
#include "scene3d/Skeleton.h"
#include "scene3d/Surface3D.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
using R = RenderedObject3D;
// After teardown, EntityManager refuses creation, and the script gets a default-constructed handle
// instead of a new object.
LuaCheckedPtr<R> createObject() {
    if (EntityManager::refusesAfterTeardown("CreateRenderedObject3D")) return {};
    return LuaCheckedPtr<R>(new R());
}
void addSurfaceOf(R& r, Surface3D* s) { r.addSurface(s); }
LuaCheckedPtr<Surface3D> getSurfaceHandle(const R& r, int index) { return LuaCheckedPtr<Surface3D>(r.getSurface(index)); }
void setColorC(R& r, const Colorf& c) { r.setColor(c); }
// Registered under the same name as setColorC, so luabind picks an overload by its arguments: one
// Colorf, or four floats (red, green, blue, alpha).
void setColorF(R& r, float red, float g, float b, float a) { r.setColor(red, g, b, a); }
void setTextureOf(R& r, Texture* t) { r.setTexture(t); }
void setSkeletonOf(R& r, Skeleton* s) { r.setSkeleton(s); }
LuaCheckedPtr<Skeleton> getSkeletonHandle(const R& r) { return LuaCheckedPtr<Skeleton>(r.getSkeleton()); }
void playOf(R& r) { r.play(); }
void stopOf(R& r) { r.stop(); }
Vector3 pickOf(const R& r) { return r.getPickPosition(); }
} // namespace

// Surfaces have no methods for scripts; they pass between objects.
void RenderedObject3D::registerLua(lua_State* L) {
    using namespace luabind;
    // bases<Entity3D> lets scripts call Entity3D's bound methods on a RenderedObject3D handle.
    // Surface3D gets no methods, so scripts can only pass its handles to addSurface.
    module(L)[
        class_<Surface3D, LuaCheckedPtr<Surface3D>>("Surface3D"),
        class_<R, bases<Entity3D>, LuaCheckedPtr<R>>("RenderedObject3D")
            .def("createCube", &R::createCube)
            .def("createSphere", &R::createSphere)
            .def("addSurface", &addSurfaceOf)
            .def("getSurface", &getSurfaceHandle)
            .def("getSurfaceCount", &R::getSurfaceCount)
            .def("setColor", &setColorC)
            .def("setColor", &setColorF)
            .def("getColor", &R::getColor)
            .def("setTexture", &setTextureOf)
            .def("setSkeleton", &setSkeletonOf)
            .def("getSkeleton", &getSkeletonHandle)
            .def("setMode", &R::setMode)
            .def("play", &playOf)
            .def("stop", &stopOf)
            .def("setFPS", &R::setFPS)
            .def("getFPS", &R::getFPS)
            .def("setFrame", &R::setFrame)
            .def("getPickPosition", &pickOf),
        def("CreateRenderedObject3D", &createObject)
    ];
}

} // namespace QeltEngine
