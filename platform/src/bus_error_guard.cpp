#include "platform/bus_error_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// What the handler needs to end this thread's copy: where to jump back to, and the ranges it
// may end a fault in. Lives on the copying thread's stack for the length of the copy.
struct Guard {
    sigjmp_buf jump;
    const char* toBegin;
    const char* toEnd;
    const char* fromBegin;
    const char* fromEnd;
};

// A fault is delivered to the thread that made it, so each thread's own guard is the one to
// look at. Initial-exec TLS is a plain load in the handler: no lazy allocation there.
thread_local Guard* volatile t_guard __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction g_previous {};
std::once_flag g_installed;

bool Inside(const Guard& guard, const void* address) {
    const char* at = static_cast<const char*>(address);
    return (at >= guard.toBegin && at < guard.toEnd) ||
           (at >= guard.fromBegin && at < guard.fromEnd);
}

// Only async-signal-safe calls here: sigaction, raise, siglongjmp.
void OnBusError(int signal, siginfo_t* info, void* context) {
    Guard* guard = t_guard;
    if (guard && Inside(*guard, info->si_addr)) {
        t_guard = nullptr;
        siglongjmp(guard->jump, 1);
    }
    // Not a guarded copy's: as if this handler were not there.
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    const bool sent = info->si_code <= 0;  // kill, sigqueue, tgkill: no faulting instruction
    if (g_previous.sa_handler == SIG_IGN && sent) return;
    // The default action: a fault happens again on return and ends the process; a sent signal
    // is raised again, delivered once this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    if (sent) ::raise(signal);
}

void Install() {
    ::sigaction(SIGBUS, nullptr, &g_previous);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

bool CopyGuardingBusErrors(void* to, const void* from, std::size_t size) {
    std::call_once(g_installed, Install);
    Guard guard;
    guard.toBegin = static_cast<const char*>(to);
    guard.toEnd = guard.toBegin + size;
    guard.fromBegin = static_cast<const char*>(from);
    guard.fromEnd = guard.fromBegin + size;
    // The saved signal mask comes back with the jump: SIGBUS is blocked while its handler runs.
    if (sigsetjmp(guard.jump, 1) != 0) return false;
    t_guard = &guard;
    // Keeps the compiler from moving the copy out from between the guard's two stores.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard = nullptr;
    return true;
}

}  // namespace platform
