/*
 * Checks the shared helpers. WriteLog appends a line to a file and echoes it to the debug output,
 * first deleting a file over a positive size limit. Also covered are the not-readable and
 * not-written reports, the millisecond clock (which picks its source on first use and keeps it),
 * FormatTimestamp, and GetProcessorCount. The clock tests drive time through a manual clock
 * installed for the fixture's lifetime.
 */
#include "common/sensor_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/host.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_env.h"

namespace {

using namespace std::chrono_literals;
namespace clk = platform::clock;

// Lines are written exactly as given, with no newline added, and a null file name sends the line
// to the debug output alone.
TEST(WriteLog, AppendsTheLineAndWritesItToTheDebugOutput) {
    platform::testing::TempDir dir;
    const std::string file = (dir / "log.txt").string();
    platform::debug_log::Capture log;
    WriteLog(file.c_str(), "-> one <-\n", 0);
    WriteLog(file.c_str(), "-> two", 0);
    WriteLog(nullptr, "-> only debug <-\n", 100);
    EXPECT_EQ(platform::testing::ReadFile(file), "-> one <-\n-> two");
    EXPECT_EQ(log.Text(), "-> one <-\n-> two-> only debug <-\n");
}

TEST(WriteLog, DeletesAFileLargerThanTheLimitFirst) {
    platform::testing::TempDir dir;
    const std::string file = (dir / "camera.txt").string();
    platform::debug_log::Capture log;
    struct Case {
        std::size_t size;
        int limit;
        bool deleted;
    };
    // The file is deleted before writing only when the limit is positive and the size is strictly
    // above it. 1048577 against 1048576 is deleted, an equal size is kept, and a limit of 0 or -1
    // never deletes.
    for (const Case c : {Case{1048577, 1048576, true}, Case{1048576, 1048576, false},
                         Case{5000, 0, false}, Case{5000, -1, false}, Case{11, 10, true}}) {
        SCOPED_TRACE(testing::Message() << c.size << " / " << c.limit);
        platform::testing::WriteFile(file, std::string(c.size, 'x'));
        WriteLog(file.c_str(), "line\n", c.limit);
        const std::string text = platform::testing::ReadFile(file);
        // After deletion only "line\n" remains, 5 bytes; otherwise the file holds the old size
        // plus 5.
        EXPECT_EQ(text.size(), c.deleted ? 5 : c.size + 5);
        EXPECT_EQ(text.substr(text.size() - 5), "line\n");
    }
}

TEST(WriteLog, AFileThatCannotBeOpenedGetsNothingButTheDebugLineIsWritten) {
    platform::testing::TempDir dir;
    platform::debug_log::Capture log;
    // The parent folder does not exist and is not created, so the file cannot be opened.
    const std::string file = (dir / "missing" / "camera.txt").string();
    WriteLog(file.c_str(), "-> still logged <-\n", 1048576);
    EXPECT_TRUE(log.Contains("-> still logged <-"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ReportNotReadable, NamesTheFileAndTheReasonOfAReadThatFoundAFileItCouldNotTake) {
    struct Case {
        std::error_code error;
        const char* line;  // none: nothing is said
    };
    // A successful read and a missing file are both silent; any other error names the file and the
    // error's message.
    const Case cases[] = {{{}, nullptr},  // read
                          {std::make_error_code(std::errc::no_such_file_or_directory), nullptr},
                          {std::make_error_code(std::errc::invalid_argument),
                           "-> setting_top.ini - not readable (Invalid argument) <-\n"},
                          {std::make_error_code(std::errc::permission_denied),
                           "-> setting_top.ini - not readable (Permission denied) <-\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.message());
        platform::debug_log::Capture log;
        ReportNotReadable("setting_top.ini", c.error);
        EXPECT_EQ(log.Text(), c.line ? c.line : "");
    }
    platform::debug_log::Capture log;
    ReportNotWritten("shot.ini", std::make_error_code(std::errc::is_a_directory));
    EXPECT_EQ(log.Text(), "-> shot.ini - not written (Is a directory) <-\n");
}

class MillisecondClockTest : public testing::Test {
  protected:
    // The clock's choice is global, so it is reset at both ends: each test starts undecided and
    // leaves nothing for the next. m_time installs m_clock as the time source, and being declared
    // after it, is built after it.
    MillisecondClockTest() : m_time(m_clock) { ResetMillisecondClock(); }
    ~MillisecondClockTest() override { ResetMillisecondClock(); }
    platform::testing::ManualClock m_clock;
    clk::ScopedTimeSource m_time;
};

TEST_F(MillisecondClockTest, TheFirstCallChoosesTheHighResolutionCounterWhenItWorks) {
    EXPECT_EQ(GetMillisecondClock(), MillisecondClock::kUndecided);
    // Sub-millisecond time is dropped: 5'000'123 ms plus 999 us reads as 5'000'123.
    m_clock.SetMonotonic(std::chrono::milliseconds(5'000'123) + 999us);
    EXPECT_EQ(GetMilliseconds(), 5'000'123u);
    EXPECT_EQ(GetMillisecondClock(), MillisecondClock::kHighResolutionCounter);
    m_clock.Advance(2ms);
    EXPECT_EQ(GetMilliseconds(), 5'000'125u);
    // Decided once: a counter that goes away later does not change the mode.
    m_clock.SetHasCounter(false);
    EXPECT_EQ(GetMilliseconds(), 0u);
    EXPECT_EQ(GetMillisecondClock(), MillisecondClock::kHighResolutionCounter);
}

TEST_F(MillisecondClockTest, WithoutACounterTheTickCountIsUsed) {
    // With no counter at the first call the tick count is chosen, and a counter that appears later
    // does not change that.
    m_clock.SetHasCounter(false);
    m_clock.SetMonotonic(std::chrono::milliseconds(77));
    EXPECT_EQ(GetMilliseconds(), 77u);
    EXPECT_EQ(GetMillisecondClock(), MillisecondClock::kTickCount);
    m_clock.SetHasCounter(true);
    EXPECT_EQ(GetMillisecondClock(), MillisecondClock::kTickCount);
}

TEST_F(MillisecondClockTest, TheCounterIsCutTo32Bits) {
    // 0x1'0000'0005 ms keeps only its low 32 bits, which gives 5.
    m_clock.SetMonotonic(std::chrono::milliseconds(0x1'0000'0005));
    EXPECT_EQ(GetMilliseconds(), 5u);
}

TEST_F(MillisecondClockTest, FormatTimestampIsUnpaddedLocalTimeWithAnOptionalSuffix) {
    m_clock.SetWall(clk::WallTime(std::chrono::seconds(1'772'870'702)));
    // The expected text is built from the local fields, so it holds in any time zone. Fields are
    // joined by dashes without zero padding, and the return value is the length.
    const clk::LocalTime now = clk::LocalNow();
    const std::string want = std::to_string(now.year) + "-" + std::to_string(now.month) + "-" +
                             std::to_string(now.day) + "-" + std::to_string(now.hour) + "-" +
                             std::to_string(now.minute) + "-" + std::to_string(now.second);
    char out[64];
    EXPECT_EQ(FormatTimestamp(out, nullptr), want.size());
    EXPECT_EQ(std::string(out), want);
    FormatTimestamp(out, "TopMain");
    EXPECT_EQ(std::string(out), want + "(TopMain)");

    // Too small a buffer: cut and terminated.
    char small[6];
    // Filling the buffer with 'z' makes a missing terminator show. Six bytes take five characters
    // and the terminator, and the count returned is what was written.
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(FormatTimestamp(small, "x"), 5u);
    EXPECT_EQ(std::string(small), want.substr(0, 5));
    // With a size of zero the call returns 0.
    EXPECT_EQ(FormatTimestamp(small, 0, nullptr), 0u);
}

// The capture threads take processors n - 1, n - 2, ... of this count, so it must be every
// processor the process may run on (nothing in this test program pins it), and one at least.
TEST(GetProcessorCount, IsEveryProcessorTheProcessMayRunOn) {
    // Builds the set of processors 0 to count minus one and requires it to match the thread's
    // affinity exactly.
    platform::ProcessorMask every;
    for (int k = 0; k < static_cast<int>(GetProcessorCount()); ++k) every.Add(k);
    std::error_code error;
    EXPECT_EQ(platform::host::CurrentThreadAffinity(error).Members(), every.Members())
        << error.message();
    EXPECT_GE(GetProcessorCount(), 1u);
}

}  // namespace
