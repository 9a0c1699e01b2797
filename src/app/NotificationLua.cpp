#include "app/NotificationLua.h"

#include "app/ScriptNotificationHandlers.h"
#include "foundation/NotificationBinding.h"
#include "resources/Resource.h"
#include "scene/AnimationEffector.h"
#include "scene/Effector.h"
#include "scene/Entity.h"
#include "scene/RenderedObject.h"
#include "input/InputResponder.h"
#include "input/ScreenFocusInfo.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptHandler.h"

#include <luabind/luabind.hpp>

#include <string>

namespace QeltEngine {

namespace {

// Notification classes have no constructor in Lua: scripts reach them
// through their owners. Void notifications cannot be fired from scripts.
// `Callers` converts the arguments for script handlers: the script manager
// for plain values and resources, ScriptNotificationHandlers for objects of
// the layers above the scripts.
template <class Sig, class Callers = ScriptManager>
NotificationClass<Sig> notificationClass(const char* name) {
    return NotificationClass<Sig>(name)
        .def("removeAll", &Notification<Sig>::removeAll)
        .def("add", &addScriptHandler<Sig, Callers>);
}

template <class... Args>
NotificationClass<void(Args...)> firableNotificationClass(const char* name) {
    return notificationClass<void(Args...)>(name).def("notify", &notifyFromScript<Args...>);
}

template <class... Args>
NotificationClass<void(Args...)> objectNotificationClass(const char* name) {
    return notificationClass<void(Args...), ScriptNotificationHandlers>(name)
        .def("notify", &notifyFromScript<Args...>);
}

// A responder's pointer events and renames carry the responder (the input
// layer's type); scripts fire them with an entity, as their handlers
// receive one.
void notifyResponderEvent(InputResponder::EventNotification& notification, Entity* entity,
                          ScreenFocusInfo* focus) {
    notification.notify(entity, focus);
}

void notifyResponderRename(InputResponder::RenameNotification& notification, Entity* entity,
                           const std::string& a, const std::string& b) {
    notification.notify(entity, a, b);
}

} // namespace

void registerNotificationLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Connection>("Connection")
            .def("remove", &Connection::remove),
        notificationClass<void()>("Notification_Void"),
        firableNotificationClass<float>("Notification_Float"),
        firableNotificationClass<bool>("Notification_Bool"),
        firableNotificationClass<const std::string&>("Notification_String"),
        firableNotificationClass<int, int>("Notification_Int_Int"),
        firableNotificationClass<bool, const std::string&>("Notification_Bool_String"),
        firableNotificationClass<const std::string&, const std::string&>("Notification_String_String"),
        objectNotificationClass<Entity*>("Notification_Entity"),
        notificationClass<void(InputResponder*, const std::string&, const std::string&),
                          ScriptNotificationHandlers>(
            "Notification_Entity_String_String").def("notify", &notifyResponderRename),
        objectNotificationClass<Effector*>("Notification_Effector"),
        // "Notification_CursorEntity" (CursorEntity*) is registered with the
        // cursors (CursorEntity::registerLua), which live above the scripts.
        objectNotificationClass<RenderedObject*, RenderedObject*>("Notification_Rendered_Rendered"),
        notificationClass<void(InputResponder*, ScreenFocusInfo*), ScriptNotificationHandlers>(
            "Notification_Entity_ScreenFocus").def("notify", &notifyResponderEvent),
        objectNotificationClass<Entity*, float>("Notification_Entity_Float"),
        objectNotificationClass<Entity*, bool>("Notification_Entity_Bool"),
        // "Notification_Hotkey" (Hotkey) is registered with the controls
        // (ControlEntity::registerLua).
        firableNotificationClass<Resource*>("Notification_Resource"),
        objectNotificationClass<AnimationEffector*>("Notification_AnimationEffector")
    ];
}

} // namespace QeltEngine
