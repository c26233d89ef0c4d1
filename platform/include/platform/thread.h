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
// Real-time priorities are numbers of the system's first-in-first-out class, 1 to 99 (higher
// preempts lower, and every one preempts every normally scheduled thread); 0 stands for normal
// scheduling. A thread that serves another (it completes the transfers the other waits for)
// runs one above it: SetRealtimePriority gives a running Thread its class from outside.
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

// The real-time priority kTimeCritical gives: high enough to preempt every normal thread, low
// enough to leave the kernel's interrupt and watchdog threads (50 and above) in front, and to
// leave room above it for the threads that serve a time-critical one.
inline constexpr int kTimeCriticalPriority = 20;
inline constexpr int kHighestRealtimePriority = 99;

enum class PriorityResult {
    kApplied,       // the thread runs at the priority asked for
    kSwitchedOff,   // real-time was asked for but is switched off (SORVANE_NO_REALTIME)
    kNotPermitted,  // the system refused: the scheduling stays as it was
    kNoThread,      // SetRealtimePriority: no thread runs here (never started, or joined)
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

    // Gives the thread real-time scheduling at `priority` (1 to 99), or normal scheduling for
    // 0, from any thread; a priority outside 0 to 99 is held to it. Real-time follows the
    // rules above (switched off, not permitted: the thread keeps the scheduling it had); normal
    // scheduling is always permitted. It may be called while the thread runs, while it ends and
    // while another thread joins it (kNoThread once the join has begun), but not at the same
    // time as Start, a move or the destructor of this object. Nothing is allocated.
    PriorityResult SetRealtimePriority(int priority);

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

// The calling thread's real-time priority (1 to 99), 0 under normal scheduling. Cheap enough
// for every frame: the C library answers from what it keeps of the thread's scheduling, which
// every change made through this layer keeps up to date (no system call once it has been read).
int CurrentThreadRealtimePriority();

// Names the calling thread (cut to 15 bytes).
void SetCurrentThreadName(std::string_view name);

}  // namespace platform
