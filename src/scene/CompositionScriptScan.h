#pragma once
#include <string>
#include <vector>

namespace QeltEngine {

// The text scan of a composition script: which builder functions it defines
// ("name = function()" lines) and which of them no line calls ("name()").
class CompositionScriptScan {
public:
    // The uncalled builders in ascending byte order of their names.
    static std::vector<std::string> findTopLevelBuilders(const std::string& text);
    // Lines split at every "\n" and "\r"; runs of separators count as one.
    static std::vector<std::string> splitLines(const std::string& text);
};

} // namespace QeltEngine
