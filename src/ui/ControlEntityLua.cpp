/*
 * Exposes controls and hotkeys to Lua. A script builds a Hotkey with one of the seven Hotkey_*
 * functions, one per modifier combination, then asks a control for the notification of that exact
 * combination and adds a handler to it; the control fires it on the first press of that
 * combination.
 */
#include "ui/ControlEntity.h"
#include "foundation/NotificationBinding.h"

#include "ui/ControlsLuaHandlers.h"

namespace QeltEngine {

namespace {

using C = ControlEntity;

NotificationHandle<void(float)> onScrollingOf(C& c) { return &c.onScrolling; }
// Asking is enough to create the notification, so each distinct combination a script queries stays
// in the control's table.
NotificationHandle<void(Hotkey)> hotkeySignalOf(C& c, const Hotkey& h) { return &c.getHotkeySignal(h); }
NotificationHandle<void(Hotkey)> hotkeySignalOfKey(C& c, int key) { return &c.getHotkeySignal(key); }

// The flags go in the order Ctrl, Alt, Shift; for example Hotkey_AltShift(k) gives (false, true,
// true, k).
Hotkey hotkeyRaw(int key) { return Hotkey(false, false, false, key); }
Hotkey hotkeyCtrl(int key) { return Hotkey(true, false, false, key); }
Hotkey hotkeyCtrlAlt(int key) { return Hotkey(true, true, false, key); }
Hotkey hotkeyCtrlAltShift(int key) { return Hotkey(true, true, true, key); }
Hotkey hotkeyAlt(int key) { return Hotkey(false, true, false, key); }
Hotkey hotkeyAltShift(int key) { return Hotkey(false, true, true, key); }
Hotkey hotkeyShift(int key) { return Hotkey(false, false, true, key); }

} // namespace

void ControlEntity::registerLua(lua_State* L) {
    using namespace luabind;
    // Both getHotkeySignal overloads share one Lua name; the argument, a Hotkey or a plain key
    // number, picks which one runs.
    module(L)[
        // The hotkey notification class belongs with the hotkeys it carries.
        controlsNotificationClass<Hotkey>("Notification_Hotkey"),
        class_<Hotkey>("Hotkey")
            .def_readonly("withCtrl", &Hotkey::withCtrl)
            .def_readonly("withAlt", &Hotkey::withAlt)
            .def_readonly("withShift", &Hotkey::withShift),
        def("Hotkey_Raw", &hotkeyRaw),
        def("Hotkey_Ctrl", &hotkeyCtrl),
        def("Hotkey_CtrlAlt", &hotkeyCtrlAlt),
        def("Hotkey_CtrlAltShift", &hotkeyCtrlAltShift),
        def("Hotkey_Alt", &hotkeyAlt),
        def("Hotkey_AltShift", &hotkeyAltShift),
        def("Hotkey_Shift", &hotkeyShift),
        class_<C, bases<RenderedObject>, LuaCheckedPtr<C>>("ControlEntity")
            .property("onScrolling", &onScrollingOf)
            .def("getHotkeySignal", &hotkeySignalOf)
            .def("getHotkeySignal", &hotkeySignalOfKey)
    ];
}

} // namespace QeltEngine
