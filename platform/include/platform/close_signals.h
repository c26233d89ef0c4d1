#pragma once
// The signals that ask a program to end (SIGTERM from a logout, a shutdown or `kill`, SIGINT
// from Ctrl-C in a terminal, SIGHUP when the terminal goes) taken to the program's own close
// path, so that what it saves on the way out is not lost.
//
// What callers may rely on:
// - While a ScopedCloseSignals exists, the first of these signals no longer ends the process:
//   its handler only writes the signal's number into a pipe, and a thread of its own calls
//   `requestClose` with it, outside the handler. When `requestClose` returns false (the
//   window that closes is not there yet), it is asked again every 50 ms until it takes the
//   request or the object goes.
// - Any second one of them ends the process at once, by that signal (exit status 128 + its
//   number), whatever the close path is doing: a close that hangs can still be ended.
// - One at a time per process. The destructor puts the earlier dispositions back, then ends
//   the thread.
#include <functional>
#include <memory>

namespace platform {

class ScopedCloseSignals {
  public:
    // `requestClose` runs on the object's thread, never in a signal handler.
    explicit ScopedCloseSignals(std::function<bool(int signal)> requestClose);
    ~ScopedCloseSignals();
    ScopedCloseSignals(const ScopedCloseSignals&) = delete;
    ScopedCloseSignals& operator=(const ScopedCloseSignals&) = delete;

    // False when the pipe or the handlers could not be set up (the signals then end the
    // process as before).
    bool Installed() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace platform
