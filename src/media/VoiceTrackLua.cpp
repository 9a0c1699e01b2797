/*
 * Exposes VoiceTrack to Lua as a class derived from AudioTrack and held through LuaCheckedPtr,
 * plus CreateVoiceTrack, which makes one from a path unless the entity manager refuses after
 * teardown.
 */
#include "media/VoiceTrack.h"
#include "scene/EntityManager.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

LuaCheckedPtr<VoiceTrack> createVoiceTrack(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("CreateVoiceTrack")) return {};
    return LuaCheckedPtr<VoiceTrack>(new VoiceTrack(path));
}

} // namespace

void VoiceTrack::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<VoiceTrack, bases<AudioTrack>, LuaCheckedPtr<VoiceTrack>>("VoiceTrack"),
        def("CreateVoiceTrack", &createVoiceTrack)
    ];
}

} // namespace QeltEngine
