// Script handler callers whose arguments are engine objects. They live apart
// from the script manager so that it does not depend on every object class.
// Each object argument reaches Lua as a checked handle of the object's own
// class (nil for null).

#include "resources/Resource.h"
#include "scene/AnimationEffector.h"
#include "scene/Effector.h"
#include "scene/Entity.h"
#include "scene/RenderedObject.h"
#include "script/ScriptCall.h"
#include "script/ScriptManager.h"
#include "input/ScreenFocusInfo.h"

namespace QeltEngine {

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, Entity* entity) {
    callScriptFunction(f, entity);
}

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, Entity* entity,
                                            const std::string& a, const std::string& b) {
    callScriptFunction(f, entity, a, b);
}

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, Effector* effector) {
    callScriptFunction(f, effector);
}

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, RenderedObject* a,
                                            RenderedObject* b) {
    callScriptFunction(f, a, b);
}

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, Entity* entity,
                                            ScreenFocusInfo* focus) {
    callScriptFunction(f, entity, focus);
}

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, Entity* entity, float value) {
    callScriptFunction(f, entity, value);
}

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, Entity* entity, bool value) {
    callScriptFunction(f, entity, value);
}

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, Resource* resource) {
    callScriptFunction(f, resource);
}

void ScriptManager::callNotificationHandler(const ScriptFunctionRef& f, AnimationEffector* effector) {
    callScriptFunction(f, effector);
}

} // namespace QeltEngine
