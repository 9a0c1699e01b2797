#include "persistence/GameState.h"
#include <luabind/luabind.hpp>

namespace QeltEngine {

namespace {

using Record = GameState::GameStateRecord;

void addStateDefault(GameState& s, const std::string& name, const std::string& value) {
    s.addState(name, value, DEFAULT_TAG_NAME);
}
void setStateDefault(GameState& s, const std::string& name, const std::string& value) {
    s.setState(name, value, DEFAULT_TAG_NAME);
}
bool hasStateDefault(const GameState& s, const std::string& name) {
    return s.hasState(name, DEFAULT_TAG_NAME);
}
Record& getStateDefault(GameState& s, const std::string& name) {
    return s.getState(name, DEFAULT_TAG_NAME);
}
void removeStateDefault(GameState& s, const std::string& name) {
    s.removeState(name, DEFAULT_TAG_NAME);
}
void removeStateValueDefault(GameState& s, const std::string& name, const std::string& value) {
    s.removeStateValue(name, value, DEFAULT_TAG_NAME);
}
void clearAll(GameState& s) { s.clear(std::string()); }
bool saveOwn(const GameState& s) { return s.save(); }
bool saveTo(const GameState& s, const std::string& path) { return s.save(path); }
void recordRemoveValue(Record& r, const std::string& value) { r.removeValue(value); }

} // namespace

void GameState::registerLua(lua_State* L) {
    using namespace luabind;
    globals(L)["DEFAULT_TAG_NAME"] = DEFAULT_TAG_NAME;
    module(L)[
        class_<Record>("GameStateRecord")
            .def(constructor<>())
            .def("addValue", &Record::addValue)
            .def("hasValue", &Record::hasValue)
            .def("removeValue", &recordRemoveValue)
            .def("getSize", &Record::getSize)
            // An index out of range raises a script error.
            .def("get", &Record::get),

        class_<GameState>("GameState")
            .def(constructor<const std::string&>())
            .def("addState", &GameState::addState)
            .def("addState", &addStateDefault)
            .def("setState", &GameState::setState)
            .def("setState", &setStateDefault)
            .def("hasState", &GameState::hasState)
            .def("hasState", &hasStateDefault)
            // A state that doesn't exist raises a script error.
            .def("getState", &GameState::getState)
            .def("getState", &getStateDefault)
            .def("removeState", &GameState::removeState)
            .def("removeState", &removeStateDefault)
            .def("removeStateValue", &GameState::removeStateValue)
            .def("removeStateValue", &removeStateValueDefault)
            .def("clear", &GameState::clear)
            .def("clear", &clearAll)
            .def("getPath", &GameState::getPath)
            .def("save", &saveOwn)
            .def("save", &saveTo)
            .def("load", &GameState::load)
    ];
}

} // namespace QeltEngine
