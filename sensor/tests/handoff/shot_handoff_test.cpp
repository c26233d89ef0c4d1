// The end of a measured shot: corrections, record, callbacks, the golf client, the folder.
#include "handoff/shot_handoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "client/client_transport.h"
#include "client_memory.h"
#include "common/side_shot_block.h"
#include "golf_client_peer.h"
#include "handoff/shot_record.h"
#include "handoff/vangle_adj.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "result_recorder.h"
#include "shot_camera.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using camera_test::RecordedOutput;

constexpr auto kLongWait = 30s;

// Two cameras as the main window pairs them, and a client.
class HandOff : public ::testing::Test {
  protected:
    void SetUp() override {
        camera_test::GiveShotBuffers(m_main, SENSOR_TOP_MAIN, m_dir.Path());
        camera_test::GiveShotBuffers(m_side, SENSOR_TOP_SIDE, m_dir.Path());
        m_main.m_resultCallback.Set(m_results.Callback("main"));
        m_side.m_resultCallback2.Set(m_results.Callback("side2"));
        PairCameras(m_main, m_side, std::make_shared<SideShotBlock>());
        for (CMainCamera* camera : {&m_main, static_cast<CMainCamera*>(&m_side)})
            camera->m_clubNumber = 3;
        m_shot.clubPath = CLUB_PATH_IN_OUT_DRAW;
        m_shot.SetValues({60.0f, 1.25f, 12.0f, -300.0f, 2600.0f});
        for (int i = 1; i <= 3; ++i) m_shot.balls[i].m_ball.m_speed = 60.0f;
        ASSERT_TRUE(CreateClientSharedMemory());
        std::error_code error;
        m_peer = sim::client::GolfClientPeer::Start({}, error);
        ASSERT_TRUE(m_peer) << error.message();
    }

    // The codes the client got since the last call, once everything sent before this call
    // has arrived: a post of its own marks the end.
    std::vector<std::uint64_t> Codes() {
        EXPECT_TRUE(PostToClient(SENSOR_NOT_READY, 0));
        const auto marker = m_peer->WaitForCode(SENSOR_NOT_READY, kLongWait, m_seen);
        EXPECT_TRUE(marker);
        std::vector<std::uint64_t> codes;
        const auto messages = m_peer->Messages();
        std::size_t k = m_seen;
        for (; k < messages.size() && messages[k].code != SENSOR_NOT_READY; ++k)
            codes.push_back(messages[k].code);
        m_seen = k + 1;
        return codes;
    }

    std::size_t ClubPathPictures() const {
        return static_cast<std::size_t>(std::distance(
            fs::directory_iterator(m_dir / "data" / "club_path"), fs::directory_iterator()));
    }

    platform::testing::TempDir m_dir{"hand-off-test"};
    platform::testing::ScopedEnv m_windows{"SORVANE_WINDOW_DIR", (m_dir / "windows").c_str()};
    platform::testing::ScopedEnv m_suffix{"SORVANE_SHM_SUFFIX",
                                          platform::testing::UniqueShmSuffix().c_str()};
    camera_test::ScopedClientMemory m_clientMemory;
    camera_test::ResultRecorder m_results;  // outlives the cameras that call it
    CMainCamera m_main;
    CSideCamera m_side;
    // The shot either camera hands off.
    ShotRecord m_shot;
    std::unique_ptr<sim::client::GolfClientPeer> m_peer;
    std::size_t m_seen = 0;
};

TEST(ShotRecord, CarriesTheValuesInFieldOrderWithTheDerivedSpeed) {
    // 43.0, then 23.65, then 30 % more: about 30.74.
    EXPECT_NEAR(DerivedSpeed(50.0f), 30.745f, 1e-4);
    EXPECT_FLOAT_EQ(DerivedSpeed(0.0f), 0.0f);
    const SensorShotRecord r =
        MakeShotRecord(3, CLUB_IRON, CLUB_PATH_HOOK, ShotValues{50, -1.5f, 20, 300, 6000});
    EXPECT_EQ(r.m_clubNumber, 3);
    EXPECT_EQ(r.m_clubType, CLUB_IRON);
    EXPECT_EQ(r.m_clubPath, CLUB_PATH_HOOK);
    EXPECT_EQ(r.m_HAngle, -1.5f);
    EXPECT_EQ(r.m_VAngle, 20.0f);
    EXPECT_EQ(r.m_speed, 50.0f);
    EXPECT_EQ(r.m_derivedSpeed, DerivedSpeed(50.0f));
    EXPECT_EQ(r.m_backSpin, 6000.0f);
    EXPECT_EQ(r.m_sideSpin, 300.0f);
}

