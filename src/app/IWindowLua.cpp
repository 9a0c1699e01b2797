#include "app/IWindow.h"

#include "app/QeltApplication.h"
#include "foundation/Log.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"

#include "app/ApplicationBinding.h"

#include <exception>

namespace QeltEngine {

namespace {
// Raw, so a game's strict globals leave the engine's own alone; Lua's stack
// is left as found whether or not the value could be set. The callers write
// them on the running thread: a script's call in a coroutine (a window mode
// it asks for) may set them while the main thread waits in its resume.
template <class V>
void setGlobal(lua_State* L, const char* name, const V& value) {
    writeRawGlobal(L, name, value);
}
} // namespace

void IWindow::setLuaScreenSize() {
    if (ScriptManager::isDestroyed()) return;
    lua_State* L = ScriptManager::getInstance()->getRunningState();
    if (!L) return;
    setGlobal(L, "SCR_W", m_worldSize.x);
    setGlobal(L, "SCR_H", m_worldSize.y);
}

void IWindow::setLuaGlobals() {
    if (ScriptManager::isDestroyed()) return;
    lua_State* L = ScriptManager::getInstance()->getRunningState();
    if (!L) return;
    setLuaScreenSize();
    QeltApplication* app = getApplication();
    Vector2f base = app ? app->getBaseWorldSize() : Vector2f();
    setGlobal(L, "BASE_WORLD_RECT", Rectanglef(getBaseWorldOrigin(), base));
    setGlobal(L, "EXTENDED_WORLD_RECT", Rectanglef(getExtendedWorldOrigin(), m_worldSize));
}

void IWindow::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<IWindow>("Window")
            .def("isFullscreen", &IWindow::isFullscreen)
            .def("setFullscreen", &IWindow::setFullscreen)
            .def("isWidescreen", &IWindow::isWidescreen)
            .def("setWidescreen", &IWindow::setWidescreen)
    ];
}

void registerWindowLua(lua_State* L) { IWindow::registerLua(L); }

} // namespace QeltEngine
