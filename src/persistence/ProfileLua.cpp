#include "persistence/Profile.h"
#include <luabind/luabind.hpp>

namespace QeltEngine {

void Profile::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Profile>("Profile")
            .def(constructor<const std::string&, const std::string&>())
            .def_readonly("name", &Profile::name)
            // Assigning copies a whole game state, its path included.
            .def_readwrite("gameState", &Profile::gameState)
            .def("getGameState", &Profile::getGameState)
            .def("getPreferences", &Profile::getPreferences)
    ];
}

} // namespace QeltEngine
