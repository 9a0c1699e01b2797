#pragma once
// Writes the reference (docs/lua-api.md) from what the reader found, the
// layers the source index assigns and the hand-kept sentences.
#include "LuaApiLayers.h"
#include "LuaApiModel.h"

#include <map>
#include <string>
#include <vector>

namespace QeltEngine::LuaApi {

// The hand-kept sentences: one "<name>: <sentence>" per line, '#' starts a
// comment line. <name> is a class, a member (Class:method or Class.property),
// a global function or constant, or a prefix ending in '*' (QELTK_*).
class Notes {
public:
    // False (with the reason in `error`) when a line cannot be read.
    bool load(const std::string& text, std::string& error);

    // The sentence for `name`, empty when there is none; marks it used.
    std::string take(const std::string& name);
    // The sentence for `name`, or else the one of the longest prefix entry
    // matching it (Notification_*); marks it used.
    std::string takeOrPrefix(const std::string& name);
    // Prefix entries matching one of `names` (sorted by prefix); marks them used.
    std::vector<std::pair<std::string, std::string>> takePrefixes(const std::vector<std::string>& names);
    // Entries nothing in the API matched: a renamed or removed name.
    std::vector<std::string> unused() const;

private:
    std::map<std::string, std::string> m_sentences;
    std::map<std::string, bool> m_used;
};

std::string writeMarkdown(const Api& api, const SourceIndex& sources, Notes& notes);

} // namespace QeltEngine::LuaApi
