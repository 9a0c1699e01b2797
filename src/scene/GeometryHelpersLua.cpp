/*
 * Publishes the seven geometry helpers to Lua as global functions under their C++ names, so
 * scripts run the same overlap tests and line mirrorings as engine code.
 */
#include "scene/GeometryHelpers.h"

#include "scene/SpriteEntity.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

void registerGeometryHelpersLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        def("isPointInSprite", &isPointInSprite),
        def("isLinesCross", &isLinesCross),
        def("isSpriteRectIntersection", &isSpriteRectIntersection),
        def("isSpriteIntersection", &isSpriteIntersection),
        def("reflectPointAtLine", &reflectPointAtLine),
        def("reflectSpriteAtLine", &reflectSpriteAtLine),
        def("reflectMeshAtLine", &reflectMeshAtLine)
    ];
}

} // namespace QeltEngine
