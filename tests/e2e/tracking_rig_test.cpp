// The tracking on the golf rig: both camera objects open the rig's two simulated cameras
// through the camera library (OCELLAN_USB=sim, OCELLAN_SIM_RIG), in a working directory with
// the settings a calibrated installation has, and track what the rig plays, reporting to the
// golf-client peer and to a recording result callback. The shot analysis is the camera
// object's test seam: it answers "no ball", so every trigger ends in a not-ready report.
//
// The bus clock is paced: it waits for the two camera objects, so the rig plays the same frames
// to the tracking however slowly the machine runs (sanitizers, a loaded two-processor machine):
// a ball placed for 2 s is seen for 2 s of frames by both cameras, and the script starts once
// both cameras stream. The cameras are paired after both opened, as the main window pairs them.
//
// The camera library picks its USB backend once per process, so each test runs in a process
// of its own (as CTest runs them).
#include <gtest/gtest.h>
#include <ocellan/Ocellan.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_fault.h"
#include "camera/main_camera.h"
#include "client_memory.h"
#include "golf_client_peer.h"
#include "platform/profile.h"
#include "platform/testing/child_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_env.h"
#include "result_recorder.h"
#include "shot_sensing/camera_pair.h"
#include "simulator/usb/bus.h"
#include "sorvane/client_link.h"

namespace {

using namespace std::chrono_literals;
namespace pt = platform::testing;
using sim::client::GolfClientPeer;
using sim::client::ReceivedMessage;

// Long enough for a thread-sanitizer build on a loaded two-processor machine, where the camera
// objects take a few frames a second: the ready report comes some 330 frames after the first.
constexpr auto kLongWait = 180s;

std::atomic<bool> g_rigProcessUsed{false};

// What the paced clock saw of each camera, for a failure's message.
std::string PacingReports() {
    std::string reports;
    for (const auto& r : simulator::usb::Bus::Instance().PaceReports())
        reports += "camera " + std::to_string(r.productId) + ": sent " +
                   std::to_string(r.framesSent) + ", waits " + std::to_string(r.waits) +
                   ", given up " + std::to_string(r.giveUps) + ", longest wait " +
                   std::to_string(r.longestWait.count() / 1000000) + " ms\n";
    return reports;
}

class TrackingOnTheRig : public testing::Test {
  protected:
    void SetUp() override {
        if (g_rigProcessUsed.exchange(true))
            GTEST_SKIP() << "the rig plays once per process: run each test alone (CTest does)";
        ASSERT_EQ(simulator::usb::Bus::Instance().Mode(), simulator::usb::ClockMode::Paced);
        std::error_code error;
        sim::client::PeerOptions options;
        // The rig stops at the ready report while the test looks, when the test asks so.
        options.onMessage = [this](const ReceivedMessage& message) {
            if (message.code == SENSOR_READY && m_holdAtReady) {
                simulator::usb::Bus::Instance().PauseClock(true);
                m_heldAtReady = true;
            }
        };
        m_peer = GolfClientPeer::Start(options, error);
        ASSERT_TRUE(m_peer) << error.message();
    }
    void TearDown() override {
        Resume();
        m_pair.Stop();
        camera_test::ScopedClientMemory::End();
    }
    void Resume() { simulator::usb::Bus::Instance().PauseClock(false); }

