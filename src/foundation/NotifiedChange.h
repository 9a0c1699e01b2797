#pragma once

namespace QeltEngine {

// The changes a setter is notifying its handlers of, while they run. Handlers
// set what fired them: one snaps a value, two objects are kept in step. A
// call from inside that asks for a change already being notified (at any
// depth) is that same change: the setter does not notify it again (it would
// recurse without end). A different value set from inside is a change of its
// own: it is notified in turn and is the one that stays, and the handlers
// of an outer notification that have not run yet are not told of the older
// one afterwards (they would undo it, or hand it on to objects kept in step).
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

    // Runs `notify(superseded)` with `value` as the change being notified;
    // `superseded` turns true once a newer value has been notified from
    // inside (pass it to Notification::notifyUntil). Returns the value that
    // stays: the last one notified from inside the handlers, or `value` when
    // none was.
    template <class Notify>
    T run(const T& value, Notify&& notify) {
        Level level(*this, value);
        notify(static_cast<const bool&>(level.superseded));
        return *level.latest;
    }

private:
    // One change being notified; taken off also when a script error leaves
    // the handlers. The outermost one keeps the value notified last. A new
    // one supersedes the change it is nested in (and so every one outside).
    struct Level {
        Level(NotifiedChange& owner, const T& value)
            : owner(owner), value(value), outer(owner.m_innermost),
              latest(outer ? outer->latest : &outermostLatest) {
            *latest = value;
            if (outer) outer->superseded = true;
            owner.m_innermost = this;
        }
        ~Level() { owner.m_innermost = outer; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

        NotifiedChange& owner;
        const T value;
        Level* const outer;
        T outermostLatest{};
        T* const latest;
        bool superseded = false;
    };

    Level* m_innermost = nullptr;
};

} // namespace QeltEngine
