/*
 * Exposes getString, hasString, loadStrings and countWords to scripts under the class name
 * StringManager; parseStrings and clear stay engine-only.
 */
#include "script/StringManager.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

void StringManager::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<StringManager>("StringManager")
            .def("getString", &StringManager::getString)
            .def("hasString", &StringManager::hasString)
            .def("loadStrings", &StringManager::loadStrings)
            .def("countWords", &StringManager::countWords)
    ];
}

} // namespace QeltEngine
