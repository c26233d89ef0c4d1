// Club-area detection, frame by frame on synthetic tee scenes, with the golf-client peer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "client_recorder.h"
#include "fake_camera_library.h"
#include "result_recorder.h"
#include "synthetic_tee.h"

namespace {

using namespace synthetic_tee;
using fake_camera::Library;

// Four areas side by side, in the order of the counters: driver, iron, rough, bunker.
constexpr int kAreaClubs[4] = {CLUB_DRIVER, CLUB_IRON, CLUB_ROUGH, CLUB_BUNKER};
const CRectT kAreas[4] = {
    {10, 100, 60, 60}, {90, 100, 60, 60}, {170, 100, 60, 60}, {250, 100, 60, 60}};

class ClubAreas : public camera_test::CameraFixture {
  protected:
    ClubAreas() {
        PrepareWithoutLoop(m_camera, WorkDir().c_str(), SENSOR_TOP_MAIN, 0);
        for (int area = 0; area < 4; ++area) SetArea(m_camera, kAreaClubs[area], kAreas[area]);
        m_camera.m_clubType = CLUB_IRON;
        m_camera.m_resultCallback.Set(m_clubReports.Callback());
    }

    // Balls in the areas whose bit is set (driver 1, iron 2, rough 4, bunker 8).
    Scene BallsIn(int areas) const {
        Scene scene;
        for (int area = 0; area < 4; ++area)
            if (areas & (1 << area))
                scene.spots.push_back(
                    BallAt(AtBase(m_camera, kAreas[area].m_x + 20, kAreas[area].m_y + 20)));
        return scene;
    }
    // Frames until the detection settles on one area; 0 when it did not within the limit.
    int FramesUntilSettled(const Scene& scene, int limit) {
        for (int frame = 1; frame <= limit; ++frame) {
            Step(m_camera, scene);
            if (m_camera.m_clubAreaDetection == -999) return frame;
        }
        return 0;
    }

    fake_camera::ScopedCameras m_cameras{{}};
    camera_test::ResultRecorder m_clubReports;  // outlives the camera that calls it
    CMainCamera m_camera;
    camera_test::ClientRecorder m_client;
};

TEST_F(ClubAreas, EachCombinationOfLitAreasSettlesOrIsReportedAsTheTableSays) {
    struct Case {
        int lit;  // driver 1, iron 2, rough 4, bunker 8
        const char* line;
        int club;  // -1: reported
        std::vector<std::uint8_t> record;
    };
    const Case cases[] = {
        {1, "-> bDriver <-\n", CLUB_DRIVER, {}},
        {2, "-> bIron <-\n", CLUB_IRON, {}},
        {4, "-> bIronRough <-\n", CLUB_ROUGH, {}},
        {8, "-> bIronBunker <-\n", CLUB_BUNKER, {}},
        {1 | 2, "-> bDriver bIron <-\n", CLUB_IRON, {}},
        {1 | 4, "-> bDriver bIronRough <-\n", -1, {1, 0, 0, 1, 0}},
        {1 | 8, "-> bDriver bIronBunker <-\n", -1, {1, 0, 0, 0, 1}},
        {2 | 4, "-> bIron bIronRough <-\n", -1, {0, 1, 0, 1, 0}},
        {2 | 8, "-> bIron bIronBunker <-\n", -1, {0, 1, 0, 0, 1}},
        {4 | 8, "-> bIronRough bIronBunker <-\n", -1, {0, 0, 0, 1, 1}},
        {1 | 2 | 4, "-> bDriver bIron bIronRough <-\n", -1, {1, 1, 0, 1, 0}},
        {1 | 2 | 8, "-> bDriver bIron bIronBunker <-\n", -1, {1, 1, 0, 0, 1}},
        {2 | 4 | 8, "-> bIronRough bIron bIronBunker <-\n", -1, {0, 1, 0, 1, 1}},
        // The client has always seen the iron area in this one too.
        {1 | 4 | 8, "-> bDriver bIron bIronRough bIronBunker <-\n", -1, {1, 1, 0, 1, 1}},
        {1 | 2 | 4 | 8, "-> bDriver bIron bIronRough bIronBunker <-\n", -1, {1, 1, 0, 1, 1}},
    };
    std::size_t reports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_camera.m_clubType = CLUB_IRON;
        m_camera.SetClubAreaDetection(1);
        // Watching, each lit area one step short of its threshold (808 for the driver at its
        // "Slow" step of 1, 121 for the others at 4), so this frame's find lights it.
        m_camera.m_clubAreaDetection = 121;
        for (int area = 0; area < 4; ++area)
            if (c.lit & (1 << area)) m_camera.m_clubAreaCount[area] = area == 0 ? 807 : 117;
        m_clubReports.Clear();
        m_log.Clear();

        EXPECT_EQ(Step(m_camera, BallsIn(c.lit)), 1);

        EXPECT_TRUE(m_log.Contains(c.line)) << m_log.Text();
        if (c.club >= 0) {
            EXPECT_EQ(m_camera.m_clubType, c.club);
            EXPECT_EQ(m_camera.m_clubAreaDetection, -999);
            const auto clubReports = m_clubReports.Records();
            ASSERT_EQ(clubReports.size(), 1u);
            EXPECT_EQ(clubReports[0].m_HAngle, SHOT_NO_VALUE);
            EXPECT_EQ(clubReports[0].m_VAngle, static_cast<float>(c.club));
            EXPECT_EQ(clubReports[0].m_speed, 0.0f);
            EXPECT_EQ(clubReports[0].m_clubType, 0);
        } else {
            EXPECT_EQ(m_camera.m_clubType, CLUB_IRON);
            EXPECT_EQ(m_camera.m_clubAreaDetection, 122);
            for (int area = 0; area < 4; ++area) EXPECT_EQ(m_camera.m_clubAreaCount[area], 0);
            const std::uint8_t flags[4] = {c.record[0], c.record[1], c.record[3], c.record[4]};
            for (int area = 0; area < 4; ++area)
                EXPECT_EQ(m_camera.m_clubAreaFlags[area], flags[area]);
            EXPECT_TRUE(m_clubReports.Records().empty());
            // The payload is valid until the next one is written: the client reads it now.
            m_client.Sync();
            const auto received = m_client.Received(SENSOR_CLUB_AREAS);
            ASSERT_EQ(received.size(), ++reports);
            EXPECT_EQ(received.back().lParam, 5);
            EXPECT_EQ(received.back().payload, c.record);
        }
    }
    m_client.Sync();
    EXPECT_EQ(m_client.Received(SENSOR_CLUB_AREAS).size(), 10u);
}

