// Script handler callers whose arguments are engine objects. They live apart
// from the script manager so that it does not depend on every object class.

#include "resources/Resource.h"
#include "script/ScriptCall.h"
#include "script/ScriptManager.h"

namespace QeltEngine {

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, Resource* resource) {
    callScriptFunction(f, resource);
}

} // namespace QeltEngine
