#pragma once
// Writes the reference (docs/lua-api.md) from what the reader found, the
// layers the source index assigns and the hand-kept sentences.
#include "LuaApiLayers.h"
#include "LuaApiModel.h"

#include <map>
#include <string>
#include <vector>

namespace QeltEngine::LuaApi {

// The hand-kept sentences: one "<name><parameters>: <sentence>" per line, '#'
// starts a comment line. <name> is a class, a member (Class:method or
// Class.property), a global function or constant, or a pattern where '*'
// stands for any run of letters, digits and '_' (QELTK_*, Notification_*:add).
// <parameters> names the arguments of a function, method or constructor (on
// the class's line): one "(a, b)" per overload in the order the reference
// lists them, or a single one for overloads that all take that many.
struct Note {
    std::string sentence;
    std::vector<std::vector<std::string>> parameters;
};

class Notes {
public:
    // False (with the reason in `error`) when a line cannot be read.
    bool load(const std::string& text, std::string& error);

    // The note for `name`, or else the one of the longest pattern matching
    // it; null when there is none. Marks it used.
    const Note* find(const std::string& name);
    // Pattern entries matching one of `names` (sorted by pattern); marks them used.
    std::vector<std::pair<std::string, std::string>> takePrefixes(const std::vector<std::string>& names);
    // Entries nothing in the API matched: a renamed or removed name.
    std::vector<std::string> unused() const;

    bool isExact(const std::string& name) const { return m_notes.count(name) > 0; }
    static bool isPattern(const std::string& name) { return name.find('*') != std::string::npos; }
    static bool matches(const std::string& pattern, const std::string& name);

private:
    std::map<std::string, Note> m_notes;
    std::map<std::string, bool> m_used;
};

// Writes the reference. Every registered entry needs a sentence and every
// argument a name: what is missing goes into `problems`, one line each.
std::string writeMarkdown(const Api& api, const SourceIndex& sources, Notes& notes,
                          std::vector<std::string>& problems);

} // namespace QeltEngine::LuaApi
