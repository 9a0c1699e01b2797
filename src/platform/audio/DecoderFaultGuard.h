#pragma once
// libvorbis divides by values a damaged setup header declares (a residue's
// partition book of dimension 0 and the like) without checking them, and its
// public interface gives no way to check them first: a mutated file raises
// SIGFPE deep in ov_read_float. An integer division trap stops the faulting
// instruction before it stores anything, so when it happens inside a decoder
// call only that decoder's own state is left half-updated; the call is
// abandoned, its decoder is never used again (only freed) and the game goes
// on. Only a real arithmetic trap is caught, and only on the thread inside a
// guarded call; any other SIGFPE (one sent by kill or raise, which can arrive
// inside malloc or with a lock held, or a trap outside a guarded call) goes
// to whatever handled it before (the sanitizers, the fuzzer, the default
// action), as that disposition would have taken it.
#include <csetjmp>
#include <csignal>

namespace QeltEngine {
namespace AudioLibrary {

namespace DecoderFaultGuard {

// Installs the handler once (thread-safe, idempotent).
void install();

// The jump target of the calling thread's guarded call, or null.
sigjmp_buf*& currentJump();

// Points the thread's jump target at one guarded call while it runs, and
// back at the enclosing one (or none) however the call is left: by
// returning, by a fault's jump, or by an exception from a file callback. A
// target left behind would send the next fault into a dead frame.
class Scope {
public:
    explicit Scope(sigjmp_buf* jump) : m_current(currentJump()), m_outer(m_current) { m_current = jump; }
    ~Scope() { m_current = m_outer; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    sigjmp_buf*& m_current;
    sigjmp_buf* const m_outer;
};

} // namespace DecoderFaultGuard

// Runs call(); false when it raised a division fault (it did not finish).
template <class Call>
bool runFaultGuarded(Call&& call) {
    DecoderFaultGuard::install();
    sigjmp_buf jump;
    DecoderFaultGuard::Scope scope(&jump);
    // The signal mask is not saved here: that is a system call on every
    // decoder call of the mixer. The handler puts the interrupted code's
    // mask back (SIGFPE unblocked) before it jumps.
    if (sigsetjmp(jump, 0) != 0) return false;
    call();
    return true;
}

} // namespace AudioLibrary
} // namespace QeltEngine
