#pragma once

namespace QeltEngine {

// The changes a setter is notifying its handlers of, while they run. Handlers
// set what fired them: one snaps a value, two objects are kept in step. A
// call from inside that asks for a change already being notified (at any
// depth) is that same change: the setter does not notify it again (it would
// recurse without end). A different value set from inside is a change of its
// own: it is notified in turn and is the one that stays.
// The changes under way live on the stack of the setters notifying them, so
// an object that is not notifying holds one null pointer.
template <class T>
class NotifiedChange {
public:
    NotifiedChange() = default;
    NotifiedChange(const NotifiedChange&) = delete;
    NotifiedChange& operator=(const NotifiedChange&) = delete;

    bool isNotifying() const { return m_innermost != nullptr; }
    // True while a notification of `value` runs.
    bool isBeingNotified(const T& value) const {
        for (const Level* level = m_innermost; level; level = level->outer)
            if (level->value == value) return true;
        return false;
    }
    // The value notified last; only while isNotifying().
    const T& latest() const { return *m_innermost->latest; }

    // Runs `notify` with `value` as the change being notified; returns the
    // value that stays: the last one notified from inside the handlers, or
    // `value` when none was.
    template <class Notify>
    T run(const T& value, Notify&& notify) {
        const Level level(*this, value);
        notify();
        return *level.latest;
    }

private:
    // One change being notified; taken off also when a script error leaves
    // the handlers. The outermost one keeps the value notified last.
    struct Level {
        Level(NotifiedChange& owner, const T& value)
            : owner(owner), value(value), outer(owner.m_innermost),
              latest(outer ? outer->latest : &outermostLatest) {
            *latest = value;
            owner.m_innermost = this;
        }
        ~Level() { owner.m_innermost = outer; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

        NotifiedChange& owner;
        const T value;
        const Level* const outer;
        T outermostLatest{};
        T* const latest;
    };

    const Level* m_innermost = nullptr;
};

} // namespace QeltEngine
