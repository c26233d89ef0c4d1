/*
 * Tests the host functions on real processes: listing processes with their names, checking whether
 * a process may be controlled, setting processor affinity for another process, for the whole
 * current process and for single threads, and holding processors out of deep idle. Processor
 * indices are the process's own numbering, and SystemProcessorId maps an index to the system's CPU
 * id. Child processes are started through platform::process and reaped by the Child guard.
 * Affinity tests restore the full mask so that later tests see the default.
 */
#include "platform/host.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"
#include "platform/thread.h"
#include "probe_support.h"

namespace host = platform::host;
using platform::ProcessorMask;
using platform::testing::ProbePath;
using platform::testing::ReadFile;
using platform::testing::ReportValue;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;

// The current environment, passed to posix_spawn so the probe starts with the same variables.
extern char** environ;

namespace {

// A mask of every index from 0 to GetProcessorCount() - 1, the default affinity that tests compare
// against and restore.
ProcessorMask AllProcessors() {
    ProcessorMask all;
    for (int k = 0; k < static_cast<int>(platform::GetProcessorCount()); ++k) all.Add(k);
    return all;
}

// The processors a thread may run on, in the process's numbering.
ProcessorMask TaskAffinity(int tid) {
    // Reads the kernel's CPU set for the thread, then maps back through SystemProcessorId. A CPU
    // with no index in the process's numbering is therefore never reported.
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(tid, sizeof set, &set), 0);
    ProcessorMask mask;
    for (int k = 0; k < static_cast<int>(platform::GetProcessorCount()); ++k)
        if (CPU_ISSET(platform::SystemProcessorId(k), &set)) mask.Add(k);
    return mask;
}

// Each name under /proc/<pid>/task is a thread id. The iterator throws if the process has already
// gone.
std::vector<int> Tasks(int pid) {
    std::vector<int> tids;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        tids.push_back(std::stoi(entry.path().filename().string()));
    return tids;
}

// Waits up to ten seconds for `condition`; the bound only keeps a broken test from hanging.
template <typename Condition>
bool Eventually(Condition condition) {
    // At most 1000 polls of 10 ms, about ten seconds. The last call gives the result after the
    // final sleep.
    for (int i = 0; i < 1000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// A child that runs until killed, reaped however the test ends.
struct Child {
    int pid = -1;
    // A pid of -1 or 0 means nothing was started. Otherwise the child is killed and then waited
    // on, so no zombie outlives the test.
    ~Child() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        std::error_code error;
        int code;
        platform::process::WaitForExit(pid, platform::kInfinite, &code, error);
    }
};

}  // namespace

// bash replaces itself with sleep under a chosen argv[0]. The entry's name must come from the
// executable, while commandName must be the last backslash-separated part of argv[0].
TEST(HostProcesses, ListsProcessesInPidOrderWithTheirExecutableNames) {
    Child sleeper;
    std::error_code error;
    // argv[0] as a Windows program under an emulator shows it: a path with backslashes.
    auto pid = platform::process::Start(
        "/bin/bash", {"-c", "exec -a 'C:\\Games\\Golf Client\\GolfClient.exe' sleep 60"}, error);
    ASSERT_TRUE(pid.has_value()) << error.message();
    sleeper.pid = *pid;
    // Polls because, until bash has run exec, the child's entry still shows bash.
    ASSERT_TRUE(Eventually([&] {
        auto list = host::ListProcesses(error);
        return std::any_of(list.begin(), list.end(),
                           [&](const auto& p) { return p.pid == *pid && p.name == "sleep"; });
    }));

    auto processes = host::ListProcesses(error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                               [](const auto& a, const auto& b) { return a.pid < b.pid; }));
    auto find = [&](int p) {
        return std::find_if(processes.begin(), processes.end(),
                            [&](const auto& e) { return e.pid == p; });
    };
    auto self = find(::getpid());
    ASSERT_NE(self, processes.end());
    // The test process itself is listed under its executable's name.
    EXPECT_EQ(self->name, "platform_host_tests");
    auto child = find(*pid);
    ASSERT_NE(child, processes.end());
    EXPECT_EQ(child->name, "sleep");
    EXPECT_EQ(child->commandName, "GolfClient.exe");
}