TEST_F(ClubAreas, TheDetectionWarmsUpFor120FramesAndEachAreaLightsAfterItsCount) {
    struct Case {
        int lit;
        int driverReady;
        int wantFrames;
    };
    // Iron: lit after 31 frames, settled once the warm-up is over; driver: 2 x 404 steps of
    // 1 ("Slow") or of 4 ("Fast").
    for (const Case c : {Case{2, 0, 121}, Case{1, 1, 202}, Case{1, 0, 808}}) {
        SCOPED_TRACE(testing::Message() << c.lit << " driverReady " << c.driverReady);
        m_camera.m_clubType = CLUB_IRON;
        m_camera.m_driverReady = c.driverReady;
        m_camera.SetClubAreaDetection(1);
        const Scene scene = BallsIn(c.lit);
        for (int frame = 1; frame <= 31; ++frame) Step(m_camera, scene);
        if (c.lit == 2) {
            EXPECT_EQ(m_camera.m_clubAreaCount[1], 124);
        }
        EXPECT_EQ(FramesUntilSettled(scene, 1000), c.wantFrames - 31);
        EXPECT_EQ(m_camera.m_clubType, c.lit == 2 ? CLUB_IRON : CLUB_DRIVER);
    }
}

TEST_F(ClubAreas, ASeenCombinationIsReportedOnceUntilTheDetectionStartsAgain) {
    m_camera.SetClubAreaDetection(1);
    const Scene roughAndBunker = BallsIn(4 | 8);
    // Reported at the end of the warm-up, then every 31 frames when the counters are lit again.
    for (int frame = 1; frame <= 121; ++frame) Step(m_camera, roughAndBunker);
    m_client.Sync();  // the client reads the payload before the next one is written
    for (int frame = 122; frame <= 200; ++frame) Step(m_camera, roughAndBunker);
    EXPECT_EQ(m_camera.m_clubAreaDetection, 201);
    m_client.Sync();
    ASSERT_EQ(m_client.Received(SENSOR_CLUB_AREAS).size(), 1u);
    EXPECT_EQ(m_client.Received(SENSOR_CLUB_AREAS)[0].payload,
              (std::vector<std::uint8_t>{0, 0, 0, 1, 1}));

    // The same pair after a restart is news again.
    m_camera.SetClubAreaDetection(1);
    for (int area = 0; area < 4; ++area) EXPECT_EQ(m_camera.m_clubAreaFlags[area], 0);
    for (int frame = 1; frame <= 121; ++frame) Step(m_camera, roughAndBunker);
    m_client.Sync();
    EXPECT_EQ(m_client.Received(SENSOR_CLUB_AREAS).size(), 2u);
}

