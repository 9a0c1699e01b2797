/*
 * Keeps the console's commands by normalized name and runs typed lines against them. runCommand
 * trims and lowers the line, executeLine splits it at spaces and tabs, and the first token picks
 * the command by exact name while the rest become its parameters. A line naming no command is
 * answered through the output callback when one is set, otherwise it is logged.
 */
#include "ui/ConsoleCommandRegistry.h"

#include "foundation/Log.h"
#include "ui/ConsoleCommand.h"

#include <cctype>

namespace QeltEngine {

ConsoleCommandRegistry::~ConsoleCommandRegistry() = default;

// Trims whitespace at both ends, then lowers each byte; e.g. "  Help ME " becomes "help me".
std::string ConsoleCommandRegistry::normalizeName(const std::string& text) {
    std::string::size_type first = 0;
    std::string::size_type last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    std::string result = text.substr(first, last - first);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Tokens are runs of characters other than space and tab; e.g. "give  gold 5" yields "give",
// "gold", "5", and a blank line yields none.
std::vector<std::string> ConsoleCommandRegistry::splitLine(const std::string& normalizedLine) {
    std::vector<std::string> tokens;
    std::string::size_type at = 0;
    while (at < normalizedLine.size()) {
        at = normalizedLine.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        std::string::size_type end = normalizedLine.find_first_of(" \t", at);
        if (end == std::string::npos) end = normalizedLine.size();
        tokens.push_back(normalizedLine.substr(at, end - at));
        at = end;
    }
    return tokens;
}

ConsoleCommand* ConsoleCommandRegistry::registerCommand(const std::string& name) {
    const std::string n = normalizeName(name);
    // An empty name or one already registered (after normalizing) gives null; the existing command
    // is not replaced.
    if (n.empty() || getCommand(n)) return nullptr;
    // A typed line is split at blanks, so such a name could never be run.
    for (char c : n) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            Log::writeWarning("Console command '%s' not registered: a command name has no blanks.", n.c_str());
            return nullptr;
        }
    }
    // The registry owns the command; callers get a raw pointer to it.
    m_commands.push_back(std::make_shared<ConsoleCommand>(n));
    return m_commands.back().get();
}

ConsoleCommand* ConsoleCommandRegistry::getCommand(const std::string& name) const {
    const std::string n = normalizeName(name);
    if (n.empty()) return nullptr;
    for (const auto& command : m_commands) {
        if (command->getName() == n) return command.get();
    }
    return nullptr;
}

bool ConsoleCommandRegistry::executeLine(const std::string& normalizedLine) {
    std::vector<std::string> tokens = splitLine(normalizedLine);
    if (tokens.empty()) return false;
    // Held while it runs: an action may change the registry.
    std::shared_ptr<ConsoleCommand> keep;
    for (const auto& c : m_commands) {
        if (c->getName() == tokens[0]) {
            keep = c;
            break;
        }
    }
    if (!keep) return false;
    // The name token is dropped, so the command sees only its parameters.
    tokens.erase(tokens.begin());
    keep->execute(tokens);
    return true;
}

void ConsoleCommandRegistry::runCommand(const std::string& text) {
    const std::string line = normalizeName(text);
    if (executeLine(line)) return;
    // E.g. typing "  FOO x" answers "Unknown command foo x".
    const std::string answer = "Unknown command " + line;
    if (m_output) m_output(answer);
    else Log::writeInfo("%s", answer.c_str());
}

} // namespace QeltEngine
