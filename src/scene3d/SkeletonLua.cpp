/*
 * Registers Bone and Skeleton with luabind. The root bone comes back to scripts as a handle.
 * setAnimation goes through a wrapper, so Skeleton's refusal of an animation another skeleton
 * plays applies to scripts too.
 */
#include "scene3d/Skeleton.h"

#include "scene3d/Animation.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
// Before linkBones, or with no bone whose parentId is -1, the root is null and the handle wraps
// null.
LuaCheckedPtr<Bone> getRootBoneHandle(const Skeleton& s) { return LuaCheckedPtr<Bone>(s.getRootBone()); }
void setAnimationOf(Skeleton& s, Animation* a) { s.setAnimation(a); }
} // namespace

// Bones have no methods of their own for scripts; they are only passed
// around.
void Skeleton::registerLua(lua_State* L) {
    using namespace luabind;
    using S = Skeleton;
    module(L)[
        class_<Bone, LuaCheckedPtr<Bone>>("Bone"),
        class_<S, LuaCheckedPtr<S>>("Skeleton")
            .def("getBonesCount", &S::getBonesCount)
            .def("getRootBone", &getRootBoneHandle)
            .def("setAnimation", &setAnimationOf)
            .def("setMode", &S::setMode)
            .def("setFPS", &S::setFPS)
            .def("getFPS", &S::getFPS)
            .def("play", &S::play)
            .def("stop", &S::stop)
            .def("setFrame", &S::setFrame)
    ];
}

} // namespace QeltEngine