    // Writes the script and the rig's settings for it, then plays it in front of both cameras.
    void Play(const std::string& script) {
        const auto file = m_dir / "script.json";
        pt::WriteFile(file, script);
        ASSERT_EQ(
            pt::Run(GOLF_RIG_PROGRAM, {"--write-settings", m_dir.Path().string(), file.string()}),
            0);
        m_setUp();
        if (HasFatalFailure()) return;
        setenv("OCELLAN_USB", "sim", 1);
        setenv("OCELLAN_SIM_RIG", file.c_str(), 1);
        setenv("OCELLAN_SIM_RIG_TRUTH", (m_dir / "rig_truth.jsonl").c_str(), 1);

        for (CMainCamera* camera :
             {static_cast<CMainCamera*>(&m_main), static_cast<CMainCamera*>(&m_side)}) {
            camera->m_analyzeShotOverride = [this](CMainCamera&) {
                ++m_analyses;
                return SHOT_NONE;
            };
        }
        // The golfer has asked for the driver: the detection decides the club type.
        m_pair.SelectClub(0);
        const PairStart started = m_pair.Start(m_dir.Path().c_str(), m_reports.Callback(), {});
        ASSERT_TRUE(started.mainOpened);
        ASSERT_TRUE(started.sideOpened);
    }

    // What a camera object holds, for a failure's message.
    static std::string StateOf(const CMainCamera& camera) {
        const CRectT ball = camera.GetTrackedAreas().foundBall;
        return "club " + std::to_string(camera.m_clubType) + ", detection " +
               std::to_string(camera.m_clubAreaDetection) + ", ball state " +
               std::to_string(camera.m_ballState) + ", ready " +
               std::to_string(camera.m_readyCount) + ", empty " +
               std::to_string(camera.m_emptyCount) + ", region moved " +
               std::to_string(camera.m_roiMoved) + ", ball at " + std::to_string(ball.m_x) + " " +
               std::to_string(ball.m_y) + ", frames " +
               std::to_string(camera.m_frameSnapshot.PublishedCount());
    }
    std::string States() const {
        std::string states = "main: " + StateOf(m_main) + "; side: " + StateOf(m_side) +
                             "\nthe clock:\n" + PacingReports();
        const auto faults = m_dir / "camera.txt";
        if (std::filesystem::exists(faults)) states += "camera faults:\n" + pt::ReadFile(faults);
        return states;
    }

    std::vector<ReceivedMessage> Received(std::uint64_t code) const {
        std::vector<ReceivedMessage> found;
        for (const auto& message : m_peer->Messages())
            if (message.code == code) found.push_back(message);
        return found;
    }

    pt::TempDir m_dir{"tracking-rig"};
    pt::ScopedEnv m_registry{"OCELLAN_REGISTRY_DIR", (m_dir / "registry").c_str()};
    pt::ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_dir / "windows").c_str()};
    pt::ScopedEnv m_shm{"SORVANE_SHM_SUFFIX", pt::UniqueShmSuffix().c_str()};
    pt::ScopedEnv m_realtime{"SORVANE_NO_REALTIME", "1"};
    pt::ScopedWorkingDirectory m_cwd{m_dir.Path()};
    ScopedRelauncherProgram m_relauncher{m_dir / "no-relauncher-here"};
    // Changes to the rig's settings before the cameras open them.
    std::function<void()> m_setUp = [] {};
    // Read on the peer's thread, which ends with m_peer.
    std::atomic<bool> m_holdAtReady{false};
    // The peer calls back after it has recorded the message, so the test may see the ready
    // report before the clock stops: it waits for this before it looks, and before it lets the
    // clock go, which a late stop would otherwise hold for good.
    std::atomic<bool> m_heldAtReady{false};
    std::unique_ptr<GolfClientPeer> m_peer;
    std::atomic<int> m_analyses{0};
    camera_test::ResultRecorder m_reports;  // outlives the cameras that call it
    CMainCamera m_main;
    CSideCamera m_side;
    CameraPair m_pair{m_main, m_side};
};

