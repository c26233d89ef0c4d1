#pragma once
// The clock of tests: its time stands still until the test moves it, so code that waits or
// sleeps for seconds runs at once and dates can be chosen. Install it over the process's clock
// with a platform::clock::ScopedTimeSource, or as the default source (ScopedDefaultSource) to
// hear what the consumers of the clock report.
//
// A sleep returns at once: by default it moves the clock on by the duration asked for and
// pauses for real at most 1 ms, so that a thread sleeping in a loop does not spin. Every sleep
// is recorded, and a hook hears of each on the sleeping thread, which holds no lock of the
// clock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace platform::testing {

// What a consumer of the process's clock reported to its default source.
struct ConsumerChange {
    std::uint32_t tag;
    platform::clock::Consumer::Change change;
    int waiting;
    bool operator==(const ConsumerChange&) const = default;
};

class ManualClock final : public platform::clock::TimeSource {
  public:
    // How a sleep gives the processor up: for a moment (at most 1 ms, no longer than asked), or
    // only by a yield, for a test that acts at each of many sleeps.
    enum class Pause { Moment, Yield };
    struct Options {
        // False: a sleep moves nothing, so that waits which run out on the clock never do until
        // the test moves it.
        bool sleepsAdvance = true;
        Pause pause = Pause::Moment;
    };
    // Called with each sleep and the number of sleeps so far.
    using SleepHook = std::function<void(std::chrono::milliseconds, std::size_t)>;

    // Monotonic time starts at one hour (never 0: callers take a tick of 0 for "not yet"), the
    // wall clock at the system's now.
    ManualClock();
    explicit ManualClock(Options options);

    std::chrono::nanoseconds Monotonic() override;
    bool HasCounter() override;
    platform::clock::WallTime Wall() override;
    void Sleep(std::chrono::milliseconds duration) override;
    bool TimesWaits() override;
    void ConsumerChanged(const platform::clock::Consumer& consumer, std::uint32_t tag, int change,
                         int waiting) override;

    // Moves the monotonic time and the wall clock on together.
    void Advance(std::chrono::nanoseconds duration);
    void SetMonotonic(std::chrono::nanoseconds value);
    void SetWall(platform::clock::WallTime value);
    void SetHasCounter(bool hasCounter);
    // Whether waits with a time limit are measured on this clock (see TimeSource::TimesWaits):
    // off by default, so that a held clock never stretches a wait into a hang.
    void SetTimesWaits(bool on);
    // Called after the sleep moved the clock; null removes it.
    void OnSleep(SleepHook hook);

    // The sleeps asked for so far, in order, and how many.
    std::vector<std::chrono::milliseconds> Sleeps() const;
    std::size_t SleepCount() const;
    void ForgetSleeps();
    // What the consumers reported while this clock was the default source, in order.
    std::vector<ConsumerChange> ConsumerChanges() const;

  private:
    mutable std::mutex m_mutex;
    std::chrono::nanoseconds m_monotonic;
    platform::clock::WallTime m_wall;
    bool m_hasCounter = true;
    bool m_timesWaits = false;
    const Options m_options;
    SleepHook m_hook;
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::vector<ConsumerChange> m_changes;
};

// Makes `source` the process's default time source for its lifetime (see SetDefaultSource),
// and puts the one before back after.
class ScopedDefaultSource {
  public:
    explicit ScopedDefaultSource(platform::clock::TimeSource& source)
        : m_before(platform::clock::SetDefaultSource(&source)) {}
    ~ScopedDefaultSource() { platform::clock::SetDefaultSource(m_before); }
    ScopedDefaultSource(const ScopedDefaultSource&) = delete;
    ScopedDefaultSource& operator=(const ScopedDefaultSource&) = delete;

  private:
    platform::clock::TimeSource* m_before;
};

}  // namespace platform::testing
