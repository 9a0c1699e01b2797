#include "scene/EntityManager.h"

#include "foundation/Vector2.h"
#include "scene/Entity.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

// nil while the scene is taken down at exit and afterwards, as documented:
// no row, and the manager is not made again.
LuaCheckedPtr<Entity> getGameRoot() {
    EntityManager* m = EntityManager::getOrNullAfterTeardown();
    return LuaCheckedPtr<Entity>(m ? m->getGame() : nullptr);
}

void logContentFromScript() {
    if (EntityManager::refusesWithoutRoot("logContent")) return;
    if (EntityManager* m = EntityManager::getInstance()) m->logContent();
}

LuaCheckedPtr<Entity> findResponderAtScrPos(const Vector2f& point) {
    if (EntityManager::refusesWithoutRoot("findResponderAtScrPos")) return {};
    EntityManager* m = EntityManager::getInstance();
    return LuaCheckedPtr<Entity>(m ? m->findResponderAt(point, static_cast<Entity*>(nullptr)) : nullptr);
}

} // namespace

void EntityManager::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        def("getGameRoot", &getGameRoot),
        def("logContent", &logContentFromScript),
        def("findResponderAtScrPos", &findResponderAtScrPos)
    ];
}

} // namespace QeltEngine
