#include "scene/EntityManager.h"

#include "foundation/Vector2.h"
#include "scene/Entity.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

LuaCheckedPtr<Entity> getGameRoot() { return LuaCheckedPtr<Entity>(EntityManager::getInstance()->getGame()); }

void logContentFromScript() { EntityManager::getInstance()->logContent(); }

LuaCheckedPtr<Entity> findResponderAtScrPos(const Vector2f& point) {
    return LuaCheckedPtr<Entity>(EntityManager::getInstance()->findResponderAt(point, static_cast<Entity*>(nullptr)));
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
