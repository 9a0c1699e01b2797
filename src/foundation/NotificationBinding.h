#pragma once
// How Lua reaches notifications: through checked handles, as every other
// engine object. A notification is a member of its owner and dies with it, so
// a script that kept one (button.onPress, control:getHotkeySignal(k)) and uses
// it after the owner is gone gets a Lua error instead of reaching freed memory.
// Every Lua getter of a notification returns a NotificationHandle, and every
// notification class is registered as a NotificationClass.

#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/Notification.h"

namespace QeltEngine {

template <class Sig>
using NotificationHandle = LuaCheckedPtr<Notification<Sig>>;

template <class Sig>
using NotificationClass = luabind::class_<Notification<Sig>, NotificationHandle<Sig>>;

} // namespace QeltEngine
