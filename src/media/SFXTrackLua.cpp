/*
 * Gives scripts the SFXTrack class with play, stop and isPlaying, and a CreateSFXTrack function
 * that returns one through LuaCheckedPtr.
 */
#include "media/SFXTrack.h"
#include "scene/EntityManager.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

LuaCheckedPtr<SFXTrack> createSFXTrack(const std::string& path) {
    // Once the entity manager refuses after teardown, scripts get an empty pointer and no file is
    // read.
    if (EntityManager::refusesAfterTeardown("CreateSFXTrack")) return {};
    return LuaCheckedPtr<SFXTrack>(new SFXTrack(path));
}

} // namespace

void SFXTrack::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<SFXTrack, bases<Entity>, LuaCheckedPtr<SFXTrack>>("SFXTrack")
            .def("play", &SFXTrack::play)
            .def("stop", &SFXTrack::stop)
            .def("isPlaying", &SFXTrack::isPlaying),
        def("CreateSFXTrack", &createSFXTrack)
    ];
}

} // namespace QeltEngine
