#include "ui/BuiltInKeyboard.h"
#include "scene/EntityManager.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

using K = BuiltInKeyboard;

// A checked handle like every other object scripts hold; the panel is made
// again first if the game entity's children were cleared with it.
LuaCheckedPtr<K> getKeyboard() {
    if (EntityManager::refusesAfterTeardown("getBuiltInKeyboard")) return {};
    K* keyboard = K::getInstance();
    if (!keyboard) return {};
    keyboard->ensurePanel();
    return LuaCheckedPtr<K>(keyboard);
}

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
