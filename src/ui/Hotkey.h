#pragma once
#include "input/QeltKey.h"

namespace QeltEngine {

// A key with the state of Ctrl, Alt and Shift. Controls keep a table of them
// (ordered by the four members, false before true); engine code also uses
// them to test a key combination directly.
struct Hotkey {
    bool withCtrl = false;
    bool withAlt = false;
    bool withShift = false;
    int key = QELTK_NONE;

    Hotkey() = default;
    Hotkey(bool ctrl, bool alt, bool shift, int k) : withCtrl(ctrl), withAlt(alt), withShift(shift), key(k) {}

    // The key is down with press count 1 (any count with includeRepeat) and
    // the three modifiers are down exactly as the hotkey says.
    bool isPressed(bool includeRepeat) const;
    // `k` is the hotkey's key and the combination is freshly pressed.
    bool matches(int k) const { return k == key && isPressed(false); }
    // The same, auto-repeats included.
    bool matchesRepeating(int k) const { return k == key && isPressed(true); }

    // The modifiers as they are down now, with the given key.
    static Hotkey current(int k);

    bool operator==(const Hotkey& o) const {
        return withCtrl == o.withCtrl && withAlt == o.withAlt && withShift == o.withShift && key == o.key;
    }
    bool operator!=(const Hotkey& o) const { return !(*this == o); }
    bool operator<(const Hotkey& o) const {
        if (withCtrl != o.withCtrl) return !withCtrl;
        if (withAlt != o.withAlt) return !withAlt;
        if (withShift != o.withShift) return !withShift;
        return key < o.key;
    }
};

} // namespace QeltEngine
