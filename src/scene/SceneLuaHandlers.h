#pragma once
// Script handlers of the scene's notifications (included by the scene's Lua
// registration files only). Object arguments reach scripts as checked
// handles of their own class.

#include "script/LuaCheckedPtrBinding.h"
#include "script/ScriptCall.h"
#include "script/ScriptManager.h"

#include <luabind/luabind.hpp>

#include <memory>

namespace QeltEngine {

template <class... Args>
class SceneScriptHandler {
public:
    explicit SceneScriptHandler(std::shared_ptr<ScriptFunctionRef> function) : m_function(std::move(function)) {}
    void operator()(Args... args) const { callScriptFunction(*m_function, args...); }

private:
    std::shared_ptr<ScriptFunctionRef> m_function;
};

template <class... Args>
Connection addSceneScriptHandler(Notification<void(Args...)>& n, const luabind::object& function) {
    ScriptManager* manager = ScriptManager::getInstance();
    lua_State* L = manager->getLuaState();
    function.push(L);
    std::shared_ptr<ScriptFunctionRef> ref = manager->makeFunctionRef(-1);
    lua_pop(L, 1);
    return n.connect(SceneScriptHandler<Args...>(std::move(ref)));
}

template <class... Args>
void notifySceneFromScript(Notification<void(Args...)>& n, Args... args) {
    n.notify(args...);
}

template <class... Args>
luabind::class_<Notification<void(Args...)>> sceneNotificationClass(const char* name) {
    using N = Notification<void(Args...)>;
    return luabind::class_<N>(name)
        .def("removeAll", &N::removeAll)
        .def("add", &addSceneScriptHandler<Args...>)
        .def("notify", &notifySceneFromScript<Args...>);
}

} // namespace QeltEngine