TEST_F(TrackingOnTheRig, AnIronBallIsReportedReadyOnceAndTheSwingEndsInNotReady) {
    // The rig stops once the client has the ready report: what the cameras hold at the ready
    // is still what they hold when this thread looks, however late it gets to look.
    m_holdAtReady = true;
    ASSERT_NO_FATAL_FAILURE(Play(R"({"events": [{"wait": 0.5}, {"place": "iron"}, {"wait": 2.0},
                        {"hit": {"speed": 40, "hAngle": 0, "vAngle": 20, "backSpin": 6000,
                                 "sideSpin": 0, "path": "square"}},
                        {"wait": 3.0}]})"));

    const auto ready = m_peer->WaitForCode(SENSOR_READY, kLongWait);
    ASSERT_TRUE(ready) << "no SENSOR_READY; " << States();
    ASSERT_TRUE(pt::Eventually([&] { return m_heldAtReady.load(); }));
    EXPECT_EQ(ready->lParam, CLUB_IRON);
    EXPECT_FALSE(ready->sent);
    {
        // The club report reached the callback first.
        const auto reports = m_reports.Records();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].m_HAngle, SHOT_NO_VALUE);
        EXPECT_EQ(reports[0].m_VAngle, static_cast<float>(CLUB_IRON));
        EXPECT_EQ(reports[0].m_speed, 0.0f);
    }
    EXPECT_EQ(m_main.m_clubType, CLUB_IRON);
    EXPECT_EQ(m_side.m_clubType, CLUB_IRON);
    EXPECT_TRUE(m_main.m_roiMoved);
    const CRectT ball = m_main.GetTrackedAreas().foundBall;
    EXPECT_NEAR(ball.m_x, 160, 22);
    EXPECT_NEAR(ball.m_y, 240, 22);

    const std::size_t from = m_peer->MessageCount();
    Resume();
    const auto notReady = m_peer->WaitForCode(SENSOR_NOT_READY, kLongWait, from);
    ASSERT_TRUE(notReady) << "no SENSOR_NOT_READY after the swing; " << States();
    EXPECT_EQ(notReady->lParam, 0);
    EXPECT_GE(m_analyses, 1);
    // Exactly one ready report, before the not-ready one.
    const auto messages = m_peer->Messages();
    int readyBefore = 0;
    for (const auto& message : messages) {
        if (message.code == SENSOR_NOT_READY) break;
        readyBefore += message.code == SENSOR_READY;
    }
    EXPECT_EQ(readyBefore, 1);
    EXPECT_EQ(Received(SENSOR_READY).size(), 1u);
    EXPECT_TRUE(Received(SENSOR_CLUB_AREAS).empty());
}

TEST_F(TrackingOnTheRig, ABallInTwoClubAreasIsReportedOnceAndNeverReady) {
    // The operator drew the rough area over the iron area: the ball lies in both.
    m_setUp = [this] {
        for (const char* file : {"setting_top.ini", "setting_top_side.ini"}) {
            const auto path = m_dir / file;
            platform::profile::Batch areas;
            for (const char* key : {"x", "y", "width", "height"})
                areas.SetInt("ironArea_Rough", key,
                             platform::profile::ReadInt(path, "ironArea", key, 0));
            ASSERT_TRUE(areas.Commit(path));
        }
    };
    ASSERT_NO_FATAL_FAILURE(
        Play(R"({"events": [{"wait": 0.5}, {"place": "iron"}, {"wait": 4.0}]})"));

    const auto areas = m_peer->WaitForCode(SENSOR_CLUB_AREAS, kLongWait);
    ASSERT_TRUE(areas) << "no SENSOR_CLUB_AREAS; " << States();
    EXPECT_EQ(areas->lParam, 5);
    EXPECT_EQ(areas->payload, (std::vector<std::uint8_t>{0, 1, 0, 1, 0}));
    // The combination comes up again every 31 frames; it is not news.
    const int seen = m_main.m_clubAreaDetection;
    ASSERT_TRUE(
        pt::Eventually([&] { return m_main.m_clubAreaDetection > seen + 4 * 31; }, kLongWait));
    EXPECT_EQ(Received(SENSOR_CLUB_AREAS).size(), 1u);
    EXPECT_TRUE(Received(SENSOR_READY).empty());
    EXPECT_TRUE(m_reports.Records().empty());
}

}  // namespace
