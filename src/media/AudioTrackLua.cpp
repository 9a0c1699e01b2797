/*
 * Exposes AudioTrack to Lua as a class deriving from Entity and held through LuaCheckedPtr. Most
 * methods go through small free wrappers that take the track by reference. The rest bind the
 * members directly. The three fading values are published under the class, so scripts can pass
 * them to setFading.
 */
#include "media/AudioTrack.h"
#include "foundation/NotificationBinding.h"

#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

using T = AudioTrack;

// Built from the address of the track's own onFinish member, so both property names below reach
// that same notification.
NotificationHandle<void()> onFinishOf(T& t) { return &t.onFinish; }
void playOf(T& t) { t.play(); }
void stopOf(T& t) { t.stop(); }
void pauseOf(T& t) { t.pause(); }
void restartOf(T& t) { t.restart(); }
void setVolumeOf(T& t, float v) { t.setVolume(v); }
float getVolumeOf(T& t) { return t.getVolume(); }
void setFadeDurationOf(T& t, float d) { t.setFadeDuration(d); }
void setRepeatedOf(T& t, bool r) { t.setRepeated(r); }
// The mode comes in as a plain int, so scripts pass one of the EAudioFading numbers registered
// below.
void setFadingOf(T& t, int mode) { t.setFading(mode); }

} // namespace

void AudioTrack::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<T, bases<Entity>, LuaCheckedPtr<T>>("AudioTrack")
            .enum_("EAudioFading")[
                value("EAudioFadingNone", EAudioFadingNone),
                value("EAudioFadingUp", EAudioFadingUp),
                value("EAudioFadingDown", EAudioFadingDown)
            ]
            // One notification under both names.
            .property("onEndTrack", &onFinishOf)
            .property("onFinish", &onFinishOf)
            .def("play", &playOf)
            .def("stop", &stopOf)
            .def("pause", &pauseOf)
            .def("restart", &restartOf)
            .def("setVolume", &setVolumeOf)
            .def("getVolume", &getVolumeOf)
            .def("setFadeDuration", &setFadeDurationOf)
            .def("setRepeated", &setRepeatedOf)
            .def("setFading", &setFadingOf)
            .def("isPlaying", &T::isPlaying)
            .def("isRepeated", &T::isRepeated)
            .def("getDuration", &T::getDuration)
            .def("getTimePosition", &T::getTimePosition)
            .def("setTimePosition", &T::setTimePosition)
            .def("setFadingOnEnd", &T::setFadingOnEnd)
    ];
}

} // namespace QeltEngine
