#include "ui/ScrollViewEntity.h"
#include "scene/EntityManager.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

using V = ScrollViewEntity;

// A checked handle: a script that keeps the content after the view is gone
// gets nil.
LuaCheckedPtr<RenderedObject> contentOf(const V& v) { return LuaCheckedPtr<RenderedObject>(v.getContent()); }

LuaCheckedPtr<V> create() {
    if (EntityManager::refusesAfterTeardown("CreateScrollViewEntity")) return {};
    return LuaCheckedPtr<V>(new V());
}

} // namespace

void ScrollViewEntity::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<V, bases<ControlEntity>, LuaCheckedPtr<V>>("ScrollViewEntity")
            .def("setSize", &V::setSize)
            .def("getContent", &contentOf)
            .def("setContentSize", &V::setContentSize)
            .def("setContentPosRatio", &V::setContentPosRatio)
            .def("getContentPosRatio", &V::getContentPosRatio),
        def("CreateScrollViewEntity", &create)
    ];
}

} // namespace QeltEngine
