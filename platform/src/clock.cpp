/*
 * Each clock function picks its time source at the moment of the call: the override installed by a
 * live ScopedTimeSource, else the default given to SetDefaultSource, else the system clocks. Tick
 * counts, counters, wall and local time and sleeps all read from that chosen source. Consumer
 * reports and their clearing go only to the default source, never to the override.
 * SleepOnWallClock is the one path that skips the default and falls back straight to the system.
 */
#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <thread>

namespace platform::clock {

namespace {

class SystemTime final : public TimeSource {
  public:
    std::chrono::nanoseconds Monotonic() override {
        return std::chrono::steady_clock::now().time_since_epoch();  // CLOCK_MONOTONIC
    }
    WallTime Wall() override { return std::chrono::system_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override {
        if (duration.count() == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(duration);
    }
};

// No override: the default, which is the system unless a paced bus took its place. Usable
// before main, whatever the order of static initialisation.
std::atomic<TimeSource*> g_source{nullptr};
std::atomic<TimeSource*> g_default{nullptr};

TimeSource& SystemSource() {
    static SystemTime* system = new SystemTime;  // never destroyed: threads may outlive statics
    return *system;
}

TimeSource& DefaultSource() {
    if (TimeSource* source = g_default.load(std::memory_order_acquire)) return *source;
    return SystemSource();
}

TimeSource& Source() {
    if (TimeSource* source = g_source.load(std::memory_order_acquire)) return *source;
    return DefaultSource();
}

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

std::uint32_t TickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Source().Monotonic());
    // Milliseconds are cut to 32 bits, so the count wraps about every 49.7 days: 2^32 + 5 ms reads
    // as 5.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

std::uint64_t Counter() {
    TimeSource& source = Source();
    // Nanoseconds pair with CounterFrequency's 1e9, so Counter() / CounterFrequency() gives
    // seconds; a source without a counter makes both 0.
    return source.HasCounter() ? static_cast<std::uint64_t>(source.Monotonic().count()) : 0;
}

std::uint64_t CounterFrequency() {
    return Source().HasCounter() ? kNanosecondsPerSecond : 0;
}

WallTime WallNow() {
    return Source().Wall();
}

LocalTime LocalNow() {
    return ToLocalTime(WallNow());
}

LocalTime ToLocalTime(WallTime time) {
    auto sinceEpoch = time.time_since_epoch();
    // floor, not truncation, keeps the milliseconds within 0..999 before the epoch: -1.5 s gives
    // seconds -2 and 500 ms.
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
    time_t whole = static_cast<time_t>(seconds.count());
    struct tm local {};
    ::localtime_r(&whole, &local);
    // tm_year counts from 1900 and tm_mon from 0; the values follow LocalTime's member order, so
    // reordering either side silently swaps fields.
    return LocalTime{
        local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday,
        local.tm_hour,        local.tm_min,     local.tm_sec,  static_cast<int>(ms.count())};
}

void Sleep(std::uint32_t milliseconds) {
    Source().Sleep(std::chrono::milliseconds(milliseconds));
}

void SleepOnWallClock(std::uint32_t milliseconds) {
    // Only a scoped override is honoured here; the default source is passed over, so the sleep
    // lasts real time even when a paced source is the default.
    TimeSource* test = g_source.load(std::memory_order_acquire);
    (test ? *test : SystemSource()).Sleep(std::chrono::milliseconds(milliseconds));
}

TimeSource* SetDefaultSource(TimeSource* source) {
    // The previous default comes back so the caller can restore it; a null default means the
    // system clock.
    return g_default.exchange(source, std::memory_order_acq_rel);
}

std::chrono::nanoseconds MonotonicNow() {
    return Source().Monotonic();
}

bool WaitsFollowTheClock() {
    return Source().TimesWaits();
}

Consumer::~Consumer() {
    Clear();
}

void Consumer::Added(int waiting) {
    Report(Change::Added, waiting);
}

void Consumer::Took(int waiting) {
    Report(Change::Took, waiting);
}

void Consumer::Waits() {
    Report(Change::Waits, 0);
}

void Consumer::Clear() {
    // A consumer that was clear already has nothing to tell.
    if (m_clear.exchange(true, std::memory_order_acq_rel)) return;
    DefaultSource().ConsumerChanged(*this, m_tag.load(std::memory_order_relaxed),
                                    static_cast<int>(Change::Cleared), 0);
}

void Consumer::Report(Change change, int waiting) {
    // Any report makes the consumer not clear again, so its next Clear or destruction is told to
    // the source.
    m_clear.store(false, std::memory_order_release);
    DefaultSource().ConsumerChanged(*this, m_tag.load(std::memory_order_relaxed),
                                    static_cast<int>(change), waiting);
}

// Scopes must end in reverse order of creation; otherwise the destructor restores an older source
// over a newer one.
ScopedTimeSource::ScopedTimeSource(TimeSource& source)
    : m_previous(g_source.exchange(&source, std::memory_order_acq_rel)) {}

ScopedTimeSource::~ScopedTimeSource() {
    g_source.store(m_previous, std::memory_order_release);
}

}  // namespace platform::clock
