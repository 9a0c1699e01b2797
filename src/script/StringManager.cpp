/*
 * Holds the key-to-text table and fills it from Strings.txt-format text. loadStrings reads a whole
 * file through the resource manager and hands it to parseStrings. parseStrings walks the text once
 * with a single cursor, adding or replacing one entry per key = "value" pair. Entries stay until a
 * non-appending load or clear empties the table; getString, hasString and countWords only read it.
 */
#include "script/StringManager.h"

#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "resources/ResourceManager.h"

#include <string>

namespace QeltEngine {

const std::string StringManager::kNoStringMarker = "$ NO STRING $";

namespace {

// The C locale's white space.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

StringManager::~StringManager() {
    Log::writeInfo("StringManager destroyed.");
}

void StringManager::loadStrings(const std::string& path, bool append) {
    // Emptied before the file is opened, so a non-appending load of a missing or unreadable file
    // leaves the table empty.
    if (!append) m_strings.clear();

    // Through the resource manager, so a localised variant and the data
    // package are honoured. The stream comes with one reference for us.
    DataStream* stream = ResourceManager::getInstance()->openFile(path);
    if (!stream) {
        Log::writeError("Can't open string file '%s'.", path.c_str());
        return;
    }
    std::string content;
    bool ok = readWholeStream(stream, content);
    stream->release();
    if (!ok) return; // the stream reader wrote its row

    parseStrings(content, path);
}

void StringManager::parseStrings(const std::string& content, const std::string& path) {
    const char* text = content.data();
    std::size_t end = content.size();
    std::size_t p = 0;
    // A fixed three-byte prefix at the very start of the content is stepped over before anything
    // else is read.
    if (end >= 3 && static_cast<unsigned char>(text[0]) == 239 &&
        static_cast<unsigned char>(text[1]) == 187 && static_cast<unsigned char>(text[2]) == 191)
        p = 3;
    // The content is read as a zero-terminated text: a NUL byte ends it.
    for (std::size_t i = p; i < end; ++i) {
        if (text[i] == '\0') {
            end = i;
            break;
        }
    }

    std::string lastKey;
    auto skipSpace = [&] {
        while (p < end && isSpace(text[p])) ++p;
    };

    // Each pass reads one entry: a ';' comment running to the end of its line, or key, '=' and a
    // quoted value, with whitespace allowed between them. Running out of text between entries ends
    // quietly; a malformed entry ends the parse with an error row, keeping what was already
    // stored.
    for (;;) {
        skipSpace();
        if (p >= end) return;
        if (text[p] == ';') {
            while (p < end && text[p] != '\n') ++p;
            if (p < end) ++p;
            continue;
        }

        std::string key;
        // The key runs to the first '=' or whitespace; characters past kMaxKeyLength are consumed
        // but dropped, so keys alike in their first 64 characters land on one entry.
        while (p < end && text[p] != '=' && !isSpace(text[p])) {
            if (key.size() < kMaxKeyLength) key.push_back(text[p]);
            ++p;
        }
        // A bare key at the very end of the text is dropped without a message.
        if (p >= end) return;

        skipSpace();
        if (p >= end || text[p] != '=') {
            Log::writeError("Error parsing string '%s' in '%s'. Last loaded string key = '%s'.",
                            key.c_str(), path.c_str(), lastKey.c_str());
            return;
        }
        ++p;
        skipSpace();
        if (p >= end || text[p] != '"') {
            Log::writeError("Error parsing string '%s' in '%s'. Last loaded string key = '%s'.",
                            key.c_str(), path.c_str(), lastKey.c_str());
            return;
        }
        ++p;

        // The value is bounded like the fixed buffer it was always read into;
        // what does not fit is dropped.
        std::string value;
        bool cut = false;
        auto store = [&](char c) {
            if (value.size() < kMaxValueLength) value.push_back(c);
            else cut = true;
        };
        while (p < end && text[p] != '"') {
            char c = text[p];
            if (c == '\\') {
                if (p + 1 >= end) {
                    p = end;
                    break;
                }
                store(text[p + 1] == 'n' ? '\n' : text[p + 1]);
                p += 2;
            } else if (c == '\r' || c == '\n') {
                while (!value.empty() && isSpace(value.back())) value.pop_back();
                skipSpace();
                store(' ');
            } else {
                store(c);
                ++p;
            }
        }
        if (cut)
            Log::writeWarning("String '%s' is longer than %u bytes and was cut.", key.c_str(),
                              static_cast<unsigned>(kMaxValueLength));

        auto found = m_strings.find(key);
        if (found != m_strings.end()) {
            Log::writeWarning(
                "String '%s' is already present in string manager. Old value will be replaced.",
                key.c_str());
            // A later duplicate wins; lastKey only names the last good key in the next error row.
            found->second = value;
        } else {
            m_strings.emplace(key, value);
        }
        lastKey = key;

        // A value left unclosed at the end of the text is still stored, then parsing stops.
        if (p >= end) return;
        ++p; // the closing quote
    }
}

std::string StringManager::getString(const std::string& key) const {
    auto found = m_strings.find(key);
    // For example the missing key "title" gives "$ NO STRING $title".
    if (found == m_strings.end()) return kNoStringMarker + key;
    return found->second;
}

bool StringManager::hasString(const std::string& key) const {
    return m_strings.find(key) != m_strings.end();
}

unsigned int StringManager::countWords() const {
    unsigned int words = 0;
    // Counts runs of non-whitespace across every value: "Hello  big\nworld" counts 3, and an empty
    // table gives 0.
    for (const auto& entry : m_strings) {
        bool inWord = false;
        for (char c : entry.second) {
            if (isSpace(c)) {
                inWord = false;
            } else if (!inWord) {
                inWord = true;
                ++words;
            }
        }
    }
    return words;
}

} // namespace QeltEngine
