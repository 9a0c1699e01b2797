#pragma once
#include <algorithm>
#include <vector>

namespace QeltEngine {

// The changes a setter is notifying its handlers of, while they run. Handlers
// set what fired them: one snaps a value, two objects are kept in step. A
// call from inside that asks for a change already being notified (at any
// depth) is that same change: the setter does not notify it again (it would
// recurse without end). A different value set from inside is a change of its
// own: it is notified in turn and is the one that stays.
template <class T>
class NotifiedChange {
public:
    bool isNotifying() const { return !m_notifying.empty(); }
    // True while a notification of `value` runs.
    bool isBeingNotified(const T& value) const {
        return std::find(m_notifying.begin(), m_notifying.end(), value) != m_notifying.end();
    }
    // The value notified last; meaningful only while isNotifying().
    const T& latest() const { return m_latest; }

    // Runs `notify` with `value` as the change being notified; returns the
    // value that stays: the last one notified from inside the handlers, or
    // `value` when none was.
    template <class Notify>
    T run(const T& value, Notify&& notify) {
        m_latest = value;
        Level level(m_notifying, value);
        notify();
        return m_latest;
    }

private:
    // Taken off also when a script error leaves the handlers.
    struct Level {
        Level(std::vector<T>& values, const T& value) : values(values) { values.push_back(value); }
        ~Level() { values.pop_back(); }
        std::vector<T>& values;
    };

    std::vector<T> m_notifying;
    T m_latest{};
};

} // namespace QeltEngine
