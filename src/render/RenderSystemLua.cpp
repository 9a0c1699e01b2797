/*
 * Binds the render system's class for Lua. Other layers add methods through hooks stored by key,
 * and registerLua applies each stored hook to the class before registering it, so a hook must be
 * added before registerLua runs.
 */
#include "render/RenderSystem.h"

#include "render/RenderSystemBinding.h"

#include <map>
#include <string>

namespace QeltEngine {

namespace {
// A function-local static is built on first use, so hooks added during other files' static
// initialisation find the map ready.
std::map<std::string, RenderSystem::LuaMethodsHook>& luaMethodHooks() {
    static std::map<std::string, RenderSystem::LuaMethodsHook> hooks;
    return hooks;
}
} // namespace

// The same key given twice keeps only the later hook.
void RenderSystem::addLuaMethods(const char* key, LuaMethodsHook hook) { luaMethodHooks()[key] = hook; }

void RenderSystem::registerLua(lua_State* L) {
    using namespace luabind;
    class_<RenderSystem> cls("RenderSystem");
    cls.def("getMaxTextureSize", &RenderSystem::getMaxTextureSize)
        .def("enableCullingBackFace", &RenderSystem::enableCullingBackFace)
        .def("setTextureNonPowerOfTwoSupport", &RenderSystem::setTextureNonPowerOfTwoSupport)
        .def("isTextureNonPowerOfTwoSupport", &RenderSystem::isTextureNonPowerOfTwoSupport);
    for (const auto& entry : luaMethodHooks()) entry.second(&cls);
    module(L)[cls];
}

} // namespace QeltEngine
