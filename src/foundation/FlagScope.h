#pragma once

namespace QeltEngine {

// The guard of code that must not run again from inside itself (a window
// passing an event down, a notification fired again from its own handlers):
// sets the flag for as long as it lives, unless it was set already, and then
// clears it, also when an error (a script handler's) unwinds through it.
// entered() says whether this scope set it, that is whether the code is not
// running already.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag), m_entered(!flag) { m_flag = true; }
    ~FlagScope() {
        if (m_entered) m_flag = false;
    }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

    bool entered() const { return m_entered; }

private:
    bool& m_flag;
    bool m_entered;
};

} // namespace QeltEngine
