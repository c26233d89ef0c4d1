#pragma once
// Threads with a name, a priority and a processor affinity, that are always joined.
//
// Start applies the name, the priority and the affinity inside the new thread before the
// body runs, and returns only once they are applied, reporting how each went; the body then
// runs on the processors asked for from its first instruction. A setting that cannot be
// applied is reported and the thread runs on without it: this layer never logs, the caller
// decides what to write.
//
// Priority: kNormal is ordinary scheduling, also when the creating thread runs real-time.
// kTimeCritical asks for real-time scheduling (SCHED_FIFO at a moderate priority,
// below the kernel's interrupt threads). It is given only where the process is permitted
// to (CAP_SYS_NICE or an RLIMIT_RTPRIO allowance), and never while real-time is switched off
// (realtime.h). Otherwise the thread keeps normal scheduling.
//
// Joining: Join(timeoutMs) waits up to the timeout for the body to return. When it has, the
// thread is joined and Join returns true. When it has not, Join returns false and the thread
// stays joinable: the destructor (or a later Join) still waits for it, so a thread is always
// joined before the objects it uses are freed. Nothing here ever calls std::terminate for a
// running thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/processors.h"
#include "platform/timeout.h"

namespace platform {

enum class ThreadPriority { kNormal, kTimeCritical };

enum class PriorityResult {
    kApplied,       // the thread runs at the priority asked for
    kSwitchedOff,   // real-time was asked for but is switched off (SORVANE_NO_REALTIME)
    kNotPermitted,  // the system refused: normal scheduling stays
};

struct ThreadSettings {
    ThreadSettings(std::string threadName, ThreadPriority threadPriority = ThreadPriority::kNormal,
                   std::optional<ProcessorMask> threadAffinity = std::nullopt)
        : name(std::move(threadName)),
          priority(threadPriority),
          affinity(std::move(threadAffinity)) {}

    std::string name;  // shown by the system's tools; cut to 15 bytes
    ThreadPriority priority = ThreadPriority::kNormal;
    // None: the process's affinity (the starting set, or what SetCurrentProcessAffinity last
    // set), not that of the creating thread, which may be pinned to one processor.
    std::optional<ProcessorMask> affinity;
};

struct ThreadStart {
    bool started = false;
    std::error_code error;  // why the thread could not be started
    PriorityResult priority = PriorityResult::kApplied;
    bool affinityApplied = true;  // also true when no affinity was asked for
    std::error_code affinityError;
};

class Thread {
  public:
    Thread() = default;
    // Waits for the thread without limit when it is still joinable.
    ~Thread();
    Thread(Thread&& other) noexcept;
    // Joins this thread first (without limit) when it is joinable.
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body` on a new thread. Fails (started false) when a thread is already held
    // here and still joinable, or when the system cannot create one.
    ThreadStart Start(const ThreadSettings& settings, std::function<void()> body);

    // true: the body has returned and the thread is joined (also when nothing was started).
    // false: the timeout passed first, or Join was called from the thread itself; the
    // thread stays joinable.
    bool Join(std::uint32_t timeoutMs = kInfinite);

    bool Joinable() const { return m_thread.joinable(); }
    // The body has returned (the thread may still need joining).
    bool Ended() const;

  private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// Applies a priority to the calling thread, with the rules above.
PriorityResult SetCurrentThreadPriority(ThreadPriority priority);

// The calling thread runs under real-time scheduling (it would hand it down to threads and
// processes it starts, which is why Start and process::Start undo that for them).
bool CurrentThreadIsRealtime();

// Names the calling thread (cut to 15 bytes).
void SetCurrentThreadName(std::string_view name);

}  // namespace platform
