#include "platform/close_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/debug_log.h"

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kRetryMs = 50;
constexpr unsigned char kStopByte = 0;  // no signal has the number 0

// The handler's whole state: async-signal-safe to read and write.
std::atomic<int> g_writeEnd{-1};
std::atomic<int> g_received{0};

void OnCloseSignal(int signal) {
    const int savedErrno = errno;
    if (g_received.fetch_add(1) > 0) {
        // The close asked for by the first one is taking too long: this one ends it now.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

struct ScopedCloseSignals::State {
    std::function<bool(int)> requestClose;
    int pipe[2] = {-1, -1};
    struct sigaction previous[std::size(kSignals)] = {};
    bool installed = false;
    std::thread watcher;

    void Watch() {
        int pending = 0;  // a signal whose request was not taken yet
        for (;;) {
            pollfd readable{pipe[0], POLLIN, 0};
            const int ready = ::poll(&readable, 1, pending ? kRetryMs : -1);
            if (ready < 0 && errno != EINTR) return;
            if (ready > 0) {
                unsigned char byte = kStopByte;
                const ssize_t n = ::read(pipe[0], &byte, 1);
                if (n == 1 && byte == kStopByte) return;
                if (n == 1 && !pending) {
                    pending = byte;
                    debug_log::Printf("-> signal %d: the program closes <-\n", pending);
                }
            }
            if (pending && requestClose(pending)) pending = 0;
        }
    }
};

ScopedCloseSignals::ScopedCloseSignals(std::function<bool(int)> requestClose)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.requestClose = std::move(requestClose);
    if (::pipe2(s.pipe, O_CLOEXEC) != 0) {
        debug_log::Printf("-> signals: no pipe (%d), they end the program as before <-\n", errno);
        return;
    }
    g_received = 0;
    g_writeEnd = s.pipe[1];
    s.watcher = std::thread([&s] { s.Watch(); });
    struct sigaction action {};
    action.sa_handler = &OnCloseSignal;
    sigemptyset(&action.sa_mask);
    // A system call the signal breaks into goes on: the program's other threads never see it.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &action, &s.previous[i]);
        // A signal ignored at start (nohup, a background job's Ctrl-C) stays ignored.
        if (s.previous[i].sa_handler == SIG_IGN) ::sigaction(kSignals[i], &s.previous[i], nullptr);
    }
    s.installed = true;
}

ScopedCloseSignals::~ScopedCloseSignals() {
    State& s = *m_state;
    // First, so that a handler still running on another thread finds no pipe to write to.
    g_writeEnd = -1;
    if (s.installed)
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &s.previous[i], nullptr);
    if (s.watcher.joinable()) {
        const unsigned char stop = kStopByte;
        [[maybe_unused]] const ssize_t written = ::write(s.pipe[1], &stop, 1);
        s.watcher.join();
    }
    for (const int fd : s.pipe)
        if (fd >= 0) ::close(fd);
}

bool ScopedCloseSignals::Installed() const {
    return m_state->installed;
}

}  // namespace platform
