/*
 * Binds the composition container to Lua. A global maker runs the composition file through the
 * constructor, and getComposition looks up a built sequence by its builder name.
 */
#include "scene/CompositionContainer.h"
#include "scene/EntityManager.h"

#include "scene/CompositionSequence.h"
#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

using C = CompositionContainer;

// After teardown the maker returns an empty pointer without opening the file. Otherwise a
// builder's error thrown by the constructor reaches the calling script.
LuaCheckedPtr<C> createContainer(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("CreateCompositionContainer")) return {};
    return LuaCheckedPtr<C>(new C(path));
}
// A name that was no builder, or whose sequence is gone, yields a null pointer.
LuaCheckedPtr<CompositionSequence> compositionOf(const C& c, const std::string& name) {
    return LuaCheckedPtr<CompositionSequence>(c.getComposition(name));
}

} // namespace

void CompositionContainer::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<C, bases<RenderedObject>, LuaCheckedPtr<C>>("CompositionContainer")
            .def("getComposition", &compositionOf),
        def("CreateCompositionContainer", &createContainer)
    ];
}

} // namespace QeltEngine
