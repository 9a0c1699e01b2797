#include "scene/RTTObject.h"
#include "scene/EntityManager.h"

#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

LuaCheckedPtr<RTTObject> createRTTEntity(int width, int height) {
    if (EntityManager::refusesAfterTeardown("CreateRTTEntity")) return {};
    return LuaCheckedPtr<RTTObject>(new RTTObject(width, height));
}
void manuallyUpdateOf(RTTObject& o) { o.manuallyUpdate(); }
void setManuallyUpdatedOf(RTTObject& o, bool manual) { o.setManuallyUpdated(manual); }
bool isManuallyUpdatedOf(const RTTObject& o) { return o.isManuallyUpdated(); }

} // namespace

void RTTObject::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<RTTObject, bases<SpriteEntity>, LuaCheckedPtr<RTTObject>>("RTTObject")
            .def("manuallyUpdate", &manuallyUpdateOf)
            .def("setManuallyUpdated", &setManuallyUpdatedOf)
            .def("isManuallyUpdated", &isManuallyUpdatedOf),
        def("CreateRTTEntity", &createRTTEntity)
    ];
}

} // namespace QeltEngine