TEST(HostProcesses, CanControlOnlyProcessesThatExistAndAreOurs) {
    std::error_code error;
    EXPECT_TRUE(host::CanControlProcess(::getpid(), error)) << error.message();
    // 0 and -1 are refused with no_such_process; kill() would treat them as a process group or as
    // every process.
    for (int pid : {0, -1}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(host::CanControlProcess(pid, error));
        EXPECT_EQ(error, std::errc::no_such_process);
    }
    auto pid = platform::process::Start("/bin/true", {}, error);
    ASSERT_TRUE(pid.has_value()) << error.message();
    int code = -1;
    ASSERT_TRUE(platform::process::WaitForExit(*pid, platform::kInfinite, &code, error));
    // After WaitForExit has reaped the child, its pid no longer exists.
    EXPECT_FALSE(host::CanControlProcess(*pid, error));  // reaped: gone
    EXPECT_EQ(error, std::errc::no_such_process);
    if (::geteuid() != 0) {  // init belongs to root
        EXPECT_FALSE(host::CanControlProcess(1, error));
        EXPECT_EQ(error, std::errc::operation_not_permitted);
    }
}

// The probe child in "threads" mode writes "ready" once its threads run. Pinning must then reach
// each thread listed under /proc, not only the main one.
TEST(HostAffinity, SetsEveryThreadOfAnotherProcess) {
    TempDir dir;
    auto ready = dir / "ready";
    Child probe;
    std::error_code error;
    auto pid = platform::process::Start(ProbePath(), {"threads", ready.string()}, error);
    ASSERT_TRUE(pid.has_value()) << error.message();
    probe.pid = *pid;
    ASSERT_TRUE(Eventually([&] { return ReadFile(ready) == "ready"; }));
    ASSERT_GE(Tasks(*pid).size(), 4u);  // a sanitizer may add threads of its own

    const int last = static_cast<int>(platform::GetProcessorCount()) - 1;
    ASSERT_TRUE(host::SetProcessAffinity(*pid, ProcessorMask::Single(last), error))
        << error.message();
    for (int tid : Tasks(*pid)) {
        SCOPED_TRACE(tid);
        EXPECT_EQ(TaskAffinity(tid), ProcessorMask::Single(last));
    }
}

TEST(HostAffinity, RefusesMissingProcessesAndMasksNamingNoProcessor) {
    const int n = static_cast<int>(platform::GetProcessorCount());
    std::error_code error;
    // The test expects no process to exist at this pid, so no_such_process is reported.
    EXPECT_FALSE(host::SetProcessAffinity(0x3FFFFFFF, ProcessorMask::Single(0), error));
    EXPECT_EQ(error, std::errc::no_such_process);
    // An empty mask, an index past the last one, a negative index, and a valid 0 mixed with an
    // invalid index are each refused whole with invalid_argument by all three setters.
    for (const auto& mask : {ProcessorMask(), ProcessorMask::Single(n), ProcessorMask::Single(-1),
                             ProcessorMask().Add(0).Add(n + 5)}) {
        EXPECT_FALSE(host::SetProcessAffinity(::getpid(), mask, error));
        EXPECT_EQ(error, std::errc::invalid_argument);
        EXPECT_FALSE(host::SetCurrentProcessAffinity(mask, error));
        EXPECT_FALSE(host::SetCurrentThreadAffinity(mask, error));
    }
    // The refused calls left the thread's affinity at the full default.
    EXPECT_EQ(host::CurrentThreadAffinity(error), AllProcessors());  // nothing changed
}

TEST(HostAffinity, PinningTheProcessToTheTopThreeKeepsTheNumbering) {
    const int n = static_cast<int>(platform::GetProcessorCount());
    ProcessorMask topThree = ProcessorMask().Add(n - 3).Add(n - 2).Add(n - 1);
    std::error_code error;
    // With fewer than three processors, n - 3 is negative, so the mask is invalid.
    if (n < 3) {  // the mask names processors that do not exist
        EXPECT_FALSE(host::SetCurrentProcessAffinity(topThree, error));
        return;
    }
    const int lastCpu = platform::SystemProcessorId(n - 1);
    ASSERT_TRUE(host::SetCurrentProcessAffinity(topThree, error)) << error.message();
    // Pinning must not renumber. For example, with n = 8 the process is pinned to {5, 6, 7}, yet
    // GetProcessorCount stays 8 and index 7 still maps to the same CPU.
    EXPECT_EQ(platform::GetProcessorCount(), static_cast<unsigned>(n));
    EXPECT_EQ(platform::SystemProcessorId(n - 1), lastCpu);
    EXPECT_EQ(host::CurrentThreadAffinity(error), topThree);
    for (int tid : Tasks(::getpid())) {
        SCOPED_TRACE(tid);
        EXPECT_EQ(TaskAffinity(tid), topThree);
    }

    // A capture thread on n-1 and a background thread with the process's set.
    int captureCpu = -1;
    ProcessorMask background;
    platform::Thread capture, other;
    ASSERT_TRUE(
        capture
            .Start({"capture", platform::ThreadPriority::kNormal, ProcessorMask::Single(n - 1)},
                   [&] { captureCpu = sched_getcpu(); })
            .affinityApplied);
    ASSERT_TRUE(
        other.Start({"background"}, [&] { background = host::CurrentThreadAffinity(error); })
            .started);
    capture.Join();
    other.Join();
    EXPECT_EQ(captureCpu, lastCpu);
    EXPECT_EQ(background, topThree);

    // Restores every processor so that the pin does not leak into later tests in this process.
    ASSERT_TRUE(host::SetCurrentProcessAffinity(AllProcessors(), error));
}

