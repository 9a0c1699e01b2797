#pragma once

namespace QeltEngine {

// The change a setter is notifying its handlers of, while they run. Handlers
// set what fired them: one snaps a value, two objects are kept in step. A
// call from inside that asks for the change already being notified is that
// same change: the setter does not notify it again (it would recurse without
// end). A different value set from inside is a change of its own: it is
// notified in turn and is the one that stays.
template <class T>
class NotifiedChange {
public:
    bool isNotifying() const { return m_depth > 0; }
    // True while a notification of `value` runs (set last from inside).
    bool isBeingNotified(const T& value) const { return m_depth > 0 && m_value == value; }
    // The value notified last; meaningful only while isNotifying().
    const T& latest() const { return m_value; }

    // Runs `notify` with `value` as the change being notified; returns the
    // value that stays: the last one set from inside the handlers, or
    // `value` when none was.
    template <class Notify>
    T run(const T& value, Notify&& notify) {
        m_value = value;
        Depth depth(m_depth);
        notify();
        return m_value;
    }

private:
    // Restored also when a script error leaves the handlers.
    struct Depth {
        explicit Depth(int& d) : d(d) { ++d; }
        ~Depth() { --d; }
        int& d;
    };

    T m_value{};
    int m_depth = 0;
};

} // namespace QeltEngine
