#pragma once
#include "foundation/Singleton.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QeltEngine {

class ConsoleCommand;

// The commands of the debug console, by name. The console's window keeps the
// history and the output; everything about finding and running a command is
// here, so commands can be registered (and run) before the console exists.
class ConsoleCommandRegistry : public Singleton<ConsoleCommandRegistry> {
public:
    using Output = std::function<void(const std::string&)>;

    // Trims white space at both ends and lowers every character.
    static std::string normalizeName(const std::string& text);
    // A normalized line split at runs of spaces and tabs: the command name
    // first, then its parameters. Empty for a blank line.
    static std::vector<std::string> splitLine(const std::string& normalizedLine);

    // A new command of the normalized name; null when that is empty or
    // already taken. The registry keeps the command until it dies.
    ConsoleCommand* registerCommand(const std::string& name);
    // The command of the normalized name, or null.
    ConsoleCommand* getCommand(const std::string& name) const;
    // Removes every command (a command that is running finishes first).
    void clear() { m_commands.clear(); }
    // Every command, in registration order.
    const std::vector<std::shared_ptr<ConsoleCommand>>& getCommands() const { return m_commands; }

    // Runs a line that is already normalized (normalizeName): its command
    // executes with the rest of the line as parameters. False when no
    // command has the line's first word as name (or the line is blank).
    bool executeLine(const std::string& normalizedLine);
    // Normalizes and runs a typed line; an unknown command writes
    // "Unknown command " + the line to the output.
    void runCommand(const std::string& text);

    // Where runCommand writes its answers: the console's text view once it
    // exists; an Info row of the log until then.
    void setOutput(Output output) { m_output = std::move(output); }

protected:
    ConsoleCommandRegistry() = default;
    ~ConsoleCommandRegistry() override;

private:
    std::vector<std::shared_ptr<ConsoleCommand>> m_commands;
    Output m_output;
};

} // namespace QeltEngine
