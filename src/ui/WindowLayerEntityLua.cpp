/*
 * Binds WindowLayerEntity to Lua with window creation and raising, plus two global factories that
 * go through the window manager. Both factories give scripts an empty pointer after teardown or
 * when no manager exists.
 */
#include "ui/WindowLayerEntity.h"
#include "scene/EntityManager.h"

#include "foundation/LuaCheckedPtrBinding.h"
#include "input/ScreenFocusInfo.h"
#include "ui/WindowEntity.h"
#include "ui/WindowManager.h"

#include <luabind/luabind.hpp>

namespace QeltEngine {

namespace {

using L_ = WindowLayerEntity;

LuaCheckedPtr<WindowEntity> createWindowOf(L_& layer) { return LuaCheckedPtr<WindowEntity>(layer.createWindow()); }
// A null window only clears the layer's top window.
void luaSetWindowToTop(L_& layer, WindowEntity* window, ScreenFocusInfo* focus) { layer.setWindowToTop(window, focus); }
LuaCheckedPtr<L_> createWindowLayerEntity() {
    if (EntityManager::refusesAfterTeardown("CreateWindowLayerEntity")) return {};
    WindowManager* windows = WindowManager::getInstance();
    return LuaCheckedPtr<L_>(windows ? windows->createWindowLayer() : nullptr);
}
// The window belongs to no layer: the manager pushes it on its modal stack, under the gui entity
// when there is one.
LuaCheckedPtr<WindowEntity> createModalWindow() {
    if (EntityManager::refusesAfterTeardown("CreateModalWindow")) return {};
    WindowManager* windows = WindowManager::getInstance();
    return LuaCheckedPtr<WindowEntity>(windows ? windows->createWindow() : nullptr);
}

} // namespace

void WindowLayerEntity::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<L_, bases<ControlEntity>, LuaCheckedPtr<L_>>("WindowLayerEntity")
            .def("createWindow", &createWindowOf)
            .def("setWindowToTop", &luaSetWindowToTop),
        def("CreateWindowLayerEntity", &createWindowLayerEntity),
        def("CreateModalWindow", &createModalWindow)
    ];
}

} // namespace QeltEngine
