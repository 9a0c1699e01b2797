#pragma once

namespace QeltEngine {

// Sets a flag for as long as it lives and clears it after, also when an error
// (a script handler's) unwinds through it: the guard of a notification that
// must not be fired again from its own handlers.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

} // namespace QeltEngine