TEST_F(HandOff, AMeasuredDriveGoesToTheCallbacksAndTheClientAndNamesItsFolder) {
    m_main.m_resultCallback2.Set(m_results.Callback("main2"));
    RecordedOutput out;
    EXPECT_EQ(HandOffShot(m_main, m_shot, {CLUB_DRIVER, 30, false}, out), SHOT_MEASURED);

    const auto results = m_results.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].slot, "main");
    EXPECT_EQ(results[1].slot, "main2");
    const SensorShotRecord& r = results[0].record;
    EXPECT_EQ(r.m_clubNumber, 3);
    EXPECT_EQ(r.m_clubType, CLUB_DRIVER);
    EXPECT_EQ(r.m_clubPath, CLUB_PATH_IN_OUT_DRAW);
    EXPECT_EQ(r.m_speed, 60.0f);
    EXPECT_EQ(r.m_derivedSpeed, DerivedSpeed(60.0f));

    EXPECT_EQ(Codes(), (std::vector<std::uint64_t>{SENSOR_SHOT_RESULT, SENSOR_TRAJECTORY}));
    const auto messages = m_peer->Messages();
    ASSERT_EQ(messages[0].payload.size(), sizeof r);
    EXPECT_EQ(std::memcmp(messages[0].payload.data(), &r, sizeof r), 0);

    EXPECT_EQ(out.log,
              "-> result - m_speed : 60.000000, m_HAngle : 1.250000, m_VAngle : 12.000000, "
              "m_sideSpin : -300.000000, m_backSpin : 2600.000000 <-\n");
    EXPECT_EQ(out.shotIniWrites, 1);
    EXPECT_EQ(out.moves, std::vector<std::string>{"(S 60.00)(H 1.25)(V 12.00)"});
    // The four frames before the trigger and burst frames 0 .. 3.
    EXPECT_EQ(ClubPathPictures(), 8u);
}

TEST_F(HandOff, APuttGetsNoFlight) {
    m_main.m_clubType = CLUB_PUTTER;
    m_shot.VAngle = 0;
    RecordedOutput out;
    EXPECT_EQ(HandOffShot(m_main, m_shot, {CLUB_PUTTER, 30, false}, out), SHOT_MEASURED);
    EXPECT_EQ(Codes(), (std::vector<std::uint64_t>{SENSOR_SHOT_RESULT}));
    EXPECT_EQ(m_results.Results().front().record.m_clubType, CLUB_PUTTER);
    EXPECT_EQ(out.moves, std::vector<std::string>{"(S 60.00)(H 1.25)(V 0.00)"});
}

TEST_F(HandOff, TheSideCameraReportsOnlyARightHandedPutt) {
    {
        RecordedOutput out;
        EXPECT_EQ(HandOffShot(m_side, m_shot, {CLUB_IRON, 30, false}, out), SHOT_MEASURED);
        EXPECT_EQ(Codes(), std::vector<std::uint64_t>{});
        EXPECT_EQ(ClubPathPictures(), 0u);
        const auto results = m_results.Results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].slot, "side2");
        // Its own folder still gets its result line, shot.ini and final name.
        EXPECT_NE(out.log.find("-> result - "), std::string::npos);
        EXPECT_EQ(out.shotIniWrites, 1);
        EXPECT_EQ(out.moves, std::vector<std::string>{"(S 60.00)(H 1.25)(V 12.00)"});
    }
    m_results.Clear();
    m_shot.speed = 2.5f;
    m_shot.HAngle = -1.0f;
    m_shot.VAngle = 0;
    RecordedOutput out;
    EXPECT_EQ(HandOffShot(m_side, m_shot, {CLUB_PUTTER, 30, true}, out), SHOT_MEASURED);
    // Its own second slot, then the main window's main-camera slot through the partner.
    const auto results = m_results.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].slot, "side2");
    EXPECT_EQ(results[1].slot, "main");
    EXPECT_EQ(Codes(), (std::vector<std::uint64_t>{SENSOR_SHOT_RESULT}));
    EXPECT_EQ(ClubPathPictures(), 8u);
    EXPECT_EQ(out.moves, std::vector<std::string>{"(S 2.50)(H -1.00)(V 0.00)"});
}

