#pragma once
// Time as the programs read it: a wrapping millisecond tick, a high-resolution counter, the
// local time with milliseconds, and sleeping.
//
// All of it comes from one process-wide time source. By default that is the system:
// CLOCK_MONOTONIC for the tick and the counter, the wall clock and the TZ rules for local
// time, a real sleep. Tests install their own source (a ScopedTimeSource with a FakeClock,
// say) so that code which sleeps for seconds runs at once and dates can be chosen.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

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

// Where the functions above get their time from. Implementations must be safe to call
// from several threads at once.
class TimeSource {
  public:
    virtual ~TimeSource() = default;
    virtual std::chrono::nanoseconds Monotonic() = 0;
    virtual bool HasCounter() { return true; }
    virtual WallTime Wall() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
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

// A source for tests: time stands still until advanced, and Sleep advances it by the
// duration asked for and returns at once (after a real pause of at most 1 ms, so that a
// thread sleeping in a loop does not spin). It records every sleep.
class FakeClock final : public TimeSource {
  public:
    FakeClock();

    std::chrono::nanoseconds Monotonic() override;
    bool HasCounter() override;
    WallTime Wall() override;
    void Sleep(std::chrono::milliseconds duration) override;

    void Advance(std::chrono::nanoseconds duration);
    void SetMonotonic(std::chrono::nanoseconds value);
    void SetWall(WallTime value);
    void SetHasCounter(bool hasCounter);
    // The sleeps asked for so far, in order.
    std::vector<std::chrono::milliseconds> Sleeps() const;

  private:
    mutable std::mutex m_mutex;
    std::chrono::nanoseconds m_monotonic{};
    WallTime m_wall;
    bool m_hasCounter = true;
    std::vector<std::chrono::milliseconds> m_sleeps;
};

}  // namespace platform::clock