TEST_F(ClubAreas, TheSideCameraOnlyKeepsItsOwnFlagsAndClubType) {
    CSideCamera side;
    PrepareWithoutLoop(side, WorkDir().c_str(), SENSOR_TOP_SIDE, 1);
    side.m_resultCallback.Set(m_clubReports.Callback());
    side.NotifyClubAreas(1, 0, 1, 0);
    EXPECT_EQ(side.m_clubAreaFlags[0], 1);
    EXPECT_EQ(side.m_clubAreaFlags[2], 1);
    side.ReportClubType(CLUB_ROUGH);
    EXPECT_TRUE(m_clubReports.Records().empty());

    // The main camera reports the same change, once.
    m_camera.NotifyClubAreas(1, 0, 1, 0);
    m_camera.NotifyClubAreas(1, 0, 1, 0);
    m_client.Sync();
    EXPECT_EQ(m_client.Received(SENSOR_CLUB_AREAS).size(), 1u);
}

TEST_F(ClubAreas, AnAreaWithMoreThan1014BrightPixelsHoldsNoBall) {
    SetArea(m_camera, CLUB_IRON, {20, 100, 280, 200});
    for (int extra : {44, 45}) {
        SCOPED_TRACE(extra);
        Scene scene;
        scene.spots = {PatchAt(AtBase(m_camera, 150, 200), 20, 20, kBall),  // 400 pixels
                       PatchAt(AtBase(m_camera, 30, 110), 57, 10, 200),     // 570, no ball
                       PatchAt(AtBase(m_camera, 30, 130), extra, 1, 200)};
        scene.RenderInto(m_camera);
        EXPECT_EQ(m_camera.ScanAreaForBall(CLUB_IRON), extra == 44);
    }
}

TEST_F(ClubAreas, TheAreaScanTakesBunkerRulesFromTheCameraAndTheTriggerLevelFromTheArea) {
    SetArea(m_camera, CLUB_BUNKER, kAreas[1]);  // the iron area's place
    struct Case {
        int cameraClub;
        int area;
        unsigned char sand;
        unsigned char club;  // in the trigger window above the ball; 0: none
        bool want;
    };
    const Case cases[] = {
        {CLUB_IRON, CLUB_IRON, 105, 0, false},   // sand counts as surroundings
        {CLUB_BUNKER, CLUB_IRON, 105, 0, true},  // not on a camera in bunker mode
        {CLUB_IRON, CLUB_IRON, 0, 155, false},   // above the trigger level 150
        {CLUB_IRON, CLUB_BUNKER, 0, 155, true},  // below the bunker's 160
        {CLUB_IRON, CLUB_BUNKER, 0, 165, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cameraClub << " area " << c.area);
        m_camera.m_clubType = c.cameraClub;
        Scene scene;
        if (c.sand) scene.spots.push_back(PatchAt(AtBase(m_camera, 90, 100), 60, 60, c.sand));
        scene.spots.push_back(BallAt(AtBase(m_camera, 110, 120)));
        if (c.club) scene.spots.push_back(PatchAt(AtBase(m_camera, 100, 80), 30, 20, c.club));
        scene.RenderInto(m_camera);
        EXPECT_EQ(m_camera.ScanAreaForBall(c.area), c.want);
    }
    // Without side effects.
    EXPECT_EQ(m_camera.GetTrackedAreas().foundBall.m_width, 0);
}

TEST_F(ClubAreas, TheDetectionUsesTheAreasAsSetUpAndCountsSaturate) {
    m_camera.SetClubAreaDetection(1);
    m_camera.m_roiMoved = 1;
    Step(m_camera, BallsIn(0));
    ASSERT_EQ(Library::Get().Calls("SetStartPos").size(), 1u);
    EXPECT_FALSE(m_camera.m_roiMoved);

    // Watching an empty tee for ever.
    m_camera.m_clubAreaDetection = INT_MAX;
    Step(m_camera, BallsIn(0));
    EXPECT_EQ(m_camera.m_clubAreaDetection, INT_MAX);
    // A ball that lies in an area during the warm-up for ever.
    m_camera.m_clubAreaDetection = 5;
    m_camera.m_clubAreaCount[1] = INT_MAX - 1;
    Step(m_camera, BallsIn(2));
    EXPECT_EQ(m_camera.m_clubAreaCount[1], INT_MAX);
    EXPECT_EQ(m_camera.m_clubAreaDetection, 6);
}

TEST_F(ClubAreas, PutterAndAnEndedDetectionLeaveTheFrameToTheTracking) {
    for (int club : {CLUB_PUTTER, CLUB_IRON}) {
        SCOPED_TRACE(club);
        m_camera.m_clubType = club;
        m_camera.SetClubAreaDetection(club == CLUB_PUTTER ? 1 : 0);
        m_camera.m_readyCount = 0;
        Step(m_camera, BallsIn(2));
        EXPECT_EQ(m_camera.m_clubAreaCount[1], 0);
        EXPECT_EQ(m_camera.m_readyCount, club == CLUB_PUTTER ? 0 : 4);
    }
}

}  // namespace
