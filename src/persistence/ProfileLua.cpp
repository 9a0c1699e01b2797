#include "persistence/Profile.h"
#include <boost/bind/placeholders.hpp>
#include <luabind/dependency_policy.hpp>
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
            // The parts point into the profile: each keeps the profile's Lua
            // value alive, so a part of a profile the script made itself never
            // outlives it. The manager's profiles live until after the Lua
            // state has closed (its finalizers find them).
            .def("getGameState", &Profile::getGameState, dependency(result, boost::placeholders::_1))
            .def("getPreferences", &Profile::getPreferences, dependency(result, boost::placeholders::_1))
    ];
}

} // namespace QeltEngine
