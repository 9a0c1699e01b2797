// Every unit-test program gets the engine's whole Lua API on its script
// manager, as the application installs it at start-up.
#include "app/LuaRegistration.h"
#include "script/ScriptManager.h"

namespace {
const bool s_installed = (QeltEngine::ScriptManager::setGlobalsRegistration(&QeltEngine::registerScriptGlobals), true);
} // namespace
