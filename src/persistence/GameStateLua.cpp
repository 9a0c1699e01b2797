#include "persistence/GameState.h"
#include "persistence/PersistenceBinding.h"
#include "foundation/EngineOwnedFiles.h"
#include <stdexcept>

namespace QeltEngine {

namespace {

using Record = GameState::GameStateRecord;

// What scripts hold for a record: either one they made themselves (owned
// here) or a state's record, found again by tag and name at every use. A
// state removed or cleared since, or a game state that is gone, gives a
// script error, never freed memory.
class RecordHandle {
public:
    RecordHandle() : m_own(std::make_shared<Record>()) {}
    RecordHandle(GameState& state, const std::string& name, const std::string& tag)
        : m_state(&state), m_life(state.lifeToken()), m_name(name), m_tag(tag) {
        state.getState(name, tag); // throws for a missing state, as before
    }

    Record& get() const {
        if (m_own) return *m_own;
        if (m_life.expired()) throw std::runtime_error("GameStateRecord: its game state no longer exists");
        if (!m_state->hasState(m_name, m_tag))
            throw std::runtime_error("GameStateRecord: the state \"" + m_name + "\" was removed");
        return m_state->getState(m_name, m_tag);
    }

private:
    std::shared_ptr<Record> m_own;
    GameState* m_state = nullptr;
    std::weak_ptr<void> m_life;
    std::string m_name, m_tag;
};

void recordAddValue(const RecordHandle& r, const std::string& value) { r.get().addValue(value); }
bool recordHasValue(const RecordHandle& r, const std::string& value) { return r.get().hasValue(value); }
int recordSize(const RecordHandle& r) { return r.get().getSize(); }
std::string recordGet(const RecordHandle& r, int index) { return r.get().get(index); }
RecordHandle getStateNamed(GameState& s, const std::string& name, const std::string& tag) {
    return RecordHandle(s, name, tag);
}

void addStateDefault(GameState& s, const std::string& name, const std::string& value) {
    s.addState(name, value, DEFAULT_TAG_NAME);
}
void setStateDefault(GameState& s, const std::string& name, const std::string& value) {
    s.setState(name, value, DEFAULT_TAG_NAME);
}
bool hasStateDefault(const GameState& s, const std::string& name) {
    return s.hasState(name, DEFAULT_TAG_NAME);
}
RecordHandle getStateDefault(GameState& s, const std::string& name) {
    return RecordHandle(s, name, DEFAULT_TAG_NAME);
}
void removeStateDefault(GameState& s, const std::string& name) {
    s.removeState(name, DEFAULT_TAG_NAME);
}
void removeStateValueDefault(GameState& s, const std::string& name, const std::string& value) {
    s.removeStateValue(name, value, DEFAULT_TAG_NAME);
}
void clearAll(GameState& s) { s.clear(std::string()); }
// A player's own game state saves to its file in the players' folder, as it
// always has (the profiles' save writes it again with its checksum); any
// other game state stays out of the engine's own files.
bool saveOwn(const GameState& s) {
    const ProfilesManager* profiles = ProfilesManager::peekInstance();
    if (!(profiles && profiles->ownsGameState(&s)) && EngineOwnedFiles::refuse("GameState:save", s.getPath()))
        return false;
    return s.save();
}
bool saveTo(const GameState& s, const std::string& path) {
    if (EngineOwnedFiles::refuse("GameState:save", path)) return false;
    return s.save(path);
}
void recordRemoveValue(const RecordHandle& r, const std::string& value) { r.get().removeValue(value); }

} // namespace

void GameState::registerLua(lua_State* L) {
    using namespace luabind;
    globals(L)["DEFAULT_TAG_NAME"] = DEFAULT_TAG_NAME;
    module(L)[
        class_<RecordHandle>("GameStateRecord")
            .def(constructor<>())
            .def("addValue", &recordAddValue)
            .def("hasValue", &recordHasValue)
            .def("removeValue", &recordRemoveValue)
            .def("getSize", &recordSize)
            // An index out of range raises a script error.
            .def("get", &recordGet),

        class_<GameState>("GameState")
            .def(constructor<const std::string&>())
            .def("addState", &GameState::addState)
            .def("addState", &addStateDefault)
            .def("setState", &GameState::setState)
            .def("setState", &setStateDefault)
            .def("hasState", &GameState::hasState)
            .def("hasState", &hasStateDefault)
            // A state that doesn't exist raises a script error.
            .def("getState", &getStateNamed)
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
