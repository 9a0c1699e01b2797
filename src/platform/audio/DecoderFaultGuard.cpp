#include "platform/audio/DecoderFaultGuard.h"
#include <mutex>

namespace QeltEngine {
namespace AudioLibrary {
namespace DecoderFaultGuard {

namespace {

struct sigaction g_previous;

thread_local sigjmp_buf* t_jump = nullptr;

void onDivisionFault(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* jump = t_jump) {
        t_jump = nullptr;
        siglongjmp(*jump, 1);
    }
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
    } else {
        // Returning re-runs the faulting instruction under the default action.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(SIGFPE, &fallback, nullptr);
    }
}

} // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onDivisionFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGFPE, &action, &g_previous);
    });
}

sigjmp_buf*& currentJump() { return t_jump; }

} // namespace DecoderFaultGuard
} // namespace AudioLibrary
} // namespace QeltEngine
