#pragma once
// A pass of several steps, any of which may run handlers: a script error or
// the exit token that one step raises waits until every step has run, then
// leaves. The pass so ends whole whether the error reaches the main loop or a
// script's pcall catches it and the game goes on.

#include <exception>
#include <utility>

namespace QeltEngine {

// Keeps `error` in `first` when none is kept yet. A later error is dropped,
// and so is the error value a script error leaves on top of the Lua stack
// (luabind::error's convention), so that the value on top is the kept
// error's when it travels on, and nothing piles up on the stack.
void keepFirstError(std::exception_ptr& first, std::exception_ptr error);

class PassErrors {
public:
    PassErrors() = default;
    PassErrors(const PassErrors&) = delete;
    PassErrors& operator=(const PassErrors&) = delete;

    // Runs one step; its error is kept when it is the first.
    template <class Step>
    void run(Step&& step) {
        try {
            std::forward<Step>(step)();
        } catch (...) {
            keep(std::current_exception());
        }
    }

    void keep(std::exception_ptr error) { keepFirstError(m_first, std::move(error)); }
    std::exception_ptr first() const { return m_first; }

    // Passes the first error kept on; the pass's last call.
    void rethrow() {
        if (!m_first) return;
        std::exception_ptr error = std::move(m_first);
        m_first = nullptr;
        std::rethrow_exception(error);
    }

private:
    std::exception_ptr m_first;
};

} // namespace QeltEngine
