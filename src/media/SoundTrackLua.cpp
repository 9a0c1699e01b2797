/*
 * Exposes SoundTrack to Lua as a class derived from AudioTrack and held through LuaCheckedPtr,
 * plus CreateSoundTrack, which makes one from a path unless the entity manager refuses after
 * teardown.
 */
#include "media/SoundTrack.h"
#include "scene/EntityManager.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

LuaCheckedPtr<SoundTrack> createSoundTrack(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("CreateSoundTrack")) return {};
    return LuaCheckedPtr<SoundTrack>(new SoundTrack(path));
}

} // namespace

void SoundTrack::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<SoundTrack, bases<AudioTrack>, LuaCheckedPtr<SoundTrack>>("SoundTrack"),
        def("CreateSoundTrack", &createSoundTrack)
    ];
}

} // namespace QeltEngine
