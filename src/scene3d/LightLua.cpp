/*
 * Exposes Light to Lua as a "Light" class under Entity3D, with the ELightType values as class
 * constants, a light type passed as a plain int, diffuse, specular and ambient colour accessors,
 * and a global CreateLight factory.
 */
#include "scene3d/Light.h"
#include "scene/EntityManager.h"

#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/LuaResultCopy.h"

namespace QeltEngine {

namespace {
using Li = Light;
LuaCheckedPtr<Li> createLight() {
    if (EntityManager::refusesAfterTeardown("CreateLight")) return {};
    // A light the render system refuses is still returned here; its constructor has already asked
    // the entity manager to destroy it.
    return LuaCheckedPtr<Li>(new Li());
}
void setTypeOf(Li& l, int type) {
    // Values outside Point..Spot, such as 3 or -1, are ignored and the type stays as it was.
    if (type >= Li::ELightTypePoint && type <= Li::ELightTypeSpot) l.setLightType(static_cast<Li::ELightType>(type));
}
int getTypeOf(const Li& l) { return l.getLightType(); }
} // namespace

void Light::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Li, bases<Entity3D>, LuaCheckedPtr<Li>>("Light")
            .enum_("ELightType")[
                value("ELightTypePoint", ELightTypePoint),
                value("ELightTypeDirectional", ELightTypeDirectional),
                value("ELightTypeSpot", ELightTypeSpot)
            ]
            .def("setLightType", &setTypeOf)
            .def("getLightType", &getTypeOf)
            .def("setDiffuseColor", &Li::setDiffuseColor)
            .def("getDiffuseColor", copyResult<&Li::getDiffuseColor>)
            .def("setSpecularColor", &Li::setSpecularColor)
            .def("getSpecularColor", copyResult<&Li::getSpecularColor>)
            .def("setAmbientColor", &Li::setAmbientColor)
            .def("getAmbientColor", copyResult<&Li::getAmbientColor>),
        def("CreateLight", &createLight)
    ];
}

} // namespace QeltEngine
