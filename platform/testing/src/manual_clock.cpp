/*
 * A hand-driven time source for tests. The test sets or advances its monotonic and wall times.
 * Sleeps return almost at once and are recorded, and they may move both times forward and call a
 * hook. Every field sits behind m_mutex, so one thread may sleep while the test reads or moves the
 * clock, and consumer changes are kept in arrival order.
 */
#include "platform/testing/manual_clock.h"

#include <algorithm>
#include <thread>

namespace platform::testing {

using platform::clock::WallTime;

ManualClock::ManualClock() : ManualClock(Options{}) {}

// The monotonic time starts at one hour rather than zero, so a fresh clock's millisecond tick
// reads 3,600,000, not 0; the wall time starts at the real current time.
ManualClock::ManualClock(Options options)
    : m_monotonic(std::chrono::hours(1)),
      m_wall(std::chrono::system_clock::now()),
      m_options(options) {}

std::chrono::nanoseconds ManualClock::Monotonic() {
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

bool ManualClock::HasCounter() {
    std::lock_guard lock(m_mutex);
    return m_hasCounter;
}

WallTime ManualClock::Wall() {
    std::lock_guard lock(m_mutex);
    return m_wall;
}

void ManualClock::Sleep(std::chrono::milliseconds duration) {
    SleepHook hook;
    std::size_t count = 0;
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(duration);
        count = m_sleeps.size();
        if (m_options.sleepsAdvance) {
            m_monotonic += duration;
            m_wall += duration;
        }
        // The hook is copied here and called after the lock is released, so a hook that reads this
        // clock (the clock tests' hooks call TickCount) does not lock m_mutex again; count
        // includes this sleep.
        hook = m_hook;
    }
    if (hook) hook(duration, count);
    // The real pause is at most 1 ms (none for a zero sleep), so other threads get to run without
    // the sleep's full length passing.
    if (m_options.pause == Pause::Yield)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::min(duration, std::chrono::milliseconds(1)));
}

bool ManualClock::TimesWaits() {
    std::lock_guard lock(m_mutex);
    return m_timesWaits;
}

void ManualClock::ConsumerChanged(const platform::clock::Consumer& /*consumer*/, std::uint32_t tag,
                                  int change, int waiting) {
    std::lock_guard lock(m_mutex);
    m_changes.push_back({tag, static_cast<platform::clock::Consumer::Change>(change), waiting});
}

void ManualClock::Advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(m_mutex);
    m_monotonic += duration;
    m_wall += std::chrono::duration_cast<WallTime::duration>(duration);
}

void ManualClock::SetMonotonic(std::chrono::nanoseconds value) {
    std::lock_guard lock(m_mutex);
    m_monotonic = value;
}

void ManualClock::SetWall(WallTime value) {
    std::lock_guard lock(m_mutex);
    m_wall = value;
}

void ManualClock::SetHasCounter(bool hasCounter) {
    std::lock_guard lock(m_mutex);
    m_hasCounter = hasCounter;
}

void ManualClock::SetTimesWaits(bool on) {
    std::lock_guard lock(m_mutex);
    m_timesWaits = on;
}

void ManualClock::OnSleep(SleepHook hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

std::vector<std::chrono::milliseconds> ManualClock::Sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

std::size_t ManualClock::SleepCount() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps.size();
}

void ManualClock::ForgetSleeps() {
    std::lock_guard lock(m_mutex);
    m_sleeps.clear();
}

std::vector<ConsumerChange> ManualClock::ConsumerChanges() const {
    std::lock_guard lock(m_mutex);
    return m_changes;
}

}  // namespace platform::testing
