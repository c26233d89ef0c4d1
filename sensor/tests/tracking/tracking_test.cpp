// Ball tracking and the shot trigger, frame by frame on synthetic tee scenes.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "common/sensor_helpers.h"
#include "common/side_shot_block.h"
#include "fake_camera_library.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/testing/manual_clock.h"
#include "synthetic_tee.h"
#include "tracking/ball_scan.h"

namespace {

using namespace synthetic_tee;
using fake_camera::Library;

constexpr int kIronX = 100, kIronY = 160, kIronWidth = 140, kIronHeight = 120;

class Tracking : public camera_test::CameraFixture {
  protected:
    Tracking() {
        PrepareWithoutLoop(m_camera, WorkDir().c_str(), SENSOR_TOP_MAIN, 0);
        m_camera.m_analyzeShotOverride = [this](CMainCamera& camera) {
            ++m_analyses;
            m_analysingDuringAnalysis = camera.m_isAnalysing;
            return m_analysis;
        };
        SetArea(m_camera, CLUB_DRIVER, {20, 20, 80, 60});
        SetArea(m_camera, CLUB_IRON, {kIronX, kIronY, kIronWidth, kIronHeight});
        SetArea(m_camera, CLUB_ROUGH, {250, 160, 60, 100});
        SetArea(m_camera, CLUB_BUNKER, {kIronX, kIronY, kIronWidth, kIronHeight});
        SetArea(m_camera, CLUB_PUTTER, {kIronX, kIronY, kIronWidth, kIronHeight});
        m_camera.m_clubType = CLUB_IRON;
        m_ballScene.spots = {BallAt(AtBase(m_camera, 150, 200))};
    }

    // Runs frames of the scene until the ball is ready; the number of frames it took, or 0.
    int FramesUntilReady(const Scene& scene, int limit = 300) {
        for (int frame = 1; frame <= limit; ++frame) {
            Step(m_camera, scene);
            if (m_camera.m_ballState == BALL_READY) return frame;
        }
        return 0;
    }
    void MakeReady() {
        m_camera.m_readyCount = 0;
        m_camera.m_emptyCount = 0;
        ASSERT_EQ(FramesUntilReady(m_ballScene), 101);
        ASSERT_TRUE(m_camera.m_roiMoved);
    }
    Scene BallInRegionScene(int x, int y) const {
        Scene scene;
        scene.spots = {BallAt(InRegion(m_camera, x, y))};
        return scene;
    }
    std::vector<fake_camera::Call> Moves() const { return Library::Get().Calls("SetStartPos"); }

    fake_camera::ScopedCameras m_cameras{{}};
    CMainCamera m_camera;
    Scene m_ballScene;
    Scene m_emptyScene;
    AnalysisResult m_analysis = SHOT_NONE;
    int m_analyses = 0;
    int m_analysingDuringAnalysis = -1;
};

TEST_F(Tracking, ABallThatStaysIsReadyOnThe101stFrameFromZeroAndThe102ndFromTheStart) {
    struct Case {
        int startCount;
        int wantFrames;
    };
    for (const Case c : {Case{0, 101}, Case{-1, 102}}) {
        SCOPED_TRACE(c.startCount);
        Library::Get().Reset({});
        CMainCamera camera;
        PrepareWithoutLoop(camera, WorkDir().c_str(), SENSOR_TOP_MAIN, 0);
        camera.m_clubType = CLUB_IRON;
        SetArea(camera, CLUB_IRON, {kIronX, kIronY, kIronWidth, kIronHeight});
        SetArea(camera, CLUB_DRIVER, {20, 20, 80, 60});
        camera.m_readyCount = c.startCount;
        camera.m_emptyCount = c.startCount;
        Scene scene;
        scene.spots = {BallAt(AtBase(camera, 150, 200))};
        int frames = 0;
        while (camera.m_ballState != BALL_READY && frames < 300) {
            Step(camera, scene);
            ++frames;
            EXPECT_EQ(camera.m_readyCount, c.startCount + 4 * frames);
        }
        EXPECT_EQ(frames, c.wantFrames);
        EXPECT_EQ(camera.m_readyCount, c.startCount + 4 * c.wantFrames);
    }
}

TEST_F(Tracking, TheRegionMovesOntoTheBallOnThe51stFrameAndTheAreasMoveWithIt) {
    m_camera.m_readyCount = 0;
    m_camera.m_emptyCount = 0;
    for (int frame = 1; frame <= 50; ++frame) Step(m_camera, m_ballScene);
    EXPECT_TRUE(Moves().empty());
    const CRectT ball = m_camera.GetTrackedAreas().foundBall;
    ASSERT_GT(ball.m_width, 0);
    Library::Get().Reset({});  // only the calls of the move

    Step(m_camera, m_ballScene);
    const int baseX = 972 - 160, baseY = 612 - 160;
    const int startX = baseX + ball.m_x - 160, startY = baseY + ball.m_y - 240;
    const std::vector<fake_camera::Call> moves = Moves();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].values, (std::vector<int>{startX, startY}));
    EXPECT_TRUE(m_camera.m_roiMoved);
    EXPECT_EQ(m_camera.m_roiShift.x, baseX - startX);
    EXPECT_EQ(m_camera.m_roiShift.y, baseY - startY);
    const CRectT moved = m_camera.GetAreaRect(CLUB_IRON);
    EXPECT_EQ(moved.m_x, kIronX + baseX - startX);
    EXPECT_EQ(moved.m_y, kIronY + baseY - startY);
    EXPECT_EQ(moved.m_width, kIronWidth);
    EXPECT_EQ(moved.m_height, kIronHeight);
    // The gain is set again once the ball fills the view differently.
    const auto controls = Library::Get().Calls("SetControlValue");
    ASSERT_FALSE(controls.empty());
    EXPECT_EQ(controls.back().values, (std::vector<int>{Duvix_GAIN, 300, Duvix_FALSE}));

    // From now on the ball is where the move put it, and the tracking keeps finding it there.
    for (int frame = 52; frame <= 101; ++frame) {
        Step(m_camera, m_ballScene);
        ASSERT_EQ(m_camera.m_readyCount, 4 * frame) << frame;
    }
    EXPECT_EQ(m_camera.m_ballState, BALL_READY);
    const CRectT held = m_camera.GetTrackedAreas().foundBall;
    EXPECT_NEAR(held.m_x, 160, 4);
    EXPECT_NEAR(held.m_y, 240, 4);
    EXPECT_EQ(Moves().size(), 1u);
}

