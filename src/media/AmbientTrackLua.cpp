/*
 * Exposes AmbientTrack to Lua as a subclass of AudioTrack, with a CreateAmbientTrack factory that
 * builds one from a path.
 */
#include "media/AmbientTrack.h"
#include "scene/EntityManager.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

LuaCheckedPtr<AmbientTrack> createAmbientTrack(const std::string& path) {
    // After the entity manager's teardown the call is refused and an empty pointer goes back
    // instead of a new track.
    if (EntityManager::refusesAfterTeardown("CreateAmbientTrack")) return {};
    return LuaCheckedPtr<AmbientTrack>(new AmbientTrack(path));
}

} // namespace

void AmbientTrack::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<AmbientTrack, bases<AudioTrack>, LuaCheckedPtr<AmbientTrack>>("AmbientTrack"),
        def("CreateAmbientTrack", &createAmbientTrack)
    ];
}

} // namespace QeltEngine
