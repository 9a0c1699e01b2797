/*
 * Exposes composition sequences to Lua through luabind: a class bound as CompositionSequence,
 * based on CompositionElement and held by LuaCheckedPtr, plus a global CreateCompositionSequence
 * factory. Small free functions in an anonymous namespace give some members a fixed signature to
 * bind, and the bound methods pass straight through to the sequence.
 */
#include "scene/CompositionSequence.h"
#include "scene/EntityManager.h"

#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

using S = CompositionSequence;

LuaCheckedPtr<S> createSequence() {
    // Once the entity manager is torn down, this returns an empty pointer rather than a new
    // sequence.
    if (EntityManager::refusesAfterTeardown("CreateCompositionSequence")) return {};
    return LuaCheckedPtr<S>(new S());
}
LuaCheckedPtr<CompositionElement> elementByName(const S& s, const std::string& name) {
    // A name that no live element has gives a null element, wrapped as an empty pointer.
    return LuaCheckedPtr<CompositionElement>(s.getElementByName(name));
}
// Each wrapper picks one overload of rewind, so both can be registered below under the single Lua
// name "rewind".
void rewindTime(S& s, float t) { s.rewind(t); }
void rewindEnd(S& s, bool toEnd) { s.rewind(toEnd); }
void setActiveOf(S& s, bool active) { s.setActive(active); }
void setBoundingBoxOf(S& s, const Rectanglef& box) { s.setBoundingBox(box); }
void setParentElementOf(S& s, CompositionElement* parent) { s.setParentElement(parent); }

} // namespace

void CompositionSequence::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<S, bases<CompositionElement>, LuaCheckedPtr<S>>("CompositionSequence")
            .def("setDuration", &S::setDuration)
            .def("getDuration", &S::getDuration)
            .def("setSpeed", &S::setSpeed)
            .def("getSpeed", &S::getSpeed)
            .def("setCyclic", &S::setCyclic)
            .def("isCyclic", &S::isCyclic)
            .def("rewind", &rewindTime)
            .def("rewind", &rewindEnd)
            .def("getElementByName", &elementByName)
            .def("getCurrentTime", &S::getCurrentTime)
            .def("addElement", &S::addElement)
            .def("registerParentInfo", &S::registerParentInfo)
            .def("setParentElement", &setParentElementOf)
            .def("setActive", &setActiveOf)
            .def("setBoundingBox", &setBoundingBoxOf),
        def("CreateCompositionSequence", &createSequence)
    ];
}

} // namespace QeltEngine
