#pragma once
// For owners of notifications that outlive the script manager's Lua state.

#include "foundation/Notification.h"
#include "script/ScriptManager.h"

namespace QeltEngine {

// Registers a notification that outlives the script manager's Lua state, so
// its handlers are removed before the state closes. The owner calls
// forgetOnScriptShutdown if it dies first.
template <class Sig>
void clearOnScriptShutdown(Notification<Sig>& notification) {
    ScriptManager::addShutdownClear(&notification, [&notification] { notification.removeAll(); });
}

template <class Sig>
void forgetOnScriptShutdown(Notification<Sig>& notification) {
    ScriptManager::removeShutdownClear(&notification);
}

} // namespace QeltEngine