TEST_F(Tracking, AnEmptyTeePutsTheRegionBackAfter51FramesAndRestartsTheDetectionAfter101) {
    struct Case {
        int club;
        int wantDetection;
    };
    for (const Case c : {Case{CLUB_IRON, 1}, Case{CLUB_PUTTER, 0}}) {
        SCOPED_TRACE(c.club);
        m_camera.m_clubType = c.club;
        m_camera.m_ballState = BALL_EMPTY;
        m_camera.m_readyCount = 0;
        m_camera.m_emptyCount = 0;
        m_camera.m_clubAreaDetection = -999;
        for (int frame = 1; frame <= 60; ++frame) Step(m_camera, m_ballScene);
        ASSERT_TRUE(m_camera.m_roiMoved);
        Library::Get().Reset({});

        for (int frame = 1; frame <= 101; ++frame) {
            Step(m_camera, m_emptyScene);
            EXPECT_EQ(m_camera.m_emptyCount, 4 * frame);
            EXPECT_EQ(m_camera.m_roiMoved, frame < 51 ? 1 : 0) << frame;
            EXPECT_EQ(m_camera.m_clubAreaDetection, frame < 101 ? -999 : c.wantDetection);
        }
        const std::vector<fake_camera::Call> moves = Moves();
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].values, (std::vector<int>{812, 452}));
        EXPECT_EQ(m_camera.m_roiShift.x, 0);
        EXPECT_EQ(m_camera.m_roiShift.y, 0);
        // A miss clears what the tracking held.
        const auto held = m_camera.GetTrackedAreas();
        EXPECT_EQ(held.foundBall.m_width, 0);
        EXPECT_EQ(held.trigger.m_width, 0);
        EXPECT_EQ(held.ballCheck.m_width, 0);
        EXPECT_EQ(m_analyses, 0);
    }
}

