/*
 * Keeps lists of text values keyed by state name inside tags, using nested sorted maps, and stores
 * them as XML. Mutators reach records through m_tags[tag][name], which creates missing entries,
 * while hasState, getState and removeStateValue only look entries up. saveToElement writes one
 * State element per value. load clears everything and replays those elements through addState, so
 * each list returns in its saved order.
 */
#include "persistence/GameState.h"
#include "foundation/Log.h"
#include <algorithm>
#include <stdexcept>

namespace QeltEngine {

const char* const DEFAULT_TAG_NAME = "Default";

bool GameState::GameStateRecord::hasValue(const std::string& value) const {
    return std::find(m_values.begin(), m_values.end(), value) != m_values.end();
}

// Only the first equal value goes: removing a from a, b, a leaves b, a.
bool GameState::GameStateRecord::removeValue(const std::string& value) {
    auto it = std::find(m_values.begin(), m_values.end(), value);
    if (it == m_values.end()) return false;
    m_values.erase(it);
    return true;
}

std::string GameState::GameStateRecord::get(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_values.size())
        throw std::out_of_range("GameStateRecord: index " + std::to_string(index) +
                                " is out of range (size " + std::to_string(m_values.size()) + ")");
    return m_values[static_cast<size_t>(index)];
}

// load's result is ignored: an unreadable file leaves m_tags empty, but m_path is kept, so save()
// later writes there.
GameState::GameState(const std::string& path) : m_path(path) {
    load(path);
}

GameState::~GameState() = default;

void GameState::addState(const std::string& name, const std::string& value, const std::string& tag) {
    // Duplicates are kept; adding x twice gives the list x, x.
    m_tags[tag][name].addValue(value);
}

void GameState::setState(const std::string& name, const std::string& value, const std::string& tag) {
    // Only the first value is replaced: a, b becomes c, b after setState to c. A missing state is
    // created holding the one value.
    GameStateRecord& record = m_tags[tag][name];
    if (record.getSize() == 0)
        record.addValue(value);
    else
        record.m_values[0] = value;
}

bool GameState::hasState(const std::string& name, const std::string& tag) const {
    auto tagIt = m_tags.find(tag);
    return tagIt != m_tags.end() && tagIt->second.count(name) > 0;
}

GameState::GameStateRecord& GameState::getState(const std::string& name, const std::string& tag) {
    auto tagIt = m_tags.find(tag);
    if (tagIt != m_tags.end()) {
        auto stateIt = tagIt->second.find(name);
        if (stateIt != tagIt->second.end()) return stateIt->second;
    }
    throw std::out_of_range("GameState: no state \"" + name + "\" in tag \"" + tag + "\"");
}

void GameState::removeState(const std::string& name, const std::string& tag) {
    // operator[] inserts the tag when it is missing, so the tag is then written as an empty Tag
    // element.
    m_tags[tag].erase(name);
}

void GameState::removeStateValue(const std::string& name, const std::string& value,
                                 const std::string& tag) {
    auto tagIt = m_tags.find(tag);
    if (tagIt == m_tags.end()) return;
    auto stateIt = tagIt->second.find(name);
    if (stateIt == tagIt->second.end()) return;
    stateIt->second.removeValue(value);
    // A state left with no values is erased, so hasState then reports false; its tag stays even
    // when empty.
    if (stateIt->second.getSize() == 0) tagIt->second.erase(stateIt);
}

void GameState::clear(const std::string& tag) {
    if (tag.empty()) {
        m_tags.clear();
        return;
    }
    auto tagIt = m_tags.find(tag);
    // The tag keeps its entry with no states and is still saved as a Tag element.
    if (tagIt != m_tags.end()) tagIt->second.clear();
}

void GameState::saveToElement(const std::shared_ptr<XMLDocument::XMLElement>& parent) const {
    using Element = XMLDocument::XMLElement;
    auto data = std::make_shared<Element>("Data");
    auto tags = std::make_shared<Element>("Tags");
    data->AddElement(tags);
    for (const auto& [tagName, states] : m_tags) {
        auto tag = std::make_shared<Element>("Tag");
        tag->AddAttribute("Name", tagName);
        // A record with no values writes no element, so it is absent after load.
        for (const auto& [stateName, record] : states) {
            for (const std::string& value : record.getValues()) {
                auto state = std::make_shared<Element>("State");
                state->AddAttribute("Name", stateName);
                state->AddAttribute("Value", value);
                tag->AddElement(state);
            }
        }
        tags->AddElement(tag);
    }
    parent->AddElement(data);
}

bool GameState::save() const {
    if (m_path.empty()) {
        Log::writeError("GameState: this game state has no file (its profile was deleted); not saved.");
        return false;
    }
    return save(m_path);
}

bool GameState::save(const std::string& path) const {
    XMLDocument document("GameState");
    saveToElement(document.GetRoot());
    return document.Save(path);
}

bool GameState::load(const std::string& path) {
    XMLDocument document("GameState");
    // A failed read leaves the current states untouched, because clear runs only after the file
    // has been read.
    if (!document.Load(path)) return false;
    clear("");
    for (const auto& data : document.GetRoot()->elementList()) {
        if (data->GetName() != "Data") continue;
        for (const auto& tags : data->elementList()) {
            if (tags->GetName() != "Tags") continue;
            for (const auto& tag : tags->elementList()) {
                // Elements without their names can only come from files not
                // written here; they carry nothing to key a state by.
                auto tagName = tag->FindAttribute("Name");
                if (!tagName) continue;
                for (const auto& state : tag->elementList()) {
                    auto name = state->FindAttribute("Name");
                    auto value = state->FindAttribute("Value");
                    if (name && value) addState(name->value, value->value, tagName->value);
                }
            }
        }
        break; // later "Data" elements are ignored
    }
    // A file with no Data element loads as an empty game state and still returns true.
    return true;
}

} // namespace QeltEngine
