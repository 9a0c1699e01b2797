#include "app/NotificationLua.h"

#include "foundation/NotificationBinding.h"
#include "resources/Resource.h"
#include "scene/AnimationEffector.h"
#include "scene/Effector.h"
#include "scene/Entity.h"
#include "scene/RenderedObject.h"
#include "input/ScreenFocusInfo.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/ScriptHandler.h"

#include <luabind/luabind.hpp>

#include <string>

namespace QeltEngine {

namespace {

// Notification classes have no constructor in Lua: scripts reach them
// through their owners. Void notifications cannot be fired from scripts.
template <class Sig>
NotificationClass<Sig> notificationClass(const char* name) {
    return NotificationClass<Sig>(name)
        .def("removeAll", &Notification<Sig>::removeAll)
        .def("add", &addScriptHandler<Sig>);
}

template <class... Args>
NotificationClass<void(Args...)> firableNotificationClass(const char* name) {
    return notificationClass<void(Args...)>(name).def("notify", &notifyFromScript<Args...>);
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
        firableNotificationClass<Entity*>("Notification_Entity"),
        firableNotificationClass<Entity*, const std::string&, const std::string&>(
            "Notification_Entity_String_String"),
        firableNotificationClass<Effector*>("Notification_Effector"),
        // "Notification_CursorEntity" (CursorEntity*) is registered with the
        // cursors (CursorEntity::registerLua), which live above the scripts.
        firableNotificationClass<RenderedObject*, RenderedObject*>("Notification_Rendered_Rendered"),
        firableNotificationClass<Entity*, ScreenFocusInfo*>("Notification_Entity_ScreenFocus"),
        firableNotificationClass<Entity*, float>("Notification_Entity_Float"),
        firableNotificationClass<Entity*, bool>("Notification_Entity_Bool"),
        // "Notification_Hotkey" (Hotkey) is registered with the controls
        // (ControlEntity::registerLua).
        firableNotificationClass<Resource*>("Notification_Resource"),
        firableNotificationClass<AnimationEffector*>("Notification_AnimationEffector")
    ];
}

} // namespace QeltEngine