TEST_F(Tracking, TheBallLeavingFiresTheAnalysisInThatFrameAndItsResultSetsTheState) {
    struct Case {
        AnalysisResult analysis;
        int wantState;
        int wantEmptyCount;
        int wantResult;
        const char* wantLine;
    };
    const Case cases[] = {
        {SHOT_MEASURED, BALL_SHOT, 0, 1, "-> 공이 날라갔다. <-\n"},
        {SHOT_EMPTY_SWING, BALL_READY, 4, 1, "-> 빈스윙 이거나 빛이 깜박였다. <-\n"},
        {SHOT_NONE, BALL_EMPTY, 0, 1, "-> 공이 안보인다. <-\n"},
        {SHOT_LOW_FPS, BALL_EMPTY, 0, SHOT_LOW_FPS, "-> LOW FPS <-\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wantLine);
        m_camera.m_ballState = BALL_EMPTY;
        MakeReady();
        m_analysis = c.analysis;
        m_analyses = 0;
        m_log.Clear();

        EXPECT_EQ(Step(m_camera, m_emptyScene), c.wantResult);
        EXPECT_EQ(m_analyses, 1);
        EXPECT_EQ(m_analysingDuringAnalysis, 1);
        EXPECT_EQ(m_camera.m_isAnalysing, 0);
        EXPECT_EQ(m_camera.m_ballState, c.wantState);
        EXPECT_EQ(m_camera.m_readyCount, 0);
        EXPECT_EQ(m_camera.m_emptyCount, c.wantEmptyCount);
        EXPECT_TRUE(m_log.Contains(c.wantLine)) << m_log.Text();
        // Every outcome starts the next shot from clean buffers.
        EXPECT_EQ(m_camera.m_frame[160 * 320 + 250], 0);
        EXPECT_EQ(m_camera.m_prevFrames[3][160 * 320 + 250], 0);
    }
}

TEST_F(Tracking, AfterAnEmptySwingTheBallIsCountedInAgainWhileItStaysReady) {
    MakeReady();
    m_analysis = SHOT_EMPTY_SWING;
    Step(m_camera, m_emptyScene);
    ASSERT_EQ(m_camera.m_ballState, BALL_READY);
    // The presence test looks where the ball was held, in the moved region.
    const Scene back = BallInRegionScene(162, 240);
    Step(m_camera, back);
    EXPECT_EQ(m_camera.m_readyCount, 4);
    EXPECT_EQ(m_camera.m_emptyCount, 0);
    EXPECT_EQ(m_analyses, 1);
}

TEST_F(Tracking, TheClubEnteringTheTriggerWindowFiresWhileTheBallStays) {
    MakeReady();
    const CRectT trigger = m_camera.GetTrackedAreas().trigger;
    Scene swing = BallInRegionScene(162, 240);
    Step(m_camera, swing);
    ASSERT_EQ(m_analyses, 0);
    swing.spots.push_back(
        PatchAt(InRegion(m_camera, trigger.m_x + 10, trigger.m_y + 5), 30, 20, 200));
    Step(m_camera, swing);
    EXPECT_EQ(m_analyses, 1);
}

TEST_F(Tracking, AClubHeadOverTheBallsPlaceFiresOnceTheBallHasLeftTheTriggerWindowBehind) {
    // A fast drive: within one frame the ball flies past the trigger window, and the head,
    // as bright as the ball, lies over its place. Head shapes beside, behind and over the
    // place, each on a ball that is ready; only the head over it is the ball leaving.
    struct Case {
        const char* what;
        int x, y, width, height;  // the head, in the region, from the ball's top-left corner
        bool fires;
    };
    const Case cases[] = {
        {"the head at address, touching the ball from behind", -20, 21, 60, 40, false},
        {"the head's toe beside the ball", 22, -3, 40, 30, false},
        {"the head over the ball's place", -20, -3, 60, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_camera.m_ballState = BALL_EMPTY;
        MakeReady();
        m_analyses = 0;
        const CRectT ball = m_camera.GetTrackedAreas().foundBall;
        Scene swing = BallInRegionScene(ball.m_x, ball.m_y);
        Step(m_camera, swing);
        ASSERT_EQ(m_analyses, 0);
        Scene frame;
        if (!c.fires) frame = swing;
        frame.spots.push_back(
            PatchAt(InRegion(m_camera, ball.m_x + c.x, ball.m_y + c.y), c.width, c.height, 200));
        Step(m_camera, frame);
        EXPECT_EQ(m_analyses, c.fires ? 1 : 0);
    }
}

TEST_F(Tracking, AFoundBallIsAsWideAsABallWhereverItLiesOnTheSearchGrid) {
    // The presence test looks at the middle of the found ball, by its width: a ball found
    // narrower than it is has it look at the ball's rim, and a ball at rest fires the trigger.
    // A resting ball as the rig draws it (above 160 '#', above 110 '+'), three columns right
    // of the search grid and four rows above it: the scan finds it at (160, 240), where the
    // first edge probe, five columns in and six rows down, crosses only the ball's rim.
    static constexpr const char* kBall[] = {
        "...........+++++..........", "........+++#####++........", ".......+###########+......",
        "......+#############+.....", ".....+###############+....", "....+#################....",
        "....##################+...", "...+##################+...", "...+###################...",
        "...####################+..", "...+###################+..", "...####################+..",
        "...+###################...", "...+##################+...", "....##################+...",
        "....+#################....", ".....+###############+....", "......+#############+.....",
        ".......+###########+......", "........+#######+++.......", "..........++++++..........",
    };
    const CWhiteNum& p = m_camera.m_whiteNum;
    std::vector<unsigned char> image(static_cast<std::size_t>(p.m_roiWidth) * p.m_roiHeight, kMat);
    for (int row = 0; row < 21; ++row)
        for (int column = 0; column < 26; ++column) {
            const char c = kBall[row][column];
            image[(236 + row) * p.m_roiWidth + 160 + column] = c == '#'   ? 200
                                                               : c == '+' ? 140
                                                                          : kMat;
        }
    const BallScan scan = MakeBallScan(p, image.data(), CLUB_DRIVER, CLUB_DRIVER, CRectT());
    CRectT found;
    // A search whose grid starts where the region move put the ball's corner.
    ASSERT_TRUE(ScanForBall(scan, CRectT(160, 240, 23 + 88, 17 + 88), found));
    EXPECT_EQ(found.m_x, 160);
    EXPECT_EQ(found.m_y, 240);
    EXPECT_GE(found.m_width, p.m_ballWidth);
    EXPECT_TRUE(m_camera.IsBallAt(&found, 3, 3, image.data()));
}

TEST_F(Tracking, ABallWhoseMiddleLiesInTheClubAreaIsFoundAtEveryEdge) {
    // The ball's middle on each edge of the iron area, and half a ball outside it.
    struct Case {
        const char* what;
        int middleX, middleY;
        bool found;
    };
    const int half = kBallSize / 2;
    const Case cases[] = {
        {"on the top edge", kIronX + 50, kIronY, true},
        {"on the left edge", kIronX, kIronY + 50, true},
        {"on the bottom edge", kIronX + 50, kIronY + kIronHeight - 1, true},
        {"on the right edge", kIronX + kIronWidth - 1, kIronY + 50, true},
        {"half a ball above the top", kIronX + 50, kIronY - half - 2, false},
        {"half a ball left of the left edge", kIronX - half - 2, kIronY + 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.spots = {BallAt(AtBase(m_camera, c.middleX - half, c.middleY - half))};
        scene.RenderInto(m_camera);
        EXPECT_EQ(m_camera.FindBall(), c.found);
    }
}

TEST_F(Tracking, AClubInTheTriggerWindowBeforeReadyMeansNoBallToWaitOn) {
    m_camera.m_readyCount = 0;
    m_camera.m_emptyCount = 0;
    Scene addressing = m_ballScene;
    // Above the ball, inside the window the trigger watches and above the ball's clear
    // surroundings; too wide to pass for a ball itself.
    addressing.spots.push_back(PatchAt(AtBase(m_camera, 120, 156), 80, 20, 200));
    for (int frame = 0; frame < 10; ++frame) {
        Step(m_camera, addressing);
        EXPECT_EQ(m_camera.m_readyCount, 0);
    }
    EXPECT_EQ(m_camera.GetTrackedAreas().foundBall.m_width, 0);
    Step(m_camera, m_ballScene);
    EXPECT_EQ(m_camera.m_readyCount, 4);
}

TEST_F(Tracking, TheTriggerLevelIsTheBunkersOwnForBunkerAndTheWindowIsClampedInPlace) {
    struct Case {
        int club;
        unsigned char level;
        bool want;
    };
    for (const Case c : {Case{CLUB_IRON, 155, true}, Case{CLUB_BUNKER, 155, false},
                         Case{CLUB_BUNKER, 165, true}, Case{CLUB_IRON, 150, false}}) {
        SCOPED_TRACE(testing::Message() << c.club << " " << int{c.level});
        Scene scene;
        scene.spots = {PatchAt(AtBase(m_camera, 300, 0), 20, 20, c.level)};
        scene.RenderInto(m_camera);
        CRectT window(290, -10, 60, 40);
        EXPECT_EQ(m_camera.IsTriggered(&window, c.club), c.want);
        EXPECT_EQ(window.m_x, 290);
        EXPECT_EQ(window.m_y, 0);
        EXPECT_EQ(window.m_width, 30);
        EXPECT_EQ(window.m_height, 40);
    }
}

TEST_F(Tracking, BunkerSandAroundTheBallHidesItFromEveryClubButBunker) {
    // Sand brighter than the clear level, darker than a ball window needs.
    Scene bunker;
    bunker.spots = {PatchAt(AtBase(m_camera, 100, 160), 140, 120, 105),
                    BallAt(AtBase(m_camera, 150, 200))};
    struct Case {
        int club;
        bool want;
    };
    for (const Case c : {Case{CLUB_IRON, false}, Case{CLUB_BUNKER, true}}) {
        SCOPED_TRACE(c.club);
        m_camera.m_clubType = c.club;
        bunker.RenderInto(m_camera);
        EXPECT_EQ(m_camera.FindBall(), c.want);
    }
    // Bunker keeps the scan grid's rectangle (no edge refinement) and searches down to the
    // bunker area, leaving the room for the splash.
    const auto held = m_camera.GetTrackedAreas();
    EXPECT_EQ(held.foundBall.m_width, 17);
    EXPECT_EQ(held.foundBall.m_height, 17);
    EXPECT_EQ(held.ballCheck.m_x, 40);
    EXPECT_EQ(held.ballCheck.m_y, 52);
    EXPECT_EQ(held.ballCheck.m_width, 240);
    EXPECT_EQ(held.ballCheck.m_height, kIronY - 22 - 52);

    // Its region move leaves the ball 30 rows above the bottom, where the tracking then finds it.
    m_camera.m_readyCount = 0;
    m_camera.m_emptyCount = 0;
    EXPECT_EQ(FramesUntilReady(bunker), 101);
    const CRectT ball = m_camera.GetTrackedAreas().foundBall;
    EXPECT_NEAR(ball.m_y, 290, 4);
}

TEST_F(Tracking, TheBallCheckAreaAndTheTriggerWindowFollowTheClubType) {
    // The ball as the scan finds it: a 20-pixel square at (150, 200) is first seen at
    // (152, 196); the edge probes make it (149, 196, 21, 17).
    Scene square;
    square.spots = {PatchAt(AtBase(m_camera, 150, 200), 20, 20, kBall)};
    struct Case {
        int club;
        int sensorType;
        CRectT wantCheck;
    };
    const Case cases[] = {
        {CLUB_DRIVER, SENSOR_TOP_MAIN, {40, 0, 240, 192}},
        {CLUB_IRON, SENSOR_TOP_MAIN, {40, 64, 240, 128}},
        {CLUB_ROUGH, SENSOR_TOP_SIDE, {40, 64, 240, 128}},
        {CLUB_PUTTER, SENSOR_TOP_MAIN, {107, 52, 100, 140}},
        {CLUB_IRON, SENSOR_CHECK_VIEW, {0, 0, 480, 192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.club << " / " << c.sensorType);
        Library::Get().Reset({});
        CMainCamera camera;
        PrepareWithoutLoop(camera, WorkDir().c_str(), c.sensorType, 0);
        camera.m_clubType = c.club;
        const CRectT area(100, 160, 140, 120);
        square.spots = {PatchAt(AtBase(camera, 150, 200), 20, 20, kBall)};
        square.RenderInto(camera);
        ASSERT_TRUE(camera.FindBall(&area));
        const auto held = camera.GetTrackedAreas();
        EXPECT_EQ(held.foundBall.m_x, 149);
        EXPECT_EQ(held.foundBall.m_y, 196);
        EXPECT_EQ(held.foundBall.m_width, 21);
        EXPECT_EQ(held.foundBall.m_height, 17);
        EXPECT_EQ(held.ballCheck.m_x, c.wantCheck.m_x);
        EXPECT_EQ(held.ballCheck.m_y, c.wantCheck.m_y);
        EXPECT_EQ(held.ballCheck.m_width, c.wantCheck.m_width);
        EXPECT_EQ(held.ballCheck.m_height, c.wantCheck.m_height);
        const CRectT& ball = held.foundBall;
        EXPECT_EQ(held.trigger.m_x, ball.m_x + ball.m_width / 2 - 30);
        EXPECT_EQ(held.trigger.m_y, ball.m_y - 44);
        EXPECT_EQ(held.trigger.m_width, 60);
        EXPECT_EQ(held.trigger.m_height, 40);
    }
}

TEST_F(Tracking, AFindIntoAnOutRectangleChangesNothingElse) {
    m_ballScene.RenderInto(m_camera);
    const CRectT area(kIronX, kIronY, kIronWidth, kIronHeight);
    CRectT out;
    out.m_state = 2;
    ASSERT_TRUE(m_camera.FindBall(&area, nullptr, &out));
    EXPECT_EQ(out.m_x, 148);
    EXPECT_EQ(out.m_y, 200);
    EXPECT_EQ(out.m_state, 2);
    EXPECT_EQ(m_camera.GetTrackedAreas().foundBall.m_width, 0);
    // The image searched may be another than the current frame.
    std::vector<unsigned char> other(320 * 320);
    m_emptyScene.Render(other.data(), 320, 320, RegionStart(m_camera));
    EXPECT_FALSE(m_camera.FindBall(&area, other.data(), &out));
}

TEST_F(Tracking, ABallInsideTheWidenedDriverAreaBelongsToTheDriverOnly) {
    // The iron area holds the driver area; a ball just left of and above it is still the
    // driver's, one farther off is the iron's.
    SetArea(m_camera, CLUB_IRON, {0, 0, 320, 320});
    SetArea(m_camera, CLUB_DRIVER, {100, 100, 60, 60});
    struct Case {
        int x, y, club;
        bool want;
    };
    for (const Case c : {Case{90, 90, CLUB_IRON, false}, Case{130, 130, CLUB_IRON, false},
                         Case{60, 60, CLUB_IRON, true}, Case{200, 200, CLUB_IRON, true},
                         Case{90, 90, CLUB_DRIVER, true}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " club " << c.club);
        m_camera.m_clubType = c.club;
        Scene scene;
        scene.spots = {BallAt(AtBase(m_camera, c.x, c.y))};
        scene.RenderInto(m_camera);
        const CRectT iron = m_camera.GetAreaRect(CLUB_IRON);
        CRectT out;
        EXPECT_EQ(m_camera.FindBall(&iron, nullptr, &out), c.want);
    }
}

TEST_F(Tracking, TheLostCountEndsTheReadyStateAfterMoreThan303FramesOfFailedFollows) {
    MakeReady();
    m_analysis = SHOT_EMPTY_SWING;
    // The held ball is still there, but the follow search finds a dimmer blob first, one that
    // passes the ball window and fails the presence test.
    Scene flicker;
    flicker.spots = {BallAt(InRegion(m_camera, 100, 240)),
                     PatchAt(InRegion(m_camera, 144, 230), 20, 20, 130)};
    const CRectT held(100, 240, 20, 20);
    auto frame = [&] {
        {
            std::lock_guard lock(m_camera.m_areaLock);
            held.CopyTo(m_camera.m_trackedAreas.foundBall);
        }
        Step(m_camera, flicker);
    };
    for (int k = 1; k <= 303; ++k) {
        frame();
        ASSERT_EQ(m_camera.m_lostCount, 4 * k);
        ASSERT_EQ(m_camera.m_emptyCount, 0);
    }
    EXPECT_EQ(m_analyses, 0);
    frame();
    EXPECT_EQ(m_camera.m_lostCount, 4 * 304);
    EXPECT_EQ(m_camera.m_emptyCount, 4);
    EXPECT_EQ(m_camera.m_readyCount, 0);
    EXPECT_EQ(m_analyses, 1);

    // A follow that finds the ball where it passes the presence test forgets the losses.
    const Scene still = BallInRegionScene(100, 240);
    {
        std::lock_guard lock(m_camera.m_areaLock);
        held.CopyTo(m_camera.m_trackedAreas.foundBall);
    }
    Step(m_camera, still);
    EXPECT_EQ(m_camera.m_lostCount, 0);
}

TEST_F(Tracking, CountersThatGrowOnAnIdleTeeStopAtTheLargestInt) {
    m_camera.m_readyCount = INT_MAX - 2;
    Step(m_camera, m_ballScene);
    EXPECT_EQ(m_camera.m_readyCount, INT_MAX);
    EXPECT_EQ(m_camera.m_ballState, BALL_READY);

    m_camera.m_ballState = BALL_EMPTY;
    m_camera.m_emptyCount = INT_MAX - 1;
    m_camera.m_clubAreaDetection = -999;
    Step(m_camera, m_emptyScene);
    EXPECT_EQ(m_camera.m_emptyCount, INT_MAX);
    EXPECT_EQ(m_camera.m_readyCount, 0);

    m_camera.m_ballState = BALL_EMPTY;
    m_camera.m_clubAreaDetection = -999;  // the empty tee restarted it
    MakeReady();
    m_camera.m_lostCount = INT_MAX - 1;
    m_analysis = SHOT_EMPTY_SWING;
    // The lost count grows only in a frame that fails the follow; see the lost count test.
    Scene flicker;
    flicker.spots = {BallAt(InRegion(m_camera, 100, 240)),
                     PatchAt(InRegion(m_camera, 144, 230), 20, 20, 130)};
    {
        std::lock_guard lock(m_camera.m_areaLock);
        CRectT(100, 240, 20, 20).CopyTo(m_camera.m_trackedAreas.foundBall);
    }
    Step(m_camera, flicker);
    EXPECT_EQ(m_camera.m_lostCount, INT_MAX);
}

TEST_F(Tracking, TheSetupModesMoveTheRegionAndLeaveTheTrackingAlone) {
    MakeReady();
    const int ready = m_camera.m_readyCount;
    Library::Get().Reset({});

    // "Check light" with "view front": the region 160 rows higher, once.
    m_camera.m_checkLightMode = 1;
    m_camera.m_viewFront = 1;
    Step(m_camera, m_ballScene);
    Step(m_camera, m_ballScene);
    ASSERT_EQ(Moves().size(), 1u);
    EXPECT_EQ(Moves()[0].values, (std::vector<int>{812, 452 - 160}));
    EXPECT_EQ(m_camera.m_roiShift.y, 160);
    EXPECT_FALSE(m_camera.m_roiMoved);

    // The main window re-arms the move when it switches "view front" off.
    m_camera.m_viewFront = 0;
    m_camera.m_roiMoved = 1;
    Step(m_camera, m_ballScene);
    EXPECT_EQ(Moves().back().values, (std::vector<int>{812, 452}));
    EXPECT_EQ(m_camera.m_roiShift.y, 0);

    m_camera.m_checkLightMode = 0;
    m_camera.m_clubAreaEditMode = 1;
    m_camera.m_roiMoved = 1;
    Step(m_camera, m_ballScene);
    EXPECT_EQ(Moves().size(), 3u);
    EXPECT_EQ(m_camera.m_readyCount, ready);
    EXPECT_EQ(m_analyses, 0);
}

// A settings file edited by hand or damaged: numbers no setup stores, which the region moves
// and the ball check area would otherwise turn into signed overflow and an infinite angle.
TEST_F(Tracking, SettingsNumbersBeyondTheSensorAreHeldAndNonFiniteOnesReadAsTheirDefaults) {
    const std::string longRun(60, '9');
    WriteText("setting_top.ini",
              "[setting]\nexposure=2147483647\n"
              "[ironArea_Bunker]\nx=2147483647\ny=-2147483648\nwidth=" +
                  longRun +
                  "\nheight=2147483647\n"
                  "[cameraPosition]\nx=2147483647\ny=-2147483648\n"
                  "[meterForImageRatio]\nmeter=2147483647\n"
                  "[zeroAngle]\nzeroAngle=1e39\nleftImageWidthFromTeePosition=" +
                  longRun +
                  "\n"
                  "[HAngleAdj]\nshotAngleAdj=-inf\n"
                  "[VAngleAdj]\nangleIronAdj=nan\n");
    CMainCamera camera;
    PrepareWithoutLoop(camera, WorkDir().c_str(), SENSOR_TOP_MAIN, 0);
    EXPECT_EQ(camera.m_exposure, 4000000);
    EXPECT_EQ(camera.m_cameraPosition.x, SENSOR_PIXEL_WIDTH);
    EXPECT_EQ(camera.m_cameraPosition.y, -SENSOR_PIXEL_HEIGHT);
    EXPECT_EQ(camera.m_meterForImageRatio, 67 * 189);
    EXPECT_EQ(camera.m_zeroAngle, 0.0f);
    EXPECT_EQ(camera.m_leftImageWidthFromTeePosition, 0.0f);
    EXPECT_EQ(camera.GetCorrectionSettings().shotAngleAdj, 0.0f);
    EXPECT_EQ(camera.GetCorrectionSettings().VAngleIronAdjForPlus, 3.0f);
    {
        std::lock_guard lock(camera.m_areaLock);
        const CRectT& bunker = camera.m_clubAreas[3][0];
        EXPECT_EQ(bunker.m_x, SENSOR_PIXEL_WIDTH);
        EXPECT_EQ(bunker.m_y, -SENSOR_PIXEL_HEIGHT);
        EXPECT_EQ(bunker.m_width, SENSOR_PIXEL_WIDTH);
        EXPECT_EQ(bunker.m_height, SENSOR_PIXEL_HEIGHT);
    }
    // The failed open saved the file back: with what was read, never "inf".
    EXPECT_EQ(platform::profile::ReadString(Path("setting_top.ini"), "zeroAngle", "zeroAngle", ""),
              "0.000000");

    // The arithmetic on them stays in range (the address/undefined-behaviour build checks it).
    camera.m_clubType = CLUB_BUNKER;
    const CRectT ball(150, 200, kBallSize, kBallSize);
    EXPECT_EQ(camera.BallCheckAreaFor(ball, CLUB_BUNKER).m_height, -SENSOR_PIXEL_HEIGHT - 22 - 52);
    camera.m_trackedAreas.foundBall = ball;
    camera.CenterRoiOnBall();
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 1u);
    // Base start: the region's corner (812, 452) plus the position; the ball's left edge to the
    // middle column, its top 2 x (15 - 160) rows from there.
    EXPECT_EQ(moves[0].values, (std::vector<int>{812 + 1944 + 150 - 160, 452 - 1224 + 200 - 290}));
    std::lock_guard lock(camera.m_areaLock);
    EXPECT_EQ(camera.m_clubAreas[3][1].m_x, SENSOR_PIXEL_WIDTH + 10);
    EXPECT_EQ(camera.m_clubAreas[3][1].m_y, -SENSOR_PIXEL_HEIGHT + 90);
}

TEST_F(Tracking, TheCheckViewResetsItsRegion80RowsHigher) {
    CMainCamera view;
    PrepareWithoutLoop(view, WorkDir().c_str(), SENSOR_CHECK_VIEW, 1);
    view.m_roiMoved = 1;
    view.ResetRoi();
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].index, 1);
    EXPECT_EQ(moves[0].values, (std::vector<int>{972 - 240, 612 - 240 - 80}));
    EXPECT_EQ(view.m_roiShift.y, 0);
}

TEST_F(Tracking, NoRegionMovesWhileTheCameraIsNotCapturing) {
    m_camera.m_isCapturing = 0;
    m_camera.m_readyCount = 0;
    m_camera.m_emptyCount = 0;
    for (int frame = 0; frame < 60; ++frame) Step(m_camera, m_ballScene);
    EXPECT_FALSE(m_camera.m_roiMoved);
    m_camera.m_roiMoved = 1;
    m_camera.ResetRoi();
    m_camera.MoveRoiToStart();
    EXPECT_TRUE(Moves().empty());
    m_camera.m_isCapturing = 1;  // closed by the destructor as a capturing camera
}

TEST_F(Tracking, TheSideCameraEmptiesItsPairsChannelOnEveryReadyFrame) {
    CSideCamera side;
    PrepareWithoutLoop(side, WorkDir().c_str(), SENSOR_TOP_SIDE, 1);
    side.m_clubType = CLUB_IRON;
    SetArea(side, CLUB_IRON, {kIronX, kIronY, kIronWidth, kIronHeight});
    SetArea(side, CLUB_DRIVER, {20, 20, 80, 60});
    side.m_readyCount = 0;
    side.m_emptyCount = 0;
    Scene scene;
    scene.spots = {BallAt(AtBase(side, 150, 200))};
    for (int frame = 0; frame < 101; ++frame) Step(side, scene);
    ASSERT_EQ(side.m_ballState, BALL_READY);

    // The side camera's channel is its pair's; the partner stays unpaired from it, so the
    // ready frame is the side camera's own.
    const auto channel = std::make_shared<SideShotBlock>();
    CMainCamera main;
    PairCameras(main, side, channel);
    side.m_partnerCamera = nullptr;
    channel->Publish({30.0f, 2.0f, CRectT(10, 20, 17, 17)});
    Step(side, scene);
    const SideShotValues values = channel->Peek();
    EXPECT_EQ(values.speed, SHOT_NO_VALUE);
    EXPECT_EQ(values.HAngle, SHOT_NO_VALUE);
    EXPECT_EQ(values.ballArea.m_x, 0);
    EXPECT_EQ(side.m_ballState, BALL_READY);
}

TEST_F(Tracking, TheFrameCountersGiveTheFramesOfTheLastFullSecond) {
    platform::testing::ManualClock clock;
    clock.SetMonotonic(std::chrono::seconds(5));
    platform::clock::ScopedTimeSource time(clock);
    ResetMillisecondClock();
    for (int frame = 0; frame <= 400; ++frame) {
        m_camera.CountFrames();
        clock.Advance(std::chrono::microseconds(2500));
    }
    // The first frame took the tick; the 401st, 1000 ms later, closed the second.
    EXPECT_EQ(m_camera.m_frameRates.framesPerSecond, 401);
    EXPECT_EQ(m_camera.m_frameRates.frameCount, 0);
    m_camera.CountReadyFrames();
    EXPECT_EQ(m_camera.m_frameRates.readyFramesPerSecond, 0);
    EXPECT_EQ(m_camera.m_frameRates.readyFrameCount, 1);
    ResetMillisecondClock();
}

}  // namespace
