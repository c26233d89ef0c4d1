/*
 * Tests the process clock. The system source counts nanoseconds; the 32-bit millisecond tick wraps
 * while the 64-bit counter does not. A ManualClock put in with ScopedTimeSource takes over reads
 * and sleeps, nesting and restoring in stack order. Local time is checked under chosen POSIX TZ
 * strings. The last tests show which source hears consumer changes, times waits and counts
 * wall-clock sleeps when both a default source and an override are set.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_env.h"

namespace clk = platform::clock;
using platform::testing::ManualClock;
using namespace std::chrono_literals;

namespace {

// Local time follows TZ; the tests choose theirs and restore the process's afterwards.
class ScopedTimeZone {
  public:
    // tzset runs after TZ has been changed, so local-time conversion sees the new zone.
    explicit ScopedTimeZone(const char* tz) : m_env("TZ", tz) { ::tzset(); }
    ~ScopedTimeZone() { ::tzset(); }

  private:
    platform::testing::ScopedEnv m_env;
};

// The time is built from sys_days, a UTC date, so the result does not depend on the process's TZ.
clk::WallTime UtcTime(int year, unsigned month, unsigned day, int hour, int minute, int second,
                      int ms) {
    using namespace std::chrono;
    sys_days date =
        year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    return time_point_cast<clk::WallTime::duration>(date + hours(hour) + minutes(minute) +
                                                    seconds(second) + milliseconds(ms));
}

}  // namespace

TEST(Clock, SystemTickAndCounterAdvanceAndTheCounterHasItsFrequency) {
    // A frequency of 1e9 means the system counter counts nanoseconds.
    EXPECT_EQ(clk::CounterFrequency(), 1'000'000'000u);
    std::uint64_t c0 = clk::Counter();
    std::uint32_t t0 = clk::TickCount();
    clk::Sleep(5);
    EXPECT_GT(clk::Counter(), c0);
    // The difference is taken modulo 2^32, so it stays right even if the tick wraps during the
    // sleep.
    EXPECT_GE(static_cast<std::uint32_t>(clk::TickCount() - t0), 1u);
}

TEST(Clock, TickCountWrapsAt32BitsAndDifferencesStayRight) {
    ManualClock fake;
    clk::ScopedTimeSource use(fake);
    // 0xFFFFFFFF - 4 ms is 4294967291 (0xFFFFFFFB); ten more ms make 4294967301, which wraps to 5,
    // and 5 - 0xFFFFFFFB modulo 2^32 is still 10.
    fake.SetMonotonic(std::chrono::milliseconds(0xFFFFFFFFull - 4));
    std::uint32_t before = clk::TickCount();
    EXPECT_EQ(before, 0xFFFFFFFBu);
    fake.Advance(10ms);
    EXPECT_EQ(clk::TickCount(), 5u);
    EXPECT_EQ(static_cast<std::uint32_t>(clk::TickCount() - before), 10u);
    // The counter does not wrap: it keeps all 64 bits.
    EXPECT_EQ(clk::Counter() / (clk::CounterFrequency() / 1000), 0xFFFFFFFFull + 6);
}

TEST(Clock, InjectedSleepReturnsAtOnceAndAdvancesTheClock) {
    ManualClock fake;
    clk::ScopedTimeSource use(fake);
    std::uint32_t t0 = clk::TickCount();
    auto wall0 = clk::WallNow();
    std::atomic<bool> done{false};
    std::thread sleeper([&] {
        // A default ManualClock moves on each sleep, so ten 3000 ms sleeps add 30000 ms while each
        // call costs at most 1 ms of real time.
        for (int i = 0; i < 10; ++i) clk::Sleep(3000);  // half a minute of waits
        done = true;
    });
    sleeper.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(static_cast<std::uint32_t>(clk::TickCount() - t0), 30000u);
    EXPECT_EQ(clk::WallNow() - wall0, 30s);
    EXPECT_EQ(fake.Sleeps().size(), 10u);
    EXPECT_EQ(fake.Sleeps().front(), 3000ms);
}

TEST(Clock, AManualClockWhoseSleepsStandMovesOnlyWhenTheTestMovesItAndHearsEachSleep) {
    struct Case {
        bool sleepsAdvance;
        std::uint32_t slept;  // ms on the clock after the two sleeps
    };
    // With sleeps advancing, 3000 + 20 = 3020 ms pass; with them standing, none do.
    for (auto c : {Case{true, 3020}, Case{false, 0}}) {
        SCOPED_TRACE(c.sleepsAdvance);
        ManualClock clock({.sleepsAdvance = c.sleepsAdvance});
        clk::ScopedTimeSource use(clock);
        const std::uint32_t t0 = clk::TickCount();
        // The hook runs once the sleep has moved the clock, with the count so far.
        std::vector<std::pair<std::uint32_t, std::size_t>> heard;
        clock.OnSleep([&](std::chrono::milliseconds, std::size_t count) {
            heard.emplace_back(clk::TickCount() - t0, count);
        });
        clk::Sleep(3000);
        clk::Sleep(20);
        EXPECT_EQ(static_cast<std::uint32_t>(clk::TickCount() - t0), c.slept);
        EXPECT_EQ(heard, (std::vector<std::pair<std::uint32_t, std::size_t>>{
                             {c.sleepsAdvance ? 3000u : 0u, 1}, {c.slept, 2}}));
        EXPECT_EQ(clock.Sleeps(), (std::vector<std::chrono::milliseconds>{3000ms, 20ms}));
        clock.Advance(5ms);
        EXPECT_EQ(static_cast<std::uint32_t>(clk::TickCount() - t0), c.slept + 5);
        clock.ForgetSleeps();
        EXPECT_EQ(clock.SleepCount(), 0u);
    }
}

TEST(Clock, AFakeWithoutCounterReportsFrequencyZero) {
    ManualClock fake;
    fake.SetHasCounter(false);
    clk::ScopedTimeSource use(fake);
    EXPECT_EQ(clk::CounterFrequency(), 0u);
    EXPECT_EQ(clk::Counter(), 0u);
    // A ManualClock's monotonic time starts at one hour, so its tick reads 3600000.
    EXPECT_NE(clk::TickCount(), 0u);  // the millisecond time is still there
}

TEST(Clock, OverridesNestAndRestore) {
    ManualClock outer, inner;
    outer.SetMonotonic(1000ms);
    inner.SetMonotonic(2000ms);
    {
        clk::ScopedTimeSource useOuter(outer);
        {
            clk::ScopedTimeSource useInner(inner);
            EXPECT_EQ(clk::TickCount(), 2000u);
        }
        EXPECT_EQ(clk::TickCount(), 1000u);
    }
    EXPECT_EQ(clk::CounterFrequency(), 1'000'000'000u);  // the system again
}

TEST(Clock, LocalTimeCarriesMillisecondsAndFollowsTheTimeZone) {
    ManualClock fake;
    clk::ScopedTimeSource use(fake);
    fake.SetWall(UtcTime(2026, 3, 7, 12, 34, 56, 789));
    struct Case {
        const char* tz;
        int day, hour, dayOfWeek;
    };
    // The wall time is 12:34:56.789 UTC on Saturday the 7th, day 6. POSIX TZ offsets count west,
    // so "KST-9" is nine hours ahead (21:00) and "EST5" five hours behind (07:00); "XYZ-14" is
    // fourteen hours ahead, which gives 02:00 on Sunday the 8th, day 0.
    for (auto c : {Case{"UTC0", 7, 12, 6}, Case{"KST-9", 7, 21, 6}, Case{"EST5", 7, 7, 6},
                   Case{"XYZ-14", 8, 2, 0}}) {
        SCOPED_TRACE(c.tz);
        ScopedTimeZone zone(c.tz);
        clk::LocalTime t = clk::LocalNow();
        EXPECT_EQ(t.year, 2026);
        EXPECT_EQ(t.month, 3);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, 34);
        EXPECT_EQ(t.second, 56);
        EXPECT_EQ(t.milliseconds, 789);
        EXPECT_EQ(t.dayOfWeek, c.dayOfWeek);
    }
}

TEST(Clock, ADayEarlierOnTheFirstOfJanuaryIsTheLastDayOfTheOldYear) {
    ScopedTimeZone zone("UTC0");
    // 2027-01-01 00:00:03 minus one day is 2026-12-31 00:00:03.
    clk::LocalTime t = clk::ToLocalTime(UtcTime(2027, 1, 1, 0, 0, 3, 0) - 86400s);
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.second, 3);
    // Before 1970 the milliseconds still count up within their second.
    clk::LocalTime early = clk::ToLocalTime(UtcTime(1969, 12, 31, 23, 59, 59, 250));
    EXPECT_EQ(early.year, 1969);
    EXPECT_EQ(early.second, 59);
    EXPECT_EQ(early.milliseconds, 250);
}

TEST(Clock, ConsumersTellTheDefaultSourceWhateverATestPutsOverIt) {
    ManualClock base;
    platform::testing::ScopedDefaultSource asDefault(base);
    EXPECT_EQ(clk::MonotonicNow(), std::chrono::hours(1));
    using Change = clk::Consumer::Change;
    {
        ManualClock fake;
        fake.SetMonotonic(std::chrono::hours(2));
        clk::ScopedTimeSource over(fake);
        EXPECT_EQ(clk::MonotonicNow(), std::chrono::hours(2));  // reads the override
        // The changes go to base, the default source, not to the override that answers time reads.
        // They are recorded in call order. The second Clear reports nothing, and the destructor
        // reports Cleared because one item is still added.
        clk::Consumer consumer(0x136C);
        consumer.Added(1);
        consumer.Took(0);
        consumer.Waits();
        consumer.Clear();
        consumer.Clear();  // clear already: nothing to tell
        consumer.Added(1);
    }  // destroyed with work left: it clears itself
    EXPECT_EQ(base.ConsumerChanges(),
              (std::vector<platform::testing::ConsumerChange>{{0x136C, Change::Added, 1},
                                                              {0x136C, Change::Took, 0},
                                                              {0x136C, Change::Waits, 0},
                                                              {0x136C, Change::Cleared, 0},
                                                              {0x136C, Change::Added, 1},
                                                              {0x136C, Change::Cleared, 0}}));
}

TEST(Clock, AWaitRunsOutOnTheSourcesTimeOnlyWhereTheSourceTimesWaits) {
    ManualClock base;
    platform::testing::ScopedDefaultSource asDefault(base);
    std::mutex mutex;
    std::condition_variable changed;
    // The test holds the lock for the first wait, then releases it so the waiter thread can take
    // the mutex.
    std::unique_lock lock(mutex);
    // Not timed by the source: the wall clock's 10 ms end it, though the source stands.
    EXPECT_FALSE(clk::WaitFor(changed, lock, 10ms, [] { return false; }));

    // From here the 10 ms are counted on base's time, so only Advance(10ms) ends the waiter's
    // wait.
    base.SetTimesWaits(true);
    std::atomic<bool> ended{false};
    lock.unlock();
    std::thread waiter([&] {
        std::unique_lock inner(mutex);
        EXPECT_FALSE(clk::WaitFor(changed, inner, 10ms, [] { return false; }));
        ended = true;
    });
    // The source stands: the wait cannot end however long the wall clock runs.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ended);
    base.Advance(10ms);
    waiter.join();
    EXPECT_TRUE(ended);
    // A wait whose condition holds ends at once.
    lock.lock();
    EXPECT_TRUE(clk::WaitFor(changed, lock, 10ms, [] { return true; }));
}

TEST(Clock, AWallClockSleepPassesTheDefaultSourceByButATestsSourceCountsIt) {
    // The default source stands for a paced bus, whose time stands still while a camera's
    // frame is worked on.
    ManualClock bus;
    platform::testing::ScopedDefaultSource asDefault(bus);
    // Sleep goes to the default source, but SleepOnWallClock skips it, so the bus count stays 1.
    // Under a test's ScopedTimeSource the wall-clock sleep is recorded by that clock instead.
    clk::Sleep(1);
    EXPECT_EQ(bus.SleepCount(), 1u);
    clk::SleepOnWallClock(1);
    EXPECT_EQ(bus.SleepCount(), 1u) << "the wall-clock sleep went to the bus";

    ManualClock test;
    {
        clk::ScopedTimeSource time(test);
        clk::SleepOnWallClock(100);
    }
    EXPECT_EQ(test.Sleeps(), (std::vector<std::chrono::milliseconds>{100ms}));
    EXPECT_EQ(bus.SleepCount(), 1u);
}
