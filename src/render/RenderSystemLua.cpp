#include "render/RenderSystem.h"

#include <luabind/luabind.hpp>

namespace QeltEngine {

// getCurrentCamera and setCurrentCamera join the class with the 3D camera.
void RenderSystem::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<RenderSystem>("RenderSystem")
            .def("getMaxTextureSize", &RenderSystem::getMaxTextureSize)
            .def("enableCullingBackFace", &RenderSystem::enableCullingBackFace)
            .def("setTextureNonPowerOfTwoSupport", &RenderSystem::setTextureNonPowerOfTwoSupport)
            .def("isTextureNonPowerOfTwoSupport", &RenderSystem::isTextureNonPowerOfTwoSupport)
    ];
}

} // namespace QeltEngine
