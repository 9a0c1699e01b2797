#pragma once
// libvorbis divides by values a damaged setup header declares (a residue's
// partition book of dimension 0 and the like) without checking them, and its
// public interface gives no way to check them first: a mutated file raises
// SIGFPE deep in ov_read_float. An integer division trap stops the faulting
// instruction before it stores anything, so when it happens inside a decoder
// call only that decoder's own state is left half-updated; the call is
// abandoned, its decoder is never used again (only freed) and the game goes
// on. Only SIGFPE is caught, and only on the thread inside a guarded call;
// any other SIGFPE goes to whoever handled it before (the sanitizers, the
// fuzzer, the default action).
#include <csetjmp>
#include <csignal>

namespace QeltEngine {
namespace AudioLibrary {

namespace DecoderFaultGuard {

// Installs the handler once (thread-safe, idempotent).
void install();

// The jump target of the calling thread's guarded call, or null.
sigjmp_buf*& currentJump();

} // namespace DecoderFaultGuard

// Runs call(); false when it raised a division fault (it did not finish).
template <class Call>
bool runFaultGuarded(Call&& call) {
    DecoderFaultGuard::install();
    sigjmp_buf jump;
    sigjmp_buf*& current = DecoderFaultGuard::currentJump();
    sigjmp_buf* const outer = current;
    if (sigsetjmp(jump, 1) != 0) {
        DecoderFaultGuard::currentJump() = outer;
        return false;
    }
    current = &jump;
    call();
    current = outer;
    return true;
}

} // namespace AudioLibrary
} // namespace QeltEngine
