/*
 * Registers Preferences with Lua as a class of getters and setters that call the C++ members
 * directly. Volume setters therefore still refuse NaN and infinities. No constructor is bound
 * here, so scripts reach a Preferences only through other bindings, such as a profile's
 * getPreferences.
 */
#include "persistence/Preferences.h"
#include "persistence/PersistenceBinding.h"

namespace QeltEngine {

void Preferences::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Preferences>("Preferences")
            .def("getMusicVolume", &Preferences::getMusicVolume)
            .def("setMusicVolume", &Preferences::setMusicVolume)
            .def("getSoundVolume", &Preferences::getSoundVolume)
            .def("setSoundVolume", &Preferences::setSoundVolume)
            .def("getVoiceVolume", &Preferences::getVoiceVolume)
            .def("setVoiceVolume", &Preferences::setVoiceVolume)
            .def("isFullScreen", &Preferences::isFullScreen)
            .def("setFullScreen", &Preferences::setFullScreen)
            .def("isWidescreen", &Preferences::isWidescreen)
            .def("setWidescreen", &Preferences::setWidescreen)
            .def("isShowCustomCursor", &Preferences::isShowCustomCursor)
            .def("setShowCustomCursor", &Preferences::setShowCustomCursor)
    ];
}

} // namespace QeltEngine
