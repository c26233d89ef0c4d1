/*
 * Starts real child programs through the process layer and checks what the children see. The tests
 * cover which program paths Start accepts, that arguments arrive without a shell, that only the
 * standard descriptors survive, and that a pinned or real-time parent thread passes neither its
 * pin nor its real-time policy to the child. They also cover how WaitForExit times out and reaps,
 * how Exit and exit hooks end the process, where the executable lives, and that a test child ends
 * with its parent. Children report back through files in a TempDir, read with the probe helpers.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/testing/child_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"
#include "platform/thread.h"
#include "probe_support.h"

namespace proc = platform::process;
using platform::testing::ProbePath;
using platform::testing::ReadFile;
using platform::testing::ReportValue;
using platform::testing::RunProbe;
using platform::testing::RunProgram;
using platform::testing::TempDir;

TEST(ProcessStart, OnlyAnAbsolutePathToARunnableFileStarts) {
    TempDir dir;
    // Mode 0644 makes the file exist while it cannot be executed.
    platform::testing::WriteFile(dir / "plain.txt", "not a program");
    ::chmod((dir / "plain.txt").c_str(), 0644);
    struct Case {
        std::filesystem::path program;
        std::errc error;
    };
    // Relative paths, with or without a slash, are refused with invalid_argument. An absolute path
    // that does not exist gives no_such_file_or_directory, and a non-executable file gives
    // permission_denied.
    for (const auto& c : {Case{"platform_probe", std::errc::invalid_argument},
                          Case{"bin/true", std::errc::invalid_argument},
                          Case{dir / "missing", std::errc::no_such_file_or_directory},
                          Case{dir / "plain.txt", std::errc::permission_denied}}) {
        SCOPED_TRACE(c.program.string());
        std::error_code error;
        EXPECT_FALSE(proc::Start(c.program, {}, error).has_value());
        EXPECT_EQ(error, c.error);
    }
}

TEST(ProcessStart, ArgumentsArriveAsGivenWithNoShellBetween) {
    TempDir dir;
    auto home = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());  // the child works where we do
    // Each argument holds shell syntax; touch creates one file named by each argument as given,
    // whereas a shell would have run the embedded touch commands and created pwned and x.
    int touched = RunProgram("/usr/bin/touch", {"a; touch pwned", "$(touch x)"});
    // The directory is restored before any ASSERT, so a failing assertion cannot return and leave
    // later tests working in the temp directory.
    std::filesystem::current_path(home);
    ASSERT_EQ(touched, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "a; touch pwned"));
    EXPECT_TRUE(std::filesystem::exists(dir / "$(touch x)"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));

    auto report = dir / "cmdline";
    // The probe writes back its own command line, so the expected text is its absolute path
    // followed by each argument, joined by single spaces, with the leading | untouched.
    ASSERT_EQ(RunProbe({"cmdline", report.string(), "|APP_RESET_FOR_CAMERA_ERROR"}), 0);
    EXPECT_EQ(ReadFile(report), ProbePath().string() + " cmdline " + report.string() +
                                    " |APP_RESET_FOR_CAMERA_ERROR");
}

TEST(ProcessStart, TheChildKeepsOnlyTheStandardDescriptors) {
    TempDir dir;
    int fd = ::open((dir / "held").c_str(), O_WRONLY | O_CREAT, 0600);  // no close-on-exec
    ASSERT_GE(fd, 0);
    // The descriptor is moved to 57, a number the child can only have if the descriptor was
    // inherited.
    ASSERT_EQ(::dup2(fd, 57), 57);
    ::close(fd);
    ASSERT_EQ(::fcntl(57, F_GETFD), 0);  // would be inherited by a plain exec
    // The shell's test exits 0 only when descriptor 2 is open in the child and 57 is not, as seen
    // through /proc/self/fd.
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "[ -e /proc/self/fd/2 ] && [ ! -e /proc/self/fd/57 ]"}),
              0);
    ::close(57);
}

TEST(ProcessStart, AChildOfAPinnedThreadNumbersProcessorsLikeItsParent) {
    TempDir dir;
    auto report = dir / "numbering";
    int code = -1;
    // Filled by the pinned thread after the probe returns, to compare its pin with Single(0).
    platform::ProcessorMask stillPinned;
    platform::Thread pinned;
    ASSERT_TRUE(pinned
                    .Start({"pinned", platform::ThreadPriority::kNormal,
                            platform::ProcessorMask::Single(0)},
                           [&] {
                               // The probe reports its processor count as n; this must equal the
                               // parent's count, even though the child was started from a thread
                               // pinned to processor 0.
                               code = RunProbe({"numbering", report.string()});
                               std::error_code error;
                               stillPinned = platform::host::CurrentThreadAffinity(error);
                           })
                    .started);
    ASSERT_TRUE(pinned.Join());
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ReportValue(report, "n"), std::to_string(platform::GetProcessorCount()));
    EXPECT_EQ(stillPinned, platform::ProcessorMask::Single(0));  // the caller's pin is back
}

TEST(ProcessStart, AChildOfARealtimeThreadRunsWithNormalScheduling) {
    // Set for this test's scope, before the thread starts with kTimeCritical.
    platform::testing::ScopedEnv allowRealtime("SORVANE_NO_REALTIME", "0");
    int code = -1;
    platform::Thread critical;
    auto start = critical.Start({"critical", platform::ThreadPriority::kTimeCritical}, [&] {
        // Field 41 of the stat line is the scheduling policy; 0 is normal scheduling.
        code = RunProgram(
            "/bin/sh", {"-c", "read -r s < /proc/self/stat; set -- $s; shift 40; [ \"$1\" = 0 ]"});
    });
    ASSERT_TRUE(start.started);
    ASSERT_TRUE(critical.Join());
    // The child's check only proves something if the parent thread really ran real-time, so a
    // priority that was not applied skips the test instead of passing it.
    if (start.priority != platform::PriorityResult::kApplied)
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    EXPECT_EQ(code, 0);
}

TEST(ProcessWait, TimesOutOnARunningChildThenReapsIt) {
    std::error_code error;
    auto pid = proc::Start("/bin/sleep", {"30"}, error);
    ASSERT_TRUE(pid.has_value()) << error.message();
    int code = -1;
    // A 20 ms wait on a child sleeping for 30 s returns false with no error set: a time-out is not
    // a failure.
    EXPECT_FALSE(proc::WaitForExit(*pid, 20, &code, error));
    EXPECT_FALSE(error);
    ASSERT_EQ(::kill(*pid, SIGTERM), 0);
    EXPECT_TRUE(proc::WaitForExit(*pid, platform::kInfinite, &code, error));
    // A child ended by a signal reports 128 plus the signal number; SIGTERM, which is 15 on Linux,
    // gives 143.
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_FALSE(proc::WaitForExit(*pid, 0, &code, error));  // reaped: nothing to wait for
    EXPECT_TRUE(error);

    // A normal exit passes the child's own exit code through unchanged.
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "exit 7"}), 7);
}

TEST(ProcessExit, FlushesDebugOutputAndEndsBeforeStaticDestructors) {
    TempDir dir;
    auto err = dir / "stderr";
    // The probe sends stderr into err, queues debug output and calls Exit(3). The code must
    // arrive, the queued text must be in the file, and the LoudStatic destructor's line must not.
    EXPECT_EQ(RunProbe({"exit", err.string(), "3"}), 3);
    std::string text = ReadFile(err);
    EXPECT_NE(text.find("-> queued before exit <-\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("static destructor ran"), std::string::npos) << text;
}

TEST(ProcessExit, AnInstalledHookIsCalledInsteadAndHooksNest) {
    std::vector<int> outerCodes, innerCodes;
    // The innermost live hook receives the code instead of the process ending: Exit(5) reaches
    // only inner, and once inner's scope closes, Exit(0) reaches outer while the test keeps
    // running.
    proc::ScopedExitHook outer([&](int code) { outerCodes.push_back(code); });
    {
        proc::ScopedExitHook inner([&](int code) { innerCodes.push_back(code); });
        proc::Exit(5);
    }
    proc::Exit(0);
    EXPECT_EQ(innerCodes, std::vector<int>{5});
    EXPECT_EQ(outerCodes, std::vector<int>{0});
}

TEST(ProcessPaths, TheExecutableIsThisTestProgram) {
    std::error_code error;
    auto path = proc::ExecutablePath(error);
    ASSERT_TRUE(path.has_value()) << error.message();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "platform_process_tests");
    auto dir = proc::ExecutableDirectory(error);
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, path->parent_path());
    // ProbePath relies on the probe being built beside this program.
    EXPECT_TRUE(std::filesystem::exists(*dir / "platform_probe"));
}

// What a test starts goes with it: a test killed at its time-out leaves no program running.
TEST(TestChildProcess, EndsWhenTheProgramThatStartedItEnds) {
    // The child forked at the statement, so it writes where this test reads.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    const std::filesystem::path pidFile = dir / "child.pid";
    // The statement runs in a forked child that starts sleep, records its pid and calls _exit,
    // which skips ChildProcess's destructor. Only the tie between sleep and the program that
    // started it can then end sleep.
    EXPECT_EXIT(
        {
            platform::testing::ChildProcess sleeper("/bin/sleep", {"600"});
            platform::testing::WriteFile(pidFile, std::to_string(sleeper.Pid()));
            ::_exit(sleeper.Started() ? 0 : 1);  // no destructor kills it
        },
        testing::ExitedWithCode(0), "");
    const pid_t child = std::stoi(ReadFile(pidFile));
    ASSERT_GT(child, 0);
    // Gone, or a zombie of whoever took it over.
    auto ended = [&] {
        const std::string stat = ReadFile("/proc/" + std::to_string(child) + "/stat");
        // The state letter follows the last ')' and one space, because the command name in
        // parentheses may itself contain spaces or parentheses; Z marks a zombie.
        const auto state = stat.rfind(')');
        return stat.empty() || (state != std::string::npos && stat.substr(state + 2, 1) == "Z");
    };
    EXPECT_TRUE(platform::testing::Eventually(ended, std::chrono::seconds(30)));
    // Kills a sleeper that outlived the check, so it does not linger for its 600 seconds.
    if (!ended()) ::kill(child, SIGKILL);
}
