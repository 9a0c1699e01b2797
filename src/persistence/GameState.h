#pragma once
#include "resources/XMLDocument.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

// The tag that scripts' calls without a tag use.
extern const char* const DEFAULT_TAG_NAME;

// A player's progress: named states grouped under tags, each state a list of
// text values. What they mean is the game's business; the engine keeps,
// saves and loads them.
class GameState {
public:
    class GameStateRecord {
    public:
        void addValue(const std::string& value) { m_values.push_back(value); }
        bool hasValue(const std::string& value) const;
        // Removes the first equal value; true when one was removed.
        bool removeValue(const std::string& value);
        int getSize() const { return static_cast<int>(m_values.size()); }
        // Throws std::out_of_range for an index at or beyond the count.
        std::string get(int index) const;
        const std::vector<std::string>& getValues() const { return m_values; }

    private:
        friend class GameState;
        std::vector<std::string> m_values;
    };

    // Keys sort byte-wise, so files list tags and states in that order.
    using States = std::map<std::string, GameStateRecord>;
    using Tags = std::map<std::string, States>;

    // Reads the file at once; a missing file gives an empty game state.
    explicit GameState(const std::string& path);
    // A copy is a new game state with its own life token.
    GameState(const GameState& other) : m_tags(other.m_tags), m_path(other.m_path) {}
    GameState& operator=(const GameState& other) {
        m_tags = other.m_tags;
        m_path = other.m_path;
        return *this;
    }
    virtual ~GameState();

    void addState(const std::string& name, const std::string& value, const std::string& tag);
    void setState(const std::string& name, const std::string& value, const std::string& tag);
    bool hasState(const std::string& name, const std::string& tag) const;
    // The state must exist (hasState): a missing one throws std::out_of_range.
    GameStateRecord& getState(const std::string& name, const std::string& tag);
    void removeState(const std::string& name, const std::string& tag);
    // A missing state is left alone.
    void removeStateValue(const std::string& name, const std::string& value, const std::string& tag);
    // The empty tag name clears every tag.
    void clear(const std::string& tag);

    const std::string& getPath() const { return m_path; }
    // Forgets the path: a later save() without a path fails.
    void detachFromFile() { m_path.clear(); }
    // Expires when this game state is destroyed; script handles of its
    // records check it.
    std::weak_ptr<void> lifeToken() const { return m_lifeToken; }
    const Tags& getTags() const { return m_tags; }

    void saveToElement(const std::shared_ptr<XMLDocument::XMLElement>& parent) const;
    // The game state alone (no preferences, no checksum). False when the
    // file could not be written.
    bool save() const;
    bool save(const std::string& path) const;
    bool load(const std::string& path);

    static void registerLua(lua_State* L);

private:
    Tags m_tags;
    std::string m_path;
    std::shared_ptr<void> m_lifeToken = std::make_shared<int>(0);
};

} // namespace QeltEngine