std::uint32_t Clock1200() {
    return 1200;
}

TEST_F(HandOff, CorrectionsTakeTheValuesCopiedWhenTheAnalysisStarted) {
    m_main.EditCorrectionSettings([](CorrectionSettings& values) { values.speedAdjForMulti = 0; });
    const CorrectionSettings settings = m_main.GetCorrectionSettings();
    m_main.EditCorrectionSettings([](CorrectionSettings& values) {
        values.speedAdjForMulti = 100;
    });  // the main window changes it during the analysis

    MeasuredShot measured;
    measured.clubType = CLUB_IRON;
    measured.burstLength = 30;
    measured.hand = 1;
    measured.sideHAngle = 1.0f;
    measured.sideSpeed = SHOT_NO_VALUE;
    m_shot.SetValues({30.0f, 1.0f, 0, 0, 0});
    // What the corrections make of the shot with these values, the jitter index put back.
    const ShotCorrection expected = CorrectMeasuredShot(
        m_main, m_shot, measured, settings, [](const char*) {}, &Clock1200);
    m_main.m_speedJitterIndex = 0;
    EXPECT_NE(expected.record.speed, 30.0f);
    RecordedOutput out;
    EXPECT_EQ(CorrectAndHandOff(m_main, m_shot, measured, settings, out, &Clock1200),
              SHOT_MEASURED);
    EXPECT_NE(out.log.find(", m_speedAdjForMulti : 0.000000 <-\n"), std::string::npos) << out.log;
    // The record carries the corrected values, and so does the folder's name.
    const auto results = m_results.Results();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().record.m_speed, expected.record.speed);
    EXPECT_EQ(results.back().record.m_VAngle, expected.record.VAngle);
    char name[64];
    std::snprintf(name, sizeof name, "(S %.2f)(H %.2f)(V %.2f)", expected.record.speed,
                  expected.record.HAngle, expected.record.VAngle);
    EXPECT_EQ(out.moves, std::vector<std::string>{name});
    EXPECT_EQ(m_main.m_speedJitterIndex, 1);
}

// What the accuracy runs share with the hand-off: the corrections set up from the camera, with
// the camera's own speed bands and jitter, their values in the corrected record.
TEST_F(HandOff, TheCorrectionsTakeTheSpeedBandsAndTheJitterOfTheCamera) {
    const MeasuredShot iron{CLUB_IRON, 30, 1, 1.0f, SHOT_NO_VALUE};
    auto correct = [&] {
        m_shot.SetValues({30.0f, 1.0f, 0, 0, 0});
        const int jitterIndex = m_main.m_speedJitterIndex;
        const ShotCorrection corrected = CorrectMeasuredShot(
            m_main, m_shot, iron, m_main.GetCorrectionSettings(), [](const char*) {}, &Clock1200);
        EXPECT_EQ(corrected.result.outcome, CorrectionOutcome::kCorrected);
        EXPECT_EQ(m_main.m_speedJitterIndex, jitterIndex + 1);
        EXPECT_EQ(m_shot.speed, 30.0f);  // the measured record stays as it was measured
        return corrected.record.speed;
    };
    m_main.m_speedJitterIndex = 4;
    const float plain = correct();
    m_main.m_speedJitterIndex = 4;
    EXPECT_EQ(correct(), plain);
    // The next entry of the camera's table, 0.17 against 0.15 (and the clock's 0.00 both times).
    EXPECT_NEAR(correct() - plain, 0.17f - 0.15f, 1e-4);

    std::string bands = "[vangle]\n";
    for (const VAngleBand& band : VANGLE_BANDS) bands += std::string(band.key) + "=50\n";
    platform::testing::WriteFile(m_dir / VANGLE_ADJ_FILE, bands);
    m_main.m_speedJitterIndex = 4;
    EXPECT_NEAR(correct(), plain * 1.5f, 1e-3);
}

