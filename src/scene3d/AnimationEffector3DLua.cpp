/*
 * Exposes AnimationEffector3D to Lua as a subclass of AnimationEffector with no methods of its
 * own, plus a CreateAnimationEffector3D factory that returns an empty handle after teardown.
 */
#include "scene3d/AnimationEffector3D.h"
#include "scene/EntityManager.h"

#include "scene/Entity.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
LuaCheckedPtr<AnimationEffector3D> createEffector() {
    if (EntityManager::refusesAfterTeardown("CreateAnimationEffector3D")) return {};
    return LuaCheckedPtr<AnimationEffector3D>(new AnimationEffector3D());
}
} // namespace

void AnimationEffector3D::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<AnimationEffector3D, bases<AnimationEffector>, LuaCheckedPtr<AnimationEffector3D>>(
            "AnimationEffector3D"),
        def("CreateAnimationEffector3D", &createEffector)
    ];
}

} // namespace QeltEngine