TEST(HostAffinity, ProcessorKIsTheKthMemberOfTheStartingSet) {
    // Starts the probe from a thread allowed on every second processor only: the probe's
    // numbering must count those members, and keep counting them after it pins itself.
    std::vector<int> members;
    // Takes the system ids of indices 0, 2, 4 and so on. For example, n = 4 gives indices 0 and 2,
    // so the probe should see two processors.
    for (int k = 0; k < static_cast<int>(platform::GetProcessorCount()); k += 2)
        members.push_back(platform::SystemProcessorId(k));
    if (members.size() < 2) GTEST_SKIP() << "needs at least three processors";

    TempDir dir;
    auto report = dir / "numbering";
    int spawnResult = -1;
    pid_t pid = -1;
    // The spawn runs from its own thread so that only that thread's affinity is narrowed. The
    // child inherits the narrowed set from the thread that spawns it.
    std::thread starter([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : members) CPU_SET(cpu, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        std::string probe = ProbePath().string(), mode = "numbering", out = report.string();
        char* argv[] = {probe.data(), mode.data(), out.data(), nullptr};
        spawnResult = posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ);
    });
    starter.join();
    ASSERT_EQ(spawnResult, 0);
    std::error_code error;
    int code = -1;
    ASSERT_TRUE(platform::process::WaitForExit(pid, 60000, &code, error));
    ASSERT_EQ(code, 0);

    std::string ids;
    // The probe must report as many processors as members, their ids joined by commas, a
    // successful pin, an unchanged count after the pin, and an affinity of the last member alone.
    for (int cpu : members) ids += (ids.empty() ? "" : ",") + std::to_string(cpu);
    EXPECT_EQ(ReportValue(report, "n"), std::to_string(members.size()));
    EXPECT_EQ(ReportValue(report, "ids"), ids);
    EXPECT_EQ(ReportValue(report, "pinned"), "1");
    EXPECT_EQ(ReportValue(report, "n_after"), std::to_string(members.size()));
    EXPECT_EQ(ReportValue(report, "affinity_after"), std::to_string(members.back()));
}

TEST(HostIdle, TheHoldIsSwitchedOffByTheSettingAndWritesZeroWherePermitted) {
    TempDir dir;
    auto device = dir / "cpu_dma_latency";
    platform::testing::WriteFile(device, "");
    {
        ScopedEnv off("SORVANE_NO_REALTIME", "1");
        // With the setting at "1", both the explicit device and the default device are left
        // unwritten and kSwitchedOff is returned.
        EXPECT_EQ(host::KeepProcessorsOutOfDeepIdle(device), host::IdleHold::kSwitchedOff);
        EXPECT_EQ(host::KeepProcessorsOutOfDeepIdle(), host::IdleHold::kSwitchedOff);
        EXPECT_EQ(std::filesystem::file_size(device), 0u);
    }
    ScopedEnv on("SORVANE_NO_REALTIME", "0");
    // A device that cannot be opened gives kNotPermitted.
    EXPECT_EQ(host::KeepProcessorsOutOfDeepIdle(dir / "missing" / "device"),
              host::IdleHold::kNotPermitted);
    EXPECT_EQ(host::KeepProcessorsOutOfDeepIdle(device), host::IdleHold::kHeld);
    // The hold writes four zero bytes. The second call reports kHeld again without writing more,
    // so the file stays four bytes long.
    EXPECT_EQ(ReadFile(device), std::string(4, '\0'));
    EXPECT_EQ(host::KeepProcessorsOutOfDeepIdle(device), host::IdleHold::kHeld);  // once only
    EXPECT_EQ(ReadFile(device), std::string(4, '\0'));
    host::ReleaseProcessorIdleHold();
}
