/*
 * Exposes the audio manager to Lua through luabind as the class AudioManager, with the four
 * category volume setters, the in-game pause and resume of sound and voice tracks, and the whole
 * output's pause and start.
 */
#include "audio/AudioManager.h"

#include "audio/AudioManagerBinding.h"

namespace QeltEngine {

void AudioManager::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<AudioManager>("AudioManager")
            .def("setMusicVolume", &AudioManager::setMusicVolume)
            .def("setAmbientVolume", &AudioManager::setAmbientVolume)
            .def("setSoundVolume", &AudioManager::setSoundVolume)
            .def("setVoiceVolume", &AudioManager::setVoiceVolume)
            .def("inGamePause", &AudioManager::inGamePause)
            .def("inGameResume", &AudioManager::inGameResume)
            .def("pause", &AudioManager::pause)
            .def("start", &AudioManager::start)
    ];
}

} // namespace QeltEngine
