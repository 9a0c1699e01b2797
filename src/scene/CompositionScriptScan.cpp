#include "scene/CompositionScriptScan.h"

#include <map>

namespace QeltEngine {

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
    const std::vector<std::string> lines = splitLines(text);
    std::map<std::string, bool> builders; // name -> called
    for (const std::string& line : lines) {
        const size_t at = line.find(kDefinition);
        if (at == std::string::npos) continue;
        std::string name;
        for (size_t i = 0; i < at; ++i)
            if (line[i] != ' ') name += line[i];
        builders.emplace(name, false);
    }
    for (auto& builder : builders) {
        const std::string call = builder.first + "()";
        for (const std::string& line : lines) {
            if (line.find(call) != std::string::npos) {
                builder.second = true;
                break;
            }
        }
    }
    std::vector<std::string> result;
    for (const auto& builder : builders)
        if (!builder.second) result.push_back(builder.first);
    return result;
}

} // namespace QeltEngine
