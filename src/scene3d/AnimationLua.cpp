#include "scene3d/Animation.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {
void addTrackOf(Animation& a, AnimationTrack* t) { a.addTrack(t); }
LuaCheckedPtr<AnimationTrack> getTrackHandle(const Animation& a, int index) {
    return LuaCheckedPtr<AnimationTrack>(a.getTrack(index));
}
} // namespace

// Tracks have no methods for scripts; they are passed to 3D entities.
void Animation::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<AnimationTrack, LuaCheckedPtr<AnimationTrack>>("AnimationTrack"),
        // Held by a counted pointer: the script's value keeps the animation,
        // and dropping the last value frees one no skeleton took.
        class_<Animation, RefPtr<Animation>>("Animation")
            .def("addTrack", &addTrackOf)
            .def("getTrackCount", &Animation::getTrackCount)
            .def("getTrack", &getTrackHandle)
    ];
}

} // namespace QeltEngine
