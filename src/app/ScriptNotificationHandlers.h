#pragma once
// Script handler callers for the notifications whose arguments are objects of
// the layers above the scripts. The script manager has the callers for plain
// values and resources; the notification classes that carry entities,
// effectors, rendered objects or screen focuses name this class as their
// callers (script/ScriptHandler.h, app/NotificationLua.cpp).

#include <string>

namespace QeltEngine {

class AnimationEffector;
class Effector;
class Entity;
class InputResponder;
class RenderedObject;
class ScreenFocusInfo;
class ScriptFunctionRef;

class ScriptNotificationHandlers {
public:
    // Each converts the arguments to Lua values and calls the function. An
    // object arrives in Lua as a checked handle of its own class (nil for
    // null); a responder arrives as the entity it is (nil when it is none).
    // A Lua error is reported by the script manager's error callback and
    // leaves as luabind::error.
    static void callNotificationHandler(const ScriptFunctionRef& function, Entity* entity);
    static void callNotificationHandler(const ScriptFunctionRef& function, InputResponder* responder,
                                        const std::string& a, const std::string& b);
    static void callNotificationHandler(const ScriptFunctionRef& function, Effector* effector);
    static void callNotificationHandler(const ScriptFunctionRef& function, RenderedObject* a,
                                        RenderedObject* b);
    static void callNotificationHandler(const ScriptFunctionRef& function, InputResponder* responder,
                                        ScreenFocusInfo* focus);
    static void callNotificationHandler(const ScriptFunctionRef& function, Entity* entity, float value);
    static void callNotificationHandler(const ScriptFunctionRef& function, Entity* entity, bool value);
    static void callNotificationHandler(const ScriptFunctionRef& function, AnimationEffector* effector);
};

} // namespace QeltEngine
