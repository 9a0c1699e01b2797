#pragma once
#include "foundation/Singleton.h"
#include <cstddef>
#include <map>
#include <string>

struct lua_State;

namespace QeltEngine {

// The game's localised texts, read from files in the Strings.txt format.
class StringManager : public Singleton<StringManager> {
public:
    // The text getString gives for a key that was never loaded (followed by
    // the key itself).
    static const std::string kNoStringMarker;
    static constexpr std::size_t kMaxKeyLength = 64;
    static constexpr std::size_t kMaxValueLength = 8191;

    // Reads a Strings.txt file opened through the resource manager. Unless
    // append is set, the table is emptied first.
    void loadStrings(const std::string& path, bool append);
    // Parses Strings.txt content already in memory; `path` only names it in
    // messages.
    void parseStrings(const std::string& content, const std::string& path);

    std::string getString(const std::string& key) const;
    bool hasString(const std::string& key) const;
    unsigned int countWords() const;
    void clear() { m_strings.clear(); }

    static void registerLua(lua_State* L);

protected:
    StringManager() = default;
    ~StringManager() override;

private:
    std::map<std::string, std::string> m_strings;
};

} // namespace QeltEngine
