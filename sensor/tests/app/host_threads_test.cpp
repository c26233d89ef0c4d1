#include "app/host_threads.h"
#include <algorithm>

#include <gtest/gtest.h>

#include <fstream>

#include "app/host_tuning.h"
#include "fake_host.h"
#include "platform/debug_log.h"
#include "platform/testing/eventually.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_env.h"

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using platform::clock::ScopedTimeSource;
using platform::debug_log::Capture;
using platform::testing::Eventually;
using platform::testing::ManualClock;
using platform::testing::ScopedWorkingDirectory;
using platform::testing::TempDir;

TEST(HostCleanupDates, YesterdayIsTheCalendarDayBefore) {
    struct Case {
        CalendarDay today, yesterday;
    };
    for (const Case& c : {
             Case{{2026, 3, 7}, {2026, 3, 6}}, Case{{2026, 3, 1}, {2026, 2, 28}},
             Case{{2024, 3, 1}, {2024, 2, 29}}, Case{{2000, 3, 1}, {2000, 2, 29}},
             Case{{2100, 3, 1}, {2100, 2, 28}}, Case{{2026, 1, 1}, {2025, 12, 31}},
             Case{{2026, 3, 30}, {2026, 3, 29}},    // the day after a 23-hour day
             Case{{2026, 10, 26}, {2026, 10, 25}},  // the day after a 25-hour day
         }) {
        SCOPED_TRACE(DateText(c.today));
        EXPECT_EQ(PreviousDay(c.today), c.yesterday);
    }
    EXPECT_EQ(DateText({2026, 3, 7}), "2026-3-7");
    EXPECT_EQ(DateText({2026, 12, 31}), "2026-12-31");
}

namespace {

void Touch(const stdfs::path& file) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// Local noon of the day: the same local date in every time zone from UTC-11 to UTC+11.
platform::clock::WallTime NoonUtc(std::chrono::year_month_day day) {
    return std::chrono::system_clock::time_point(std::chrono::sys_days(day) + 12h);
}

class DataCleanupTest : public testing::Test {
  protected:
    void SetClock(std::chrono::year_month_day day) {
        m_clock.SetWall(NoonUtc(day));
        platform::clock::LocalTime local = platform::clock::LocalNow();
        ASSERT_EQ(local.day, static_cast<int>(static_cast<unsigned>(day.day())))
            << "the test's time zone is too far from UTC";
    }

    TempDir m_dir;
    ScopedWorkingDirectory m_cwd{m_dir.Path()};
    ManualClock m_clock;
    ScopedTimeSource m_time{m_clock};
};

}  // namespace

TEST_F(DataCleanupTest, KeepsTodayAndYesterdayAndRemovesTheRest) {
    using std::chrono::March;
    SetClock(2026y / March / 7);
    Touch("data/2026-3-7-9-30-12(Driver)/log.txt");
    Touch("data/2026-3-6-23-59-59(Iron)/shot.ini");
    Touch("data/2026-3-5-10-0-0(Driver)/log.txt");
    Touch("data/2025-3-7-10-0-0(Driver)/log.txt");  // the same day a year ago
    Touch("data/club_path/image_0.bmp");
    Touch("data/stray.txt");
    Touch("outside/precious.txt");
    stdfs::create_directory_symlink(m_dir / "outside", "data/2026-3-7-link");

    EXPECT_EQ(DataCleanupThread(), 0);
    std::set<std::string> left;
    for (const auto& entry : stdfs::directory_iterator("data"))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"2026-3-7-9-30-12(Driver)", "2026-3-6-23-59-59(Iron)"}));
    EXPECT_TRUE(stdfs::exists("data/2026-3-7-9-30-12(Driver)/log.txt"));
    EXPECT_TRUE(stdfs::exists("outside/precious.txt"));
}

