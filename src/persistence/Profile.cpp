/*
 * Stores the name and passes the state-file path to the game state's constructor.
 */
#include "persistence/Profile.h"

namespace QeltEngine {

Profile::Profile(const std::string& name_, const std::string& statePath)
    : name(name_), gameState(statePath) {}

} // namespace QeltEngine
