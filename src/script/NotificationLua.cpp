#include "script/NotificationLua.h"

#include "foundation/Notification.h"
#include "resources/Resource.h"
#include "script/LuaCheckedPtrBinding.h"
#include "script/ScriptHandler.h"

#include <luabind/luabind.hpp>

#include <string>

namespace QeltEngine {

namespace {

// Notification classes have no constructor in Lua: scripts reach them
// through their owners. Void notifications cannot be fired from scripts.
template <class Sig>
luabind::class_<Notification<Sig>> notificationClass(const char* name) {
    return luabind::class_<Notification<Sig>>(name)
        .def("removeAll", &Notification<Sig>::removeAll)
        .def("add", &addScriptHandler<Sig>);
}

template <class... Args>
luabind::class_<Notification<void(Args...)>> firableNotificationClass(const char* name) {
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
        // In this order, as their argument classes land (each needs its
        // ScriptManager::callNotificationHandler overload):
        // "Notification_Entity" (Entity*)
        // "Notification_Entity_String_String" (Entity*, const std::string&, const std::string&)
        // "Notification_Effector" (Effector*)
        // "Notification_CursorEntity" (CursorEntity*)
        // "Notification_Rendered_Rendered" (RenderedObject*, RenderedObject*)
        // "Notification_Entity_ScreenFocus" (Entity*, ScreenFocusInfo*)
        // "Notification_Entity_Float" (Entity*, float)
        // "Notification_Entity_Bool" (Entity*, bool)
        // "Notification_Hotkey" (Hotkey)
        firableNotificationClass<Resource*>("Notification_Resource")
        // "Notification_AnimationEffector" (AnimationEffector*)
    ];
}

} // namespace QeltEngine
