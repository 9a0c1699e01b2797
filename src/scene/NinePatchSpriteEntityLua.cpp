/*
 * Exposes nine-patch sprites to Lua: the class, with SpriteEntity as its base, adds setInsets, and
 * a factory makes one from an image path.
 */
#include "scene/NinePatchSpriteEntity.h"
#include "scene/EntityManager.h"

#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

using N = NinePatchSpriteEntity;

// Answers nil once the scene is taken down at exit.
LuaCheckedPtr<N> createNinePatch(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("CreateNinePatchSpriteEntity")) return {};
    return LuaCheckedPtr<N>(new N(path));
}

} // namespace

void NinePatchSpriteEntity::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<N, bases<SpriteEntity>, LuaCheckedPtr<N>>("NinePatchSpriteEntity")
            .def("setInsets", &N::setInsets),
        def("CreateNinePatchSpriteEntity", &createNinePatch)
    ];
}

} // namespace QeltEngine
