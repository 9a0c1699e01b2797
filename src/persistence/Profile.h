#pragma once
#include "persistence/GameState.h"
#include "persistence/Preferences.h"
#include <string>

struct lua_State;

namespace QeltEngine {

// One player: a name, the player's progress and settings.
class Profile {
public:
    // The game state reads the state file at once; preferences start from
    // the defaults of a new profile.
    Profile(const std::string& name, const std::string& statePath);

    const std::string& getName() const { return name; }
    GameState* getGameState() { return &gameState; }
    Preferences& getPreferences() { return preferences; }

    static void registerLua(lua_State* L);

    std::string name;
    GameState gameState;
    Preferences preferences;
};

} // namespace QeltEngine
