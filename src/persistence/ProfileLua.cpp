#include "persistence/Profile.h"
#include "persistence/PersistenceBinding.h"

namespace QeltEngine {

void Profile::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Profile>("Profile")
            .def(constructor<const std::string&, const std::string&>())
            .def_readonly("name", &Profile::name)
            // Assigning copies a whole game state, its path included.
            .def_readwrite("gameState", &Profile::gameState, luaPartOfSelf() + no_dependency)
            // The parts point into the profile: a part's one value and the
            // profile's keep each other alive, so a part of a profile the
            // script made itself never outlives it, and each part keeps its
            // value as long as the profile keeps its own. The manager's
            // profiles live until after the Lua state has closed (its
            // finalizers find them).
            .def("getGameState", &Profile::getGameState, luaPartOfSelf())
            .def("getPreferences", &Profile::getPreferences, luaPartOfSelf())
    ];
}

} // namespace QeltEngine
