// The golf-client link against the sensor program itself on the simulated rig, with the
// golf-client peer as the client: whatever the client does with its end of the link (shrinks
// the block, removes and re-makes it, sizes it late, holds many connections to the sensor's
// window), the sensor lives, and the shots made while the block is whole reach the client with
// their values. And a flight table that is not all finite numbers is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "golf_client_peer.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "platform/winmsg.h"
#include "shot_road.h"
#include "sorvane/client_link.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::ReadFile;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using ScriptTime = std::function<std::optional<double>()>;

// The scripts' hits, every 3.5 s from 3 s on: twenty in "client_link_drives.json", the first
// six of them in "client_link_six_drives.json".
constexpr double kFirstHit = 3.0;
constexpr double kHitPeriod = 3.5;

double HitTime(int k) {
    return kFirstHit + kHitPeriod * k;
}

// Waits for the script's clock to reach `time`; false once stopped.
bool WaitForScript(const ScriptTime& now, const std::atomic<bool>& stop, double time) {
    while (!stop) {
        if (now().value_or(-1) >= time) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

class ClientLinkRig : public testing::Test {
  protected:
    shot_road::Run Play(shot_road::Options options,
                        const char* script = "client_link_six_drives.json") {
        options.script = fs::path(E2E_DIR) / script;
        options.workDir = m_dir / "work";
        if (options.flightTable.empty()) options.flightTable = FLIGHT_TABLE;
        options.sensorProgram = SORVANE3_PROGRAM;
        options.sensorLog = m_dir / "sensor-debug.txt";
        shot_road::Run run = shot_road::Play(options);
        EXPECT_TRUE(run.problems.empty()) << shot_road::Describe(run);
        EXPECT_EQ(run.sensorExitCode, 0) << shot_road::Describe(run);  // it lived to the close
        return run;
    }
    std::string SensorLog() const { return ReadFile(m_dir / "sensor-debug.txt"); }

    // Each hit whose predicate holds reached the client once, with speed and angles near the
    // rig's truth, and a flight that holds points.
    void ExpectReachedWithValues(const shot_road::Run& run, const std::function<bool(int)>& whole) {
        const std::vector<int> match = shot_road::MatchClientShots(run);
        int checked = 0;
        for (std::size_t t = 0; t < run.truth.size(); ++t) {
            if (!whole(static_cast<int>(t))) continue;
            SCOPED_TRACE(testing::Message() << "hit " << t << " at " << run.truth[t].time);
            ++checked;
            int received = 0;
            for (std::size_t c = 0; c < run.client.size(); ++c) {
                if (match[c] != static_cast<int>(t)) continue;
                ++received;
                const SensorShotRecord& r = run.client[c].record;
                EXPECT_NEAR(r.m_speed, run.truth[t].speed, 0.06 * run.truth[t].speed);
                EXPECT_NEAR(r.m_HAngle, run.truth[t].hAngle, 1.0);
                EXPECT_NEAR(r.m_VAngle, run.truth[t].vAngle, 3.0);
                EXPECT_TRUE(run.client[c].flightPoints && *run.client[c].flightPoints > 0);
                EXPECT_TRUE(run.client[c].flightNonZero);
            }
            EXPECT_EQ(received, 1) << shot_road::Describe(run);
        }
        EXPECT_GT(checked, 0);
    }

    TempDir m_dir{"client-link-rig"};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path().c_str()};
    ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_dir / "windows").c_str()};
    ScopedEnv m_registry{"OCELLAN_REGISTRY_DIR", (m_dir / "registry").c_str()};
    ScopedEnv m_shm{"SORVANE_SHM_SUFFIX", ("-" + m_dir.Path().filename().string()).c_str()};
    ScopedEnv m_noRealtime{"SORVANE_NO_REALTIME", "1"};
};

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

fs::path BlockFile() {
    std::error_code error;
    return platform::SharedMemory::Path(SENSOR_CLIENT_SHARED_MEMORY_NAME, error).value_or("");
}

}  // namespace

// A client that shrinks the block to nothing again and again: around every other hit the file
// is truncated to 0 without pause, from before the hit until its flight is long sent; the
// sensor must live through copies into it, and each hit between those storms, made while the
// block is whole, reaches the client with its values.
TEST_F(ClientLinkRig, ABlockTruncatedAgainAndAgainWhileShotsFlowNeverCrashesTheSensor) {
    shot_road::Options options;
    std::atomic<int> truncations{0};
    options.meanwhile = [&](const ScriptTime& now, const std::atomic<bool>& stop) {
        const fs::path block = BlockFile();
        for (int k = 1; k < 20; k += 2) {
            if (!WaitForScript(now, stop, HitTime(k) - 1.0)) return;
            while (!stop && now().value_or(0) < HitTime(k) + 1.5) {
                if (::truncate(block.c_str(), 0) == 0) ++truncations;
            }
        }
    };
    const shot_road::Run run = Play(options, "client_link_drives.json");
    ASSERT_EQ(run.truth.size(), 20u);
    EXPECT_GT(truncations, 1000);
    ExpectReachedWithValues(run, [](int k) { return k % 2 == 0; });
    std::cout << "truncations: " << truncations << "; payloads cut short in the sensor: "
              << Occurrences(SensorLog(), "the block shrank during the copy")
              << "; shots the client received: " << run.client.size() << "\n";
}

