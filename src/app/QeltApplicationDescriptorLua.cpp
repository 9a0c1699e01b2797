/*
 * Gives Lua scripts ten of the descriptor's switches as read-only fields of the class
 * "QeltApplicationDescriptor", reached through the application's getApplicationDescriptor.
 */
#include "app/QeltApplicationDescriptor.h"
#include "app/ApplicationBinding.h"

namespace QeltEngine {

// Only the fields listed here exist on the Lua side; the sizes, volumes, log, rendering and
// profile settings stay invisible to scripts, so a new switch scripts need must be added to this
// list.
void QeltApplicationDescriptor::registerLua(lua_State* L) {
    using namespace luabind;
    using D = QeltApplicationDescriptor;
    // No constructor: scripts only see the application's copy.
    module(L)[
        class_<D>("QeltApplicationDescriptor")
            .def_readonly("optionsMenuButtonEnabled", &D::optionsMenuButtonEnabled)
            .def_readonly("optionsSoundVolumeEnabled", &D::optionsSoundVolumeEnabled)
            .def_readonly("optionsMusicVolumeEnabled", &D::optionsMusicVolumeEnabled)
            .def_readonly("optionsFullScreenEnabled", &D::optionsFullScreenEnabled)
            .def_readonly("optionsWideScreenEnabled", &D::optionsWideScreenEnabled)
            .def_readonly("optionsUseCustomCursorEnabled", &D::optionsUseCustomCursorEnabled)
            .def_readonly("externalLinksEnabled", &D::externalLinksEnabled)
            .def_readonly("forceCustomCursor", &D::forceCustomCursor)
            .def_readonly("extraContent", &D::extraContent)
            .def_readonly("allowScreenshots", &D::allowScreenshots)
    ];
}

} // namespace QeltEngine
