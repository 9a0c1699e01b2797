/*
 * Binds VideoEntity to Lua as a subclass of SpriteEntity held through LuaCheckedPtr, with
 * CreateVideoEntity as its maker. Most methods bind straight to the class. Small free functions
 * adapt the rest: play, stop and isPlaying, string getters that return copies, the sound track as
 * an AudioTrack handle, and the Y, U and V texture getters, which always give an empty handle.
 */
#include "media/AudioTrack.h"
#include "scene/EntityManager.h"
#include "media/VideoDecoder.h"
#include "media/VideoEntity.h"
#include "resources/Texture.h"
#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

using V = VideoEntity;
using VideoHandle = LuaCheckedPtr<V>;
using TextureHandle = LuaCheckedPtr<Texture>;
using AudioTrackHandle = LuaCheckedPtr<AudioTrack>;

VideoHandle createVideo(const std::string& path, bool alphaChannel) {
    // After the entity manager's teardown no video is made, and Lua gets an empty handle.
    if (EntityManager::refusesAfterTeardown("CreateVideoEntity")) return {};
    return VideoHandle(new V(path, alphaChannel));
}

void playOf(V& v) { v.play(); }
void stopOf(V& v) { v.stop(); }
bool isPlayingOf(const V& v) { return v.isPlaying(); }
// The path is returned by value, so Lua gets its own string rather than a reference into the
// entity.
std::string pathOf(const V& v) { return v.getPath(); }
std::string soundPathOf(const V& v) { return v.getSoundPath(); }
// The track that plays the video's sound; nil without one (or once deleted).
AudioTrackHandle audioTrackOf(const V& v) {
    VideoSoundTrack* sound = v.getSoundTrack();
    // The track's entity is cast down to AudioTrack. An entity of another type gives an empty
    // handle as well.
    return AudioTrackHandle(sound ? dynamic_cast<AudioTrack*>(sound->getEntity()) : nullptr);
}
// This system keeps no plane textures: frames are converted in software.
TextureHandle noTexture(const V&) { return TextureHandle(); }

} // namespace

void VideoEntity::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<V, bases<SpriteEntity>, VideoHandle>("VideoEntity")
            .def("setFPS", &V::setFPS)
            .def("getFPS", &V::getFPS)
            .def("setTime", &V::setTime)
            .def("getDuration", &V::getDuration)
            .def("getTimePosition", &V::getTimePosition)
            .def("play", &playOf)
            .def("stop", &stopOf)
            .def("pause", &V::pause)
            .def("setLooped", &V::setLooped)
            .def("isLooped", &V::isLooped)
            .def("setHideOnStop", &V::setHideOnStop)
            .def("setAlpha", &V::setAlpha)
            .def("setSoundTrack", &V::setSoundTrack)
            .def("setVoiceTrack", &V::setVoiceTrack)
            .def("setSoftEdgesSize", &V::setSoftEdgesSize)
            .def("decodeLastFrame", &V::decodeLastFrame)
            .def("isAlphaChannel", &V::isAlphaChannel)
            .def("getPath", &pathOf)
            .def("getSoundPath", &soundPathOf)
            .def("getAudioTrack", &audioTrackOf)
            .def("isPlaying", &isPlayingOf)
            .def("setWaitSoundFinish", &V::setWaitSoundFinish)
            .def("getWaitSoundFinish", &V::getWaitSoundFinish)
            .def("getYTexture", &noTexture)
            .def("getUTexture", &noTexture)
            .def("getVTexture", &noTexture),
        def("CreateVideoEntity", &createVideo)
    ];
}

} // namespace QeltEngine
