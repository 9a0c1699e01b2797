/*
 * Forwards each notification handler call to callScriptFunction, which runs the Lua function with
 * the given arguments. The overloads differ only in their argument types. The two that take an
 * InputResponder first map it to its Entity with Entity::fromResponder, so the script sees an
 * entity handle and never the responder. None of them catches anything, so an error from the call
 * reaches the code that raised the notification.
 */
#include "app/ScriptNotificationHandlers.h"

#include "input/ScreenFocusInfo.h"
#include "scene/AnimationEffector.h"
#include "scene/Effector.h"
#include "scene/Entity.h"
#include "scene/RenderedObject.h"
#include "script/ScriptCall.h"

namespace QeltEngine {

void ScriptNotificationHandlers::callNotificationHandler(const ScriptFunctionRef& f, Entity* entity) {
    callScriptFunction(f, entity);
}

void ScriptNotificationHandlers::callNotificationHandler(const ScriptFunctionRef& f,
                                                         InputResponder* responder,
                                                         const std::string& a, const std::string& b) {
    // The responder is swapped for its entity before the call; the two strings follow in the same
    // order they arrived.
    callScriptFunction(f, Entity::fromResponder(responder), a, b);
}

void ScriptNotificationHandlers::callNotificationHandler(const ScriptFunctionRef& f, Effector* effector) {
    callScriptFunction(f, effector);
}

void ScriptNotificationHandlers::callNotificationHandler(const ScriptFunctionRef& f, RenderedObject* a,
                                                         RenderedObject* b) {
    callScriptFunction(f, a, b);
}

void ScriptNotificationHandlers::callNotificationHandler(const ScriptFunctionRef& f,
                                                         InputResponder* responder,
                                                         ScreenFocusInfo* focus) {
    // The same responder-to-entity mapping as the string overload; the focus pointer is passed on
    // as it is.
    callScriptFunction(f, Entity::fromResponder(responder), focus);
}

void ScriptNotificationHandlers::callNotificationHandler(const ScriptFunctionRef& f, Entity* entity,
                                                         float value) {
    callScriptFunction(f, entity, value);
}

void ScriptNotificationHandlers::callNotificationHandler(const ScriptFunctionRef& f, Entity* entity,
                                                         bool value) {
    callScriptFunction(f, entity, value);
}

void ScriptNotificationHandlers::callNotificationHandler(const ScriptFunctionRef& f,
                                                         AnimationEffector* effector) {
    callScriptFunction(f, effector);
}

} // namespace QeltEngine