// A client that ends and removes the block, and a new one that makes it anew, between two
// shots: the next shot's real values reach the new block.
TEST_F(ClientLinkRig, AClientThatRemovesAndRemakesTheBlockBetweenShotsGetsTheNextShot) {
    shot_road::Options options;
    options.meanwhile = [&](const ScriptTime& now, const std::atomic<bool>& stop) {
        for (int k = 0; k < 5; ++k) {                                 // between each two shots
            if (!WaitForScript(now, stop, HitTime(k) + 2.0)) return;  // flight long sent
            std::error_code error;
            platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, error);
            // What a client that starts makes ("golf-client-peer --create-shm").
            auto block = platform::SharedMemory::CreateOrOpen(
                SENSOR_CLIENT_SHARED_MEMORY_NAME, SENSOR_CLIENT_SHARED_MEMORY_SIZE, error);
            EXPECT_TRUE(block && block->Created()) << error.message();
        }
    };
    const shot_road::Run run = Play(options);
    ExpectReachedWithValues(run, [](int) { return true; });
    const int remapped = Occurrences(SensorLog(), "- made anew by the client, mapped <-");
    EXPECT_EQ(remapped, 5);
    std::cout << "blocks made anew and mapped by the sensor: " << remapped
              << "; shots the client received: " << run.client.size() << "\n";
}

// A client that made the block and sizes it only 2 s after the start: the sensor sizes it in
// place at once, and every shot reaches the client, each after its ready.
TEST_F(ClientLinkRig, AnEmptyBlockSizedLateLetsEveryShotThrough) {
    shot_road::Options options;
    options.beforeSensor = [] {
        const int fd = ::open(BlockFile().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
    };
    options.meanwhile = [](const ScriptTime&, const std::atomic<bool>&) {
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(::truncate(BlockFile().c_str(), SENSOR_CLIENT_SHARED_MEMORY_SIZE), 0);
    };
    const shot_road::Run run = Play(options);
    ExpectReachedWithValues(run, [](int) { return true; });
    std::cout << "codes the client received:";
    for (std::uint64_t code : run.codes) std::cout << " " << code;
    std::cout << "\n";
    // Every not-ready follows a ready.
    int readyOpen = 0;
    for (std::uint64_t code : run.codes) {
        if (code == SENSOR_READY) readyOpen = 1;
        if (code == SENSOR_NOT_READY) {
            EXPECT_EQ(readyOpen, 1) << shot_road::Describe(run);
            readyOpen = 0;
        }
    }
}

// Another process of the user holds 1000 connections to the sensor's window: the client's own
// connection is still answered, shots and their images flow, and the refusals are said at most
// once a second.
TEST_F(ClientLinkRig, AThousandConnectionsHeldOpenLeaveTheClientAndTheShotsAlone) {
    shot_road::Options options;
    std::vector<bool> answered;
    int held = 0;
    options.meanwhile = [&](const ScriptTime& now, const std::atomic<bool>& stop) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
        ::setrlimit(RLIMIT_NOFILE, &limit);
        const sim::client::PeerRequest query{sim::client::PeerRequest::Mode::Send,
                                             SENSOR_CLIENT_MESSAGE, SENSOR_CAMERA_QUERY, 0};
        // The client's connection, made before the others come.
        answered.push_back(sim::client::SendRequest(query, 10s).delivered);
        const auto endpoint = platform::winmsg::FindWindow(SENSOR_WINDOW_TITLE);
        if (!endpoint) return;
        std::vector<int> connections;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, endpoint->endpoint.c_str(), sizeof address.sun_path - 1);
        for (int i = 0; i < 1000; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                break;
            }
            connections.push_back(fd);
        }
        held = static_cast<int>(connections.size());
        for (int k = 0; k < 6 && WaitForScript(now, stop, HitTime(k) + 2.0); ++k)
            answered.push_back(sim::client::SendRequest(query, 10s).delivered);
        while (!stop) std::this_thread::sleep_for(10ms);
        for (int fd : connections) ::close(fd);
    };
    const shot_road::Run run = Play(options);
    EXPECT_EQ(held, 1000);
    ASSERT_FALSE(answered.empty());
    for (std::size_t i = 0; i < answered.size(); ++i) EXPECT_TRUE(answered[i]) << "query " << i;
    ExpectReachedWithValues(run, [](int) { return true; });
    for (const shot_road::FolderInfo& f : run.folders) EXPECT_EQ(f.outcome, "measured") << f.name;
    const std::string log = SensorLog();
    const int refusalLines = Occurrences(log, "\": refused ");
    EXPECT_GE(refusalLines, 1);
    EXPECT_EQ(log.find("Too many open files"), std::string::npos);
    std::cout << "connections held: " << held << "; queries answered: " << answered.size()
              << "; refusal lines: " << refusalLines << "; shots: " << run.client.size()
              << "; folders: " << run.folders.size() << "\n";
}

// A flight table with one point that is no number: refused whole at the start, said on the
// debug output; each shot still reaches the client, with a flight of no points.
TEST_F(ClientLinkRig, AFlightTableWithANaNPointIsRefused) {
    std::ifstream in(FLIGHT_TABLE, std::ios::binary);
    std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(table.size(), 32u);
    // The first record's first point: after the header and the record's six fields.
    const float nan = std::nanf("");
    std::memcpy(table.data() + 4 + 24, &nan, sizeof nan);
    const fs::path spoilt = m_dir / "nan-table.bi";
    std::ofstream(spoilt, std::ios::binary) << table;

    shot_road::Options options;
    options.flightTable = spoilt;
    const shot_road::Run run = Play(options);
    EXPECT_NE(SensorLog().find("is not a finite number, data.bi refused, no ball flights"),
              std::string::npos);
    ASSERT_FALSE(run.client.empty());
    for (const shot_road::ClientShot& c : run.client) {
        EXPECT_GT(c.record.m_speed, 40.0f);
        EXPECT_EQ(c.flightPoints, 0);
    }
}
