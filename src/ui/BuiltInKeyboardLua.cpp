#include "ui/BuiltInKeyboard.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

using K = BuiltInKeyboard;

// A checked handle like every other object scripts hold.
LuaCheckedPtr<K> getKeyboard() { return LuaCheckedPtr<K>(K::getInstance()); }

} // namespace

void BuiltInKeyboard::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<K, LuaCheckedPtr<K>>("BuiltInKeyboard")
            .def("toggle", &K::toggle)
            .def("isActive", &K::isActive),
        def("getBuiltInKeyboard", &getKeyboard)
    ];
}

} // namespace QeltEngine