TEST_F(DataCleanupTest, OnNewYearsDayKeepsTheLastDayOfTheOldYear) {
    using std::chrono::January;
    SetClock(2026y / January / 1);
    Touch("data/2026-1-1-0-0-5(Driver)/log.txt");
    Touch("data/2025-12-31-23-0-0(Iron)/log.txt");
    Touch("data/2025-12-30-23-0-0(Iron)/log.txt");
    Touch("data/2025-1-1-8-0-0(Iron)/log.txt");
    EXPECT_EQ(DataCleanupThread(), 0);
    EXPECT_TRUE(stdfs::exists("data/2026-1-1-0-0-5(Driver)"));
    EXPECT_TRUE(stdfs::exists("data/2025-12-31-23-0-0(Iron)"));
    EXPECT_FALSE(stdfs::exists("data/2025-12-30-23-0-0(Iron)"));
    EXPECT_FALSE(stdfs::exists("data/2025-1-1-8-0-0(Iron)"));
}

TEST_F(DataCleanupTest, TheThreadsRunTheCleanupOnceAndStopBeforeTheNextEntry) {
    using std::chrono::March;
    SetClock(2026y / March / 7);
    Touch("data/2026-3-1-10-0-0(Driver)/log.txt");
    std::atomic<bool> stop{true};
    DataCleanupThread(&stop);
    EXPECT_TRUE(stdfs::exists("data/2026-3-1-10-0-0(Driver)"));

    // The pass runs on its own thread: a stop that came before its first entry would end it
    // there, so the stop waits for the pass to have removed the folder.
    FakeHost host(platform::GetProcessorCount());
    CHostThreads threads(host, 1h);
    threads.Start();
    EXPECT_TRUE(Eventually([] { return !stdfs::exists("data/2026-3-1-10-0-0(Driver)"); }));
    threads.Stop();
}

TEST(HostThreads, TheClientIsPinnedEveryPeriodFromProcessorNMinus3) {
    // The golf client is pinned from four processors on; the host stands in for such a
    // machine even where this one has fewer (CI has two).
    const unsigned real = platform::GetProcessorCount();
    const unsigned n = std::max(real, 4u);
    FakeHost host(n);
    host.SetProcesses(std::vector<platform::host::ProcessEntry>{{20, "GolfClient", "GolfClient"},
                                                                {30, "Other", "Other"}});
    g_golfClientExeName.Set("GolfClient");
    Capture capture;
    CHostThreads threads(host, 5ms);
    threads.Start();
    ASSERT_TRUE(Eventually([&] { return host.Calls().size() >= 2; }));
    // Each pass takes the name afresh: the "process" button may have changed it.
    g_golfClientExeName.Set("Other");
    ASSERT_TRUE(Eventually([&] { return !host.Calls().empty() && host.Calls().back().pid == 30; }));
    threads.Stop();
    g_golfClientExeName.Set("");

    EXPECT_EQ(host.Calls().front(), (FakeHost::AffinityCall{20, *GolfClientMask(n)}));
    if (n - 3 < real) {  // the threads' processor exists here, so they really run on it
        for (const auto& affinity : host.SnapshotThreadAffinities())
            EXPECT_EQ(affinity, *BackgroundThreadMask(n));
        EXPECT_FALSE(capture.Contains(kThreadAffinityError));
    }
}

TEST(HostThreads, StopWakesTheClientThreadWithoutAPass) {
    FakeHost host(platform::GetProcessorCount());
    host.SetProcesses(std::vector<platform::host::ProcessEntry>{{20, "GolfClient", "GolfClient"}});
    g_golfClientExeName.Set("GolfClient");
    CHostThreads threads(host, 1h);  // a stop that waited out the period would hang the test
    threads.Start();
    threads.Stop();
    g_golfClientExeName.Set("");
    EXPECT_EQ(host.Snapshots(), 0);
}

TEST(HostThreads, WithoutThreeProcessorsBothThreadsRunUnpinnedAfterTheErrorLine) {
    FakeHost host(2);
    Capture capture;
    {
        CHostThreads threads(host, 1h);
        threads.Start();
    }  // the destructor stops and joins
    EXPECT_EQ(capture.Text(), std::string(kThreadAffinityError) + kThreadAffinityError);
}
