/*
 * Checks the processor masks for one to twelve processors, and checks PinSensorProcess and
 * DisableProcessorIdle against FakeHost. It then tests SetProcessAffinityByName's matching rules
 * on a process table of the test's making. That covers which process is chosen, refusals to open,
 * failed affinity calls and missing names or snapshots. One test runs on the real machine,
 * launching a renamed copy of sleep and reading its allowed processors back from /proc. The last
 * tests cover reading the client name from process.txt and the start-up step that stores that name
 * and pins the client.
 */
#include "app/host_tuning.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_host.h"
#include "platform/debug_log.h"
#include "platform/fs.h"
#include "platform/testing/child_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"

using platform::ProcessorMask;
using platform::debug_log::Capture;
using platform::testing::ChildProcess;
using platform::testing::Eventually;
using platform::testing::TempDir;

namespace {

// Wraps the mask in an optional so it compares directly with the mask functions, which return none
// when a count is too small.
std::optional<ProcessorMask> Mask(std::initializer_list<int> members) {
    return Processors(members);
}

}  // namespace

TEST(HostTuningMasks, FollowTheTablesForOneToTwelveProcessors) {
    struct Case {
        unsigned n;
        std::optional<ProcessorMask> sensor, background, client;
    };
    const std::optional<ProcessorMask> none;
    // For 8 processors, for example, the sensor takes the top three (5, 6, 7), the background
    // thread takes 5, and the client takes 0 through 5. From 9 processors up, the client gets only
    // {0, 1}.
    const Case cases[] = {
        {1, none, none, none},
        {2, none, none, none},
        {3, Mask({0, 1, 2}), Mask({0}), none},
        {4, Mask({1, 2, 3}), Mask({1}), Mask({0, 1})},
        {5, Mask({2, 3, 4}), Mask({2}), Mask({0, 1, 2})},
        {6, Mask({3, 4, 5}), Mask({3}), Mask({0, 1, 2, 3})},
        {7, Mask({4, 5, 6}), Mask({4}), Mask({0, 1, 2, 3, 4})},
        {8, Mask({5, 6, 7}), Mask({5}), Mask({0, 1, 2, 3, 4, 5})},
        {9, Mask({6, 7, 8}), Mask({6}), Mask({0, 1})},
        {10, Mask({7, 8, 9}), Mask({7}), Mask({0, 1})},
        {11, Mask({8, 9, 10}), Mask({8}), Mask({0, 1})},
        {12, Mask({9, 10, 11}), Mask({9}), Mask({0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(SensorProcessMask(c.n), c.sensor);
        EXPECT_EQ(BackgroundThreadMask(c.n), c.background);
        EXPECT_EQ(GolfClientMask(c.n), c.client);
    }
}

TEST(HostTuningSensorAffinity, PinsTheTopThreeOrWritesTheErrorLine) {
    for (unsigned n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        FakeHost host(n);
        Capture capture;
        PinSensorProcess(host);
        // With one or two processors no sensor mask exists, so no call is made and only the error
        // line is written.
        if (n < 3) {
            EXPECT_TRUE(host.Calls().empty());  // no mask from negative processor numbers
            EXPECT_EQ(capture.Text(), kProcessAffinityError);
        } else {
            ASSERT_EQ(host.Calls().size(), 1u);
            // pid 0 marks the sensor's own process, reached through SetCurrentProcessAffinity.
            EXPECT_EQ(host.Calls()[0], (FakeHost::AffinityCall{0, *SensorProcessMask(n)}));
            EXPECT_EQ(capture.Text(), "");
        }
    }
    // Even with enough processors, a refused affinity call must still produce the error line.
    FakeHost refusing(8);
    refusing.FailAffinity(true);
    Capture capture;
    PinSensorProcess(refusing);
    EXPECT_EQ(capture.Text(), kProcessAffinityError);
}

TEST(HostTuningSensorAffinity, IdleTuningGoesToTheHost) {
    FakeHost host;
    DisableProcessorIdle(host);
    EXPECT_EQ(host.IdleRequests(), 1);
}

class SetProcessAffinityByNameTest : public testing::Test {
  protected:
    void SetUp() override {
        // Two entries named exactly "GolfClient" (pids 20 and 40) let the tests check which one is
        // chosen. Pid 50 can be matched only through its third field.
        m_host.SetProcesses(std::vector<platform::host::ProcessEntry>{
            {10, "bash", "bash"},
            {20, "GolfClient", "GolfClient"},
            {30, "golfclient", "golfclient"},
            {40, "GolfClient", "GolfClient"},
            {50, "wine64-preloader", "GolfClient.exe"},
        });
    }
    FakeHost m_host{8};
    // On 8 processors this is {0, 1, 2, 3, 4, 5}.
    const ProcessorMask m_clientMask = *GolfClientMask(8);
};

TEST_F(SetProcessAffinityByNameTest, PinsOnlyTheFirstProcessOfThatExactName) {
    Capture capture;
    EXPECT_TRUE(SetProcessAffinityByName("GolfClient", m_host));
    // Pid 40 also matches but is never opened: the search stops at the first process that opens.
    EXPECT_EQ(m_host.Opened(), std::vector<int>{20});
    EXPECT_EQ(m_host.Calls(), (std::vector<FakeHost::AffinityCall>{{20, m_clientMask}}));
    // Every pass pins the same first one again.
    EXPECT_TRUE(SetProcessAffinityByName("GolfClient", m_host));
    EXPECT_EQ(m_host.Calls().size(), 2u);
    EXPECT_EQ(m_host.Calls()[1].pid, 20);
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(SetProcessAffinityByNameTest, MatchesBytesExactlyAndByArgvZeroForLoadedPrograms) {
    struct Case {
        const char* name;
        bool found;
        int pid;
    };
    // Matching is case-sensitive and exact, so the upper-case name, a prefix and a trailing space
    // all find nothing.
    for (const Case& c : {Case{"golfclient", true, 30}, Case{"GolfClient.exe", true, 50},
                          Case{"GOLFCLIENT", false, 0}, Case{"GolfClien", false, 0},
                          Case{"GolfClient ", false, 0}}) {
        SCOPED_TRACE(c.name);
        // A fresh host per case keeps Calls and Opened from carrying over between cases.
        FakeHost host(8);
        host.SetProcesses(
            std::vector<platform::host::ProcessEntry>{{20, "GolfClient", "GolfClient"},
                                                      {30, "golfclient", "golfclient"},
                                                      {50, "wine64-preloader", "GolfClient.exe"}});
        EXPECT_EQ(SetProcessAffinityByName(c.name, host), c.found);
        if (c.found) {
            EXPECT_EQ(host.Calls(), (std::vector<FakeHost::AffinityCall>{{c.pid, m_clientMask}}));
        } else {
            // A name that matches nothing must not even open a process.
            EXPECT_TRUE(host.Opened().empty());
        }
    }
}

TEST_F(SetProcessAffinityByNameTest, AProcessThatCannotBeOpenedIsPassedOver) {
    // Refusing pid 20 sends the search on to the next match, 40, and logs one line naming the
    // process.
    m_host.RefuseOpen(20);
    Capture capture;
    EXPECT_TRUE(SetProcessAffinityByName("GolfClient", m_host));
    EXPECT_EQ(m_host.Opened(), (std::vector<int>{20, 40}));
    EXPECT_EQ(m_host.Calls(), (std::vector<FakeHost::AffinityCall>{{40, m_clientMask}}));
    EXPECT_EQ(capture.Text(), "=== OpenProcess fail : GolfClient ===\n");

    m_host.RefuseOpen(40);
    capture.Clear();
    // With both matches refused there is nothing to pin, so the result is false, with one log line
    // per refusal.
    EXPECT_FALSE(SetProcessAffinityByName("GolfClient", m_host));
    EXPECT_EQ(capture.Text(),
              "=== OpenProcess fail : GolfClient ===\n=== OpenProcess fail : GolfClient ===\n");
}

TEST_F(SetProcessAffinityByNameTest, AnOpenedProcessCountsAsFoundWhateverTheAffinityDoes) {
    // The return value reports whether a process was found and opened, not whether pinning
    // succeeded.
    m_host.FailAffinity(true);
    Capture capture;
    EXPECT_TRUE(SetProcessAffinityByName("GolfClient", m_host));
    EXPECT_EQ(m_host.Calls().size(), 1u);
    EXPECT_EQ(capture.Text(), kProcessAffinityError);

    // Per the mask table there is no client mask below four processors, so the process counts as
    // found but no call is made.
    for (unsigned n : {1u, 2u, 3u}) {
        SCOPED_TRACE(n);
        FakeHost few(n);
        few.SetProcesses(std::vector<platform::host::ProcessEntry>{{7, "GolfClient", "x"}});
        capture.Clear();
        EXPECT_TRUE(SetProcessAffinityByName("GolfClient", few));
        EXPECT_TRUE(few.Calls().empty());
        EXPECT_EQ(capture.Text(), kProcessAffinityError);
    }
}

TEST_F(SetProcessAffinityByNameTest, NoNameOrNoSnapshotFindsNothing) {
    // An empty name returns before any snapshot is taken.
    EXPECT_FALSE(SetProcessAffinityByName("", m_host));
    EXPECT_EQ(m_host.Snapshots(), 0);
    // A failed snapshot also finds nothing, and no process is opened.
    m_host.SetProcesses(std::nullopt);
    EXPECT_FALSE(SetProcessAffinityByName("GolfClient", m_host));
    EXPECT_TRUE(m_host.Opened().empty());
}

namespace {

// The system processor numbers in "Cpus_allowed_list" of /proc/<pid>/status ("0-5,7").
std::set<int> AllowedCpus(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::set<int> cpus;
    for (std::string line; std::getline(status, line);) {
        // rfind with position 0 tests whether the line starts with the key.
        if (line.rfind("Cpus_allowed_list:", 0) != 0) continue;
        // Takes the text after the colon; stoi skips the leading whitespace. For "0-5,7" the
        // pieces are "0-5" and "7".
        std::istringstream list(line.substr(line.find(':') + 1));
        for (std::string range; std::getline(list, range, ',');) {
            int first = std::stoi(range);
            auto dash = range.find('-');
            // For "0-5", first is 0 and last is 5; a piece without a dash, such as "7", gives
            // first == last.
            int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
            for (int cpu = first; cpu <= last; ++cpu) cpus.insert(cpu);
        }
    }
    return cpus;
}

}  // namespace

TEST(HostTuningOnThisMachine, PinsACopiedProgramFoundInProc) {
    const unsigned n = platform::GetProcessorCount();
    if (n < 4) GTEST_SKIP() << "the golf client is pinned only with four or more processors";
    TempDir dir;
    // A name no other process has: the temporary directory's own.
    const std::string name = dir.Path().filename().string() + "-client";
    std::error_code error;
    // A renamed copy of /bin/sleep shows up in the process list under that unique name.
    ASSERT_TRUE(platform::fs::CopyFile("/bin/sleep", dir / name, false, error)) << error.message();
    ChildProcess client((dir / name).string(), {"60"});
    ASSERT_TRUE(client.Started());

    int pid = 0;
    // The child may not appear in the process list at once, so the lookup is retried.
    ASSERT_TRUE(Eventually([&] {
        for (const auto& p : platform::host::ListProcesses(error))
            if (p.name == name) pid = p.pid;
        return pid != 0;
    }));
    // This overload takes no host, so it acts on the real machine.
    EXPECT_TRUE(SetProcessAffinityByName(name));
    std::set<int> expected;
    const ProcessorMask clientMask = *GolfClientMask(n);
    // /proc lists system processor numbers, so each mask index is mapped through SystemProcessorId
    // before comparing.
    for (int k : clientMask.Members()) expected.insert(platform::SystemProcessorId(k));
    EXPECT_EQ(AllowedCpus(pid), expected);
    EXPECT_FALSE(SetProcessAffinityByName(name + "-not-running"));
}

TEST(HostTuningProcessTxt, ReadsAtMost255BytesUpToAZeroByte) {
    struct Case {
        const char* label;
        std::optional<std::string> contents;  // none: no file
        std::string name;
    };
    // A 300-byte name must come back cut to its first 255 bytes.
    const std::string longName(300, 'g');
    const Case cases[] = {
        {"missing", std::nullopt, ""},
        {"empty", std::string(), ""},
        {"plain", std::string("GolfClient.exe"), "GolfClient.exe"},
        {"300 bytes", longName, longName.substr(0, 255)},
        {"zero byte", std::string("Golf\0Client.exe", 15), "Golf"},
        {"raw bytes, line end kept", std::string("GolfClient.exe\n"), "GolfClient.exe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // Cases without contents leave the file absent, and the read then yields an empty name.
        if (c.contents) std::ofstream(dir / "process.txt", std::ios::binary) << *c.contents;
        EXPECT_EQ(ReadGolfClientExeName(dir / "process.txt"), c.name);
    }
}

TEST(HostTuningProcessTxt, TheStartUpStepSetsTheNameAndPinsTheClientOnce) {
    TempDir dir;
    platform::testing::ScopedWorkingDirectory cwd(dir.Path());
    std::ofstream("process.txt", std::ios::binary) << "GolfClient.exe";
    // Four processors give the client mask {0, 1}, checked below.
    FakeHost host(4);
    host.SetProcesses(
        std::vector<platform::host::ProcessEntry>{{50, "wine64-preloader", "GolfClient.exe"}});
    // Reads process.txt from the working directory, stores the name and pins the matching process
    // once.
    LoadGolfClientExeName(host);
    EXPECT_EQ(g_golfClientExeName.Get(), "GolfClient.exe");
    EXPECT_EQ(host.Calls(), (std::vector<FakeHost::AffinityCall>{{50, Processors({0, 1})}}));
    // Clears the shared name so later tests start without a client name.
    g_golfClientExeName.Set("");
}