// The side camera hands the main camera, through the pair's channel, the ball of its own
// measurement and the speed its corrected record keeps; the corrections alone publish nothing.
TEST_F(HandOff, TheSideCameraPublishesItsOwnBallAndTheSpeedItKeeps) {
    SideShotBlock& channel = *m_main.SideResults();
    ASSERT_EQ(&channel, m_side.SideResults().get());
    channel.Empty();
    m_shot.ballAreaForHAngle.Set(40, 50, 17, 18);
    m_shot.speed = 30.0f;
    m_shot.HAngle = 2.0f;
    const ShotCorrection corrected = CorrectMeasuredShot(
        m_side, m_shot, {CLUB_IRON, 30, 1, SHOT_NO_VALUE, SHOT_NO_VALUE},
        m_side.GetCorrectionSettings(), [](const char*) {}, &Clock1200);
    EXPECT_EQ(corrected.result.outcome, CorrectionOutcome::kCorrected);
    EXPECT_FALSE(channel.Peek().IsComplete());
    PublishToPartner(m_side, corrected.result);
    SideShotValues published;
    ASSERT_TRUE(channel.TakeIfComplete(published));
    EXPECT_EQ(published.ballArea.m_x, 40);
    EXPECT_EQ(published.ballArea.m_y, 50);
    EXPECT_EQ(published.ballArea.m_width, 17);
    EXPECT_EQ(published.ballArea.m_height, 18);
    EXPECT_EQ(published.speed, corrected.record.speed);
    EXPECT_NE(corrected.record.speed, 30.0f);
}

TEST_F(HandOff, AShotWithoutTheSideViewEndsUnreportedWithDashes) {
    MeasuredShot measured;
    measured.clubType = CLUB_DRIVER;
    measured.burstLength = 30;
    RecordedOutput out;
    EXPECT_EQ(CorrectAndHandOff(m_main, m_shot, measured, m_main.GetCorrectionSettings(), out,
                                &Clock1200),
              SHOT_NONE);
    EXPECT_EQ(out.moves, std::vector<std::string>{"---"});
    EXPECT_EQ(out.log, "-> No HAngle Cam2 <-\n-> No Ball <-\n");
    EXPECT_EQ(out.shotIniWrites, 0);
    EXPECT_TRUE(m_results.Results().empty());
    EXPECT_EQ(Codes(), std::vector<std::uint64_t>{});
    EXPECT_EQ(ClubPathPictures(), 0u);
}

}  // namespace

namespace {

// What the timeline observer saw.
struct SeenTimelines {
    std::mutex mutex;
    std::vector<ShotTimeline> timelines;
    static void Observe(void* context, const ShotTimeline& t) {
        auto* seen = static_cast<SeenTimelines*>(context);
        std::lock_guard lock(seen->mutex);
        seen->timelines.push_back(t);
    }
};

}  // namespace

// A reported shot hands its timeline to the observer with the hand-off's steps stamped in
// order after those the analysis stamped; the flight only for a club that has one. A shot the
// camera does not report hands none.
TEST_F(HandOff, AReportedShotPublishesItsTimelineWithEveryStepInOrder) {
    SeenTimelines seen;
    SetShotTimelineObserver(&seen, &SeenTimelines::Observe);
    struct Case {
        CMainCamera* camera;
        int clubType;
        bool reported;
        bool flight;
    };
    for (const Case& c :
         {Case{&m_main, CLUB_DRIVER, true, true}, Case{&m_main, CLUB_PUTTER, true, false},
          Case{&m_side, CLUB_IRON, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.camera->m_sensorType << " " << c.clubType);
        seen.timelines.clear();
        ShotTimeline timeline;
        timeline.Stamp(ShotTimeline::kClubPath);  // as the analysis leaves it
        timeline.Stamp(ShotTimeline::kCorrected);
        RecordedOutput out;
        EXPECT_EQ(HandOffShot(*c.camera, m_shot, {c.clubType, 30, false, &timeline}, out),
                  SHOT_MEASURED);
        Codes();
        std::lock_guard lock(seen.mutex);
        if (!c.reported) {
            EXPECT_TRUE(seen.timelines.empty());
            continue;
        }
        ASSERT_EQ(seen.timelines.size(), 1u);
        const ShotTimeline& t = seen.timelines.front();
        EXPECT_EQ(t.sensorType, c.camera->m_sensorType);
        EXPECT_EQ(t.clubType, c.clubType);
        const std::int64_t sent = t.ns[ShotTimeline::kResultSent];
        const std::int64_t answered = t.ns[ShotTimeline::kResultAnswered];
        EXPECT_LE(t.ns[ShotTimeline::kCorrected], sent);
        EXPECT_LE(sent, answered);
        if (c.flight)
            EXPECT_LE(answered, t.ns[ShotTimeline::kFlight]);
        else
            EXPECT_EQ(t.ns[ShotTimeline::kFlight], 0);
    }
    SetShotTimelineObserver(nullptr, nullptr);
}
