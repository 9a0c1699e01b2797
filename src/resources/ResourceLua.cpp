/*
 * Registers Resource with Lua as the class "Resource", so scripts can read only its relative path
 * and whether it is ready.
 */
#include "resources/Resource.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

void Resource::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Resource, LuaCheckedPtr<Resource>>("Resource")
            .def("getRelativePath", &Resource::getRelativePath)
            .def("isReady", &Resource::isReady)
    ];
}

} // namespace QeltEngine
