#include "scene/CompositionScriptScan.h"

#include <cstdint>
#include <map>
#include <unordered_map>

namespace QeltEngine {

namespace {

// Finds which of many names the text calls ("name()", anywhere, a longer
// name ending in it included) in one pass over the text, however many
// names there are: every call at once, as an Aho-Corasick automaton over
// the calls. A call holds no line break, so no match spans two lines.
class CallFinder {
public:
    explicit CallFinder(const std::vector<std::string>& names) : m_nodes(1), m_nameCount(names.size()) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::size_t node = 0;
            for (const char c : names[i] + "()") {
                const auto added = m_edges.emplace(edge(node, c), m_nodes.size());
                if (added.second) {
                    m_nodes.emplace_back();
                    m_nodes[node].children.push_back(c);
                }
                node = added.first->second;
            }
            m_nodes[node].name = static_cast<long>(i);
        }
        linkFallbacks();
    }

    // One flag per name: whether the text calls it.
    std::vector<bool> calledIn(const std::string& text) const {
        std::vector<bool> called(m_nameCount, false);
        std::size_t node = 0;
        for (const char c : text) {
            node = step(node, c);
            // Every call that ends here, longest first; a call found before
            // had all those within it found with it, so the walk stops there.
            for (long at = m_nodes[node].name >= 0 ? static_cast<long>(node) : m_nodes[node].nextCall; at >= 0;
                 at = m_nodes[static_cast<std::size_t>(at)].nextCall) {
                const auto name = static_cast<std::size_t>(m_nodes[static_cast<std::size_t>(at)].name);
                if (called[name]) break;
                called[name] = true;
            }
        }
        return called;
    }

private:
    struct Node {
        std::string children;      // the characters that lead on from here
        std::size_t fallback = 0;  // the longest proper suffix that is a node
        long name = -1;            // the name whose call ends here
        long nextCall = -1;        // the nearest fallback at which a call ends
    };

    static std::uint64_t edge(std::size_t node, char c) {
        return (static_cast<std::uint64_t>(node) << 8) | static_cast<unsigned char>(c);
    }

    std::size_t step(std::size_t node, char c) const {
        for (;;) {
            const auto it = m_edges.find(edge(node, c));
            if (it != m_edges.end()) return it->second;
            if (node == 0) return 0;
            node = m_nodes[node].fallback;
        }
    }

    // Breadth first, so a node's fallback is linked before its children's.
    void linkFallbacks() {
        std::vector<std::size_t> queue{0};
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const std::size_t node = queue[i];
            for (const char c : m_nodes[node].children) {
                const std::size_t child = m_edges.at(edge(node, c));
                Node& next = m_nodes[child];
                next.fallback = node == 0 ? 0 : step(m_nodes[node].fallback, c);
                const Node& fallback = m_nodes[next.fallback];
                next.nextCall = fallback.name >= 0 ? static_cast<long>(next.fallback) : fallback.nextCall;
                queue.push_back(child);
            }
        }
    }

    std::vector<Node> m_nodes;
    std::unordered_map<std::uint64_t, std::size_t> m_edges;
    std::size_t m_nameCount;
};

} // namespace

std::vector<std::string> CompositionScriptScan::splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = text.find_first_not_of("\r\n", end);
        if (start == std::string::npos) break;
    }
    return lines;
}

std::vector<std::string> CompositionScriptScan::findTopLevelBuilders(const std::string& text) {
    static const std::string kDefinition = " = function()";
    std::map<std::string, bool> builders; // name -> called
    for (const std::string& line : splitLines(text)) {
        const size_t at = line.find(kDefinition);
        if (at == std::string::npos) continue;
        std::string name;
        for (size_t i = 0; i < at; ++i)
            if (line[i] != ' ') name += line[i];
        builders.emplace(name, false);
    }
    std::vector<std::string> names;
    names.reserve(builders.size());
    for (const auto& builder : builders) names.push_back(builder.first);
    const std::vector<bool> called = CallFinder(names).calledIn(text);
    std::vector<std::string> result;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!called[i]) result.push_back(names[i]);
    return result;
}

} // namespace QeltEngine
