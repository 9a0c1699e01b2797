#pragma once

struct lua_State;

namespace QeltEngine {

// Lua side of the notifications: "Connection" and the Notification_* classes.
// The notification type is a template, so its registration is a free function.
void registerNotificationLua(lua_State* L);

} // namespace QeltEngine
