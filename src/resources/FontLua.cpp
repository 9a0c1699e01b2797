/*
 * Exposes Font to Lua as a class derived from Resource, held through LuaCheckedPtr.
 */
#include "resources/Font.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

void Font::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Font, Resource, LuaCheckedPtr<Font>>("Font")
    ];
}

} // namespace QeltEngine
