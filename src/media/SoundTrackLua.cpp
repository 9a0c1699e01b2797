#include "media/SoundTrack.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

LuaCheckedPtr<SoundTrack> createSoundTrack(const std::string& path) {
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
