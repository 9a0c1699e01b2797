/*
 * Exposes surfaces to Lua through checked handles, with three list-taking setters that ignore
 * empty lists.
 */
#include "render/Surface.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

void Surface::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Surface, LuaCheckedPtr<Surface>>("Surface")
            .def("setVertices", &Surface::luaSetVertices)
            .def("setTexCoords", &Surface::luaSetTexCoords)
            .def("setIndices", &Surface::luaSetIndices)
    ];
}

} // namespace QeltEngine
