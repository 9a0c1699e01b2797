/*
 * Gives scripts the MusicTrack class, derived from AudioTrack, and a CreateMusicTrack function
 * that makes one.
 */
#include "media/MusicTrack.h"
#include "scene/EntityManager.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

LuaCheckedPtr<MusicTrack> createMusicTrack(const std::string& path) {
    // After teardown the maker returns an empty pointer instead of a new track.
    if (EntityManager::refusesAfterTeardown("CreateMusicTrack")) return {};
    return LuaCheckedPtr<MusicTrack>(new MusicTrack(path));
}

} // namespace

void MusicTrack::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<MusicTrack, bases<AudioTrack>, LuaCheckedPtr<MusicTrack>>("MusicTrack"),
        def("CreateMusicTrack", &createMusicTrack)
    ];
}

} // namespace QeltEngine
