#pragma once
// Time as the programs read it: a wrapping millisecond tick, a high-resolution counter, the
// local time with milliseconds, and sleeping.
//
// All of it comes from one process-wide time source. By default that is the system:
// CLOCK_MONOTONIC for the tick and the counter, the wall clock and the TZ rules for local
// time, a real sleep. A simulated camera bus on a paced clock takes the system's place for
// the whole process (SetDefaultSource), so that frame timing reads the bus's time. Tests
// install their own source over it (a ScopedTimeSource with platform_testing's ManualClock,
// say) so that code which sleeps for seconds runs at once and dates can be chosen.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::clock {

// Milliseconds since an arbitrary start (system boot by default), cut to 32 bits: it wraps
// after about 49.7 days, so callers compare ticks by unsigned subtraction. It serves for
// both the tick count and the multimedia time of the Windows code.
std::uint32_t TickCount();

// The high-resolution counter and its ticks per second. A frequency of 0 means the source
// has no counter (the system always has one; a fake can leave it out), and then Counter()
// is 0 too.
std::uint64_t Counter();
std::uint64_t CounterFrequency();

struct LocalTime {
    int year;          // e.g. 2026
    int month;         // 1 .. 12
    int dayOfWeek;     // 0 = Sunday .. 6
    int day;           // 1 .. 31
    int hour;          // 0 .. 23
    int minute;        // 0 .. 59
    int second;        // 0 .. 60 (a leap second)
    int milliseconds;  // 0 .. 999
};

using WallTime = std::chrono::system_clock::time_point;

// The wall clock of the time source.
WallTime WallNow();
// Local time now, and at any wall time (the local date a day ago, for instance).
LocalTime LocalNow();
LocalTime ToLocalTime(WallTime time);

// Sleeps for the given milliseconds (0 yields the processor). Any value is a bounded sleep.
void Sleep(std::uint32_t milliseconds);
// The same on the wall clock, for the waits of threads that pace people rather than cameras
// (the main window's): the process's default source, a paced bus that stands still while a
// camera's frame is worked on, does not hold it. A test's source (ScopedTimeSource) still
// takes it, so that the test can count it.
void SleepOnWallClock(std::uint32_t milliseconds);

class Consumer;

// Where the functions above get their time from. Implementations must be safe to call
// from several threads at once.
class TimeSource {
  public:
    virtual ~TimeSource() = default;
    virtual std::chrono::nanoseconds Monotonic() = 0;
    virtual bool HasCounter() { return true; }
    virtual WallTime Wall() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    // Whether waits with a time limit (WaitFor) measure it on this source. Only a source
    // whose time stands still while the process works on (a paced simulated bus) says so:
    // its waits must not run out while it stands. A test's clock does not unless the test
    // asks, so that a held clock never stretches a wait into a hang.
    virtual bool TimesWaits() { return false; }
    // A consumer's work changed (see Consumer); only the default source hears of it.
    virtual void ConsumerChanged(const Consumer& /*consumer*/, std::uint32_t /*tag*/,
                                 int /*change*/, int /*waiting*/) {}
};

// Makes `source` what the process's clock reads while no ScopedTimeSource is active, in
// place of the system, for the rest of the process (it must live that long). Null puts the
// system back. Returns the default before (null: the system).
TimeSource* SetDefaultSource(TimeSource* source);

// The current source's monotonic time, and whether its waits follow it (TimesWaits).
std::chrono::nanoseconds MonotonicNow();
bool WaitsFollowTheClock();

// Waits on `changed` (with `lock` held) until `ready()` holds or `timeout` has passed on the
// process's clock: on the monotonic clock, unless the source times waits itself. True when
// `ready()` holds.
template <class Ready>
bool WaitFor(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
             std::chrono::milliseconds timeout, Ready ready) {
    if (!WaitsFollowTheClock()) return changed.wait_for(lock, timeout, ready);
    const std::chrono::nanoseconds deadline = MonotonicNow() + timeout;
    while (!ready()) {
        const std::chrono::nanoseconds now = MonotonicNow();
        if (now >= deadline) return false;
        // While the source stands still the wall wait ends first, and the loop waits again.
        changed.wait_for(lock, deadline - now);
    }
    return true;
}

// A thread that takes real-time work from a queue (a camera's frames from its ring): while it
// has work waiting or in hand, a paced source (the simulated bus in paced mode) lets no time
// pass, so the time it reads while it works, and the frames it is shown, do not depend on how
// fast the machine runs it. Only once it waits for more does time go on. A consumer that has
// not come for work since it was cleared (a stream started before its reader) holds nothing.
// Other sources ignore consumers. A consumer reports to the default source, whatever a test
// has put over it; it is cheap, allocates nothing, and clears itself when destroyed. Its owner
// calls it under its own lock, so that the changes arrive in order.
class Consumer {
  public:
    // `tag` names the work in a paced source's report of its waits (the camera library names
    // a camera's frames by its USB product id).
    explicit Consumer(std::uint32_t tag = 0) : m_tag(tag) {}
    ~Consumer();
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;

    void SetTag(std::uint32_t tag) { m_tag = tag; }
    std::uint32_t Tag() const { return m_tag; }

    // More work came: `waiting` is how much waits now.
    void Added(int waiting);
    // The thread took one piece and works on it: `waiting` is what is left.
    void Took(int waiting);
    // The thread waits for work, with nothing left.
    void Waits();
    // Nothing waits, and nobody has come for work since.
    void Clear();

    enum class Change { Added, Took, Waits, Cleared };

  private:
    void Report(Change change, int waiting);

    std::atomic<std::uint32_t> m_tag;
    std::atomic<bool> m_clear{true};
};

// Replaces the process-wide source for its lifetime and puts the previous one back after.
// The source must outlive every call that may still reach it: stop the threads that use it
// before the override ends.
class ScopedTimeSource {
  public:
    explicit ScopedTimeSource(TimeSource& source);
    ~ScopedTimeSource();
    ScopedTimeSource(const ScopedTimeSource&) = delete;
    ScopedTimeSource& operator=(const ScopedTimeSource&) = delete;

  private:
    TimeSource* m_previous;
};

}  // namespace platform::clock
