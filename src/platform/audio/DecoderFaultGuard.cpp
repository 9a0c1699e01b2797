#include "platform/audio/DecoderFaultGuard.h"
#include <atomic>
#include <mutex>
#include <pthread.h>
#include <ucontext.h>

namespace QeltEngine {
namespace AudioLibrary {
namespace DecoderFaultGuard {

namespace {

struct sigaction g_previous;
// A one-shot (SA_RESETHAND) previous handler has had its signal: from then
// on the previous disposition is the default action, as the kernel would
// have left it.
std::atomic<bool> g_previousSpent{false};

thread_local sigjmp_buf* t_jump = nullptr;

void restoreDefaultAction() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGFPE, &fallback, nullptr);
}

// The signal goes where the kernel would have sent it had the guard never
// been installed.
void deliverToPrevious(int signal, siginfo_t* info, void* context) {
    // A positive code is the kernel's own (FPE_INTDIV and the like): a trap,
    // which comes back when the faulting instruction runs again.
    const bool trap = info && info->si_code > 0;
    const struct sigaction& previous = g_previous;
    void (*handler)(int) = previous.sa_handler;
    if ((previous.sa_flags & SA_RESETHAND) && g_previousSpent.exchange(true)) handler = SIG_DFL;

    if (handler == SIG_IGN && !trap) return;
    if (handler == SIG_DFL || handler == SIG_IGN) {
        // A trap is never ignored: the kernel ends the process on it, as it
        // will once the instruction runs again. A sent signal is sent again;
        // it is blocked while this handler runs and arrives as it returns.
        restoreDefaultAction();
        if (!trap) raise(SIGFPE);
        return;
    }

    // The previous handler runs under the mask it asked for.
    sigset_t during;
    if (context) {
        during = static_cast<ucontext_t*>(context)->uc_sigmask;
    } else {
        pthread_sigmask(SIG_SETMASK, nullptr, &during);
    }
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&previous.sa_mask, s) == 1) sigaddset(&during, s);
    if (previous.sa_flags & SA_NODEFER) {
        sigdelset(&during, signal);
    } else {
        sigaddset(&during, signal);
    }
    sigset_t ours;
    pthread_sigmask(SIG_SETMASK, &during, &ours);
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else {
        handler(signal);
    }
    pthread_sigmask(SIG_SETMASK, &ours, nullptr);
}

void onDivisionFault(int signal, siginfo_t* info, void* context) {
    sigjmp_buf* jump = t_jump;
    if (jump && info && info->si_code > 0) {
        t_jump = nullptr;
        // The guarded call saved no signal mask: the one of the code the
        // trap interrupted comes back here, so SIGFPE is not left blocked
        // (a later trap on this thread would then end the process).
        if (context) {
            pthread_sigmask(SIG_SETMASK, &static_cast<ucontext_t*>(context)->uc_sigmask, nullptr);
        } else {
            sigset_t fpe;
            sigemptyset(&fpe);
            sigaddset(&fpe, SIGFPE);
            pthread_sigmask(SIG_UNBLOCK, &fpe, nullptr);
        }
        siglongjmp(*jump, 1);
    }
    deliverToPrevious(signal, info, context);
}

} // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The previous action is read before the handler goes live: a signal
        // in between would otherwise be passed on to an action not yet known.
        sigaction(SIGFPE, nullptr, &g_previous);
        struct sigaction action {};
        action.sa_sigaction = onDivisionFault;
        // SA_RESTART: a SIGFPE sent to the process (ignored, or handled by a
        // handler that restarts them) must not make blocking system calls
        // fail with EINTR where they did not before the guard.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGFPE, &action, nullptr);
    });
}

sigjmp_buf*& currentJump() { return t_jump; }

} // namespace DecoderFaultGuard
} // namespace AudioLibrary
} // namespace QeltEngine
