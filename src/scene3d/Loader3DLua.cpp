/*
 * Exposes Loader3D to Lua: CreateLoader3D makes a loader that Lua owns, with load, loadObject and
 * loadAnimation methods. The global Load3DObject, LoadSingle3DObject and Load3DAnimation each use
 * a temporary loader. Meshes come back as LuaCheckedPtr handles and animations as RefPtr.
 */
#include "scene3d/Loader3D.h"
#include "scene/EntityManager.h"

#include "scene3d/Animation.h"
#include "scene3d/RenderedObject3D.h"
#include "foundation/LuaCheckedPtrBinding.h"

#include <luabind/adopt_policy.hpp>

namespace QeltEngine {

namespace {
using ObjectHandle = LuaCheckedPtr<RenderedObject3D>;
// Scripts own what they load: an animation nobody gives to a skeleton goes
// with the script's last value of it.
using AnimationHandle = RefPtr<Animation>;

// The loader holds nothing that outlives a load: Lua owns it outright.
Loader3D* createLoader() { return new Loader3D(); }
ObjectHandle loadOf(Loader3D& l, const std::string& path) {
    // Entity-producing loads check refusesAfterTeardown first; the animation loads do not.
    if (EntityManager::refusesAfterTeardown("Loader3D:load")) return {};
    return ObjectHandle(l.load(path));
}
ObjectHandle loadObjectOf(Loader3D& l, const std::string& path, const std::string& name) {
    if (EntityManager::refusesAfterTeardown("Loader3D:loadObject")) return {};
    return ObjectHandle(l.loadObject(path, name));
}
AnimationHandle loadAnimationOf(Loader3D& l, const std::string& path) {
    // A failed load gives a null pointer, which becomes an empty RefPtr.
    return AnimationHandle(l.loadAnimation(path));
}
ObjectHandle load3DObject(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("Load3DObject")) return {};
    // The temporary loader is destroyed after the call, so its record of parent names is not kept.
    return ObjectHandle(Loader3D().load(path));
}
ObjectHandle loadSingle3DObject(const std::string& path, const std::string& name) {
    if (EntityManager::refusesAfterTeardown("LoadSingle3DObject")) return {};
    return ObjectHandle(Loader3D().loadObject(path, name));
}
AnimationHandle load3DAnimation(const std::string& path) { return AnimationHandle(Loader3D().loadAnimation(path)); }
} // namespace

void Loader3D::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Loader3D>("Loader3D")
            .def("load", &loadOf)
            .def("loadObject", &loadObjectOf)
            .def("loadAnimation", &loadAnimationOf),
        def("CreateLoader3D", &createLoader, adopt(result)),
        def("Load3DObject", &load3DObject),
        def("LoadSingle3DObject", &loadSingle3DObject),
        def("Load3DAnimation", &load3DAnimation)
    ];
}

} // namespace QeltEngine
