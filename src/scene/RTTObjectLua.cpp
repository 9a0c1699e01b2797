#include "scene/RTTObject.h"
#include "scene/EntityManager.h"
#include "resources/TextureSize.h"

#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

// Numbers, not integers: a side computed by a division by zero (inf) or far
// too large must be seen as such, not wrapped by the conversion into some
// other size.
LuaCheckedPtr<RTTObject> createRTTEntity(double width, double height) {
    if (EntityManager::refusesAfterTeardown("CreateRTTEntity")) return {};
    TextureSize cut;
    if (!cutRequestedTextureSize("CreateRTTEntity", width, height, cut)) return {};
    return LuaCheckedPtr<RTTObject>(new RTTObject(static_cast<int32_t>(cut.width), static_cast<int32_t>(cut.height)));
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
