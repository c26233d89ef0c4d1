// The measurement's formulas: speed and angle from pixels, the shot speed from the frames, the
// side spin from the club path, the vertical angle and back spin, and the calibration.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "analysis/shot_measure.h"
#include "camera/main_camera.h"

namespace {

std::vector<CBall> BallsWithSpeeds(std::initializer_list<float> speeds) {
    std::vector<CBall> balls;
    for (float s : speeds) {
        CBall b;
        b.m_speed = s;
        balls.push_back(b);
    }
    return balls;
}

TEST(FrameSpeed, PixelsAFrameAtTheFixedTwoMillisecondFrameTime) {
    struct Case {
        int frame, previousFrame;
        CRectT previous, ball;
        float ratio;
        float want;
    };
    const Case cases[] = {
        // 10 rows between consecutive frames at 2.4: 12 m/s (the frame time is 2 ms, not
        // 1000 / 404).
        {3, 2, {100, 200, 17, 17}, {100, 190, 17, 17}, 2.4f, 12.0f},
        // Against the resting ball the gap is three quarters: frame 1 divides by 1.5.
        {1, -1, {100, 200, 17, 17}, {100, 185, 17, 17}, 2.0f, 10.0f},
        // Only the rows are divided by the gap; the sideways move counts whole.
        {4, 2, {100, 200, 17, 17}, {106, 184, 17, 17}, 2.0f, 10.0f},
        // A ball that did not move.
        {2, 1, {50, 60, 17, 17}, {50, 60, 17, 17}, 2.4f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " vs " << c.previousFrame);
        const float gap = FrameGap(c.frame, c.previousFrame);
        const float speed =
            c.ratio * BallDistance(c.previous, c.ball, gap) / static_cast<float>(FrameTimeMs(404));
        EXPECT_FLOAT_EQ(speed, c.want);
    }
}

TEST(FrameSpeed, GapsAndFrameTime) {
    EXPECT_FLOAT_EQ(FrameGap(1, -1), 1.5f);
    EXPECT_FLOAT_EQ(FrameGap(0, -1), 0.75f);
    EXPECT_FLOAT_EQ(FrameGap(5, 2), 3.0f);
    EXPECT_EQ(FrameTimeMs(404), 2);
    EXPECT_EQ(FrameTimeMs(1001), 1);  // 0 ms would divide by zero
    EXPECT_EQ(FrameTimeMs(0), 1);
    EXPECT_EQ(NonZeroInt(0), 1);
    EXPECT_EQ(NonZeroInt(-3), -3);
    EXPECT_FLOAT_EQ(NonZeroFloat(0.0f), 1e-7f);
    EXPECT_FLOAT_EQ(NonZeroFloat(-0.5f), -0.5f);
}

TEST(ScaleByBand, TheFirstMatchingBandWins) {
    struct Case {
        float v, want;
    };
    const Case cases[] = {
        {1.0f, 1.05f},
        {0.95f, 0.95f + 0.95f * 0.05f},
        {0.9f, 0.9f + 0.9f * 0.1f},  // 0.9f lies below 0.9: the 10 % band
        {0.85f, 0.85f * 1.1f},
        {0.5f, 0.5f + 0.5f * 0.25f},  // 0.5 is in [0.5, 0.6] first
        {0.25f, 0.25f * 1.4f},
        {0.05f, 0.075f},
        {0.0f, 0.0f},
        {1.01f, 1.01f},  // above every band: unchanged
        {-0.1f, -0.1f},
        {12.0f, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_NEAR(ScaleByBand(c.v), c.want, 1e-6);
    }
}

TEST(HorizontalAngle, SignFollowsTheDriftAndPuttsAreWidened) {
    const CRectT rest(150, 250, 20, 20);
    struct Case {
        CRectT ball;
        bool putter;
        float want;
    };
    const Case cases[] = {
        {{150, 150, 20, 20}, false, 0.0f},
        {{160, 150, 20, 20}, false, 5.710593f},   // to larger x: positive
        {{140, 150, 20, 20}, false, -5.710593f},  // to smaller x: negative
        {{250, 250, 20, 20}, false, 90.0f},       // no rise: the length counts as 1e-7
        // A putt's length is half again as long, and a positive angle above 1 grows 30 %.
        {{160, 150, 20, 20}, true, 3.8140748f * 1.3f},
        {{140, 150, 20, 20}, true, -3.8140748f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ball.m_x << "," << c.ball.m_y << " " << c.putter);
        const HorizontalAngleResult r = HorizontalAngle(rest, c.ball, 2.07f, 2.07f, c.putter);
        EXPECT_NEAR(r.angle, c.want, 1e-4);
        EXPECT_FLOAT_EQ(r.restCentreX, 160.0f);
    }
}

TEST(ShotSpeed, DistinctSpeedsLeaveTheOutlierOut) {
    struct Case {
        std::vector<float> speeds;  // sorted
        bool putter;
        float want;
        bool frameGap;
    };
    const Case cases[] = {
        {{}, false, SHOT_NO_VALUE, false},
        {{40.0f}, false, 40.0f, false},
        // The middle gap is the largest and c = a: the pair (80, 81).
        {{60.0f, 61.0f, 80.0f, 81.0f}, false, 80.5f, false},
        // c > a: the pair (60, 61).
        {{60.0f, 61.0f, 80.0f, 82.0f}, false, 60.5f, false},
        // The first gap largest: the triple of the last three.
        {{20.0f, 60.0f, 62.0f, 63.0f}, false, 62.5f, false},
        // The last gap largest: the triple of the first three.
        {{60.0f, 61.0f, 63.0f, 90.0f}, false, 60.5f, false},
        // Triples: the closer pair.
        {{50.0f, 52.0f, 53.0f}, false, 52.5f, false},
        {{50.0f, 51.0f, 53.0f}, false, 50.5f, false},
        // Two: 20 > 30 / 1.5 is false.
        {{30.0f, 50.0f}, false, 40.0f, false},
        {{30.0f, 51.0f}, false, 40.5f, true},
        // A putt allows five sixths.
        {{3.0f, 5.0f}, true, 4.0f, false},
        {{3.0f, 5.6f}, true, 4.3f, true},
        // No speed, speeds above 160 and repeats take no part.
        {{0.0f, 45.0f, 45.0f, 46.0f, 200.0f, SHOT_NO_VALUE}, false, 45.5f, false},
    };
    for (const Case& c : cases) {
        std::vector<CBall> balls;
        for (float s : c.speeds) {
            CBall b;
            b.m_speed = s;
            balls.push_back(b);
        }
        SCOPED_TRACE(testing::Message() << "first " << (c.speeds.empty() ? 0 : c.speeds[0]));
        const SpeedChoice choice = ChooseShotSpeed(balls, 5, c.putter);
        EXPECT_FLOAT_EQ(choice.speed, c.want);
        EXPECT_EQ(choice.frameGap, c.frameGap);
    }
}

TEST(ShotSpeed, APuttsStepsOfOneAndTwoRowsAreOneRollNotAFrameGap) {
    // A 0.8 m/s putt rolls about two rows a burst frame: the grid gives it steps of one row and
    // of two (0.323 and 0.601 with the putter's scale and boost). One grid step a frame, two
    // rows, is 0.601; a jump beyond it is still a frame gap.
    struct Case {
        std::vector<float> speeds;
        float gridStep;
        bool frameGap;
    };
    const Case cases[] = {
        {{0.323f, 0.601f}, 0.0f, true},
        {{0.323f, 0.601f}, 0.601f, false},
        {{0.601f, 1.9f}, 0.601f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speeds[0] << " " << c.speeds[1] << " " << c.gridStep);
        const auto balls = BallsWithSpeeds({c.speeds[0], c.speeds[1]});
        const SpeedChoice choice = ChooseShotSpeed(balls, 2, true, c.gridStep);
        EXPECT_EQ(choice.frameGap, c.frameGap);
        EXPECT_FLOAT_EQ(choice.speed, (c.speeds[0] + c.speeds[1]) / 2);
    }
}

TEST(PuttRoll, TheRollOverTheBurstIsMeasuredToAFractionOfAPixel) {
    // Balls found on the scan's grid of two rows from frame `first` on; a slow putt rolls
    // 1.7 to 5 pixels a frame, and slows down by `slowing` pixels a frame each frame. The step
    // between two frames is 2 or 4 rows whatever the roll; the line gives the mean roll.
    struct Case {
        const char* what;
        double perFrame, slowing, sideways;
        int first;
        double within;
    };
    const Case cases[] = {
        {"0.8 m/s, first ball late", 1.73, 0.0, 0.0, 4, 0.06},
        {"1.4 m/s, drifting sideways", 3.42, 0.0, 0.2, 2, 0.05},
        {"2.1 m/s", 5.13, 0.004, 0.0, 0, 0.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CBalls> frames(30);
        for (int i = c.first; i < 30; ++i) {
            const int t = i - c.first;
            const double travelled = c.perFrame * t - c.slowing * t * t / 2;
            const int y = 2 * static_cast<int>(std::floor((220 - travelled) / 2));
            frames[i].m_ball.m_ballArea.Set(static_cast<int>(160 + c.sideways * i), y, 21, 17);
        }
        const double truth = std::hypot(c.perFrame - c.slowing * (29 - c.first) / 2, c.sideways);
        EXPECT_NEAR(RollPixelsPerFrame(frames, 0), truth, c.within);
    }
}

TEST(PuttRoll, FewerThanThreeBallsGiveNoRoll) {
    std::vector<CBalls> frames(30);
    frames[3].m_ball.m_ballArea.Set(160, 200, 21, 17);
    frames[5].m_ball.m_ballArea.Set(160, 194, 21, 17);
    EXPECT_EQ(RollPixelsPerFrame(frames, 0), 0.0f);
    frames[8].m_ball.m_ballArea.Set(160, 184, 21, 17);
    EXPECT_NEAR(RollPixelsPerFrame(frames, 0), 3.2, 0.1);
}

TEST(ShotSpeed, FewerThanTwoBallFramesGiveNoSpeed) {
    const auto balls = BallsWithSpeeds({40.0f});
    EXPECT_FLOAT_EQ(ChooseShotSpeed(balls, 1, false).speed, SHOT_NO_VALUE);
    EXPECT_FLOAT_EQ(ChooseShotSpeed(balls, 2, false).speed, 40.0f);
}

TEST(ShotSpeed, OnlyTheTwentySlowestFramesCount) {
    // 18 standing frames (speed 0: no distinct speed, and a mode of 0 is none), then 40 and
    // 50; a 21st frame of 52 would make it the triple (40, 50, 52) = 51.
    std::vector<CBall> balls(18, BallsWithSpeeds({0.0f})[0]);
    for (float s : {40.0f, 50.0f, 52.0f}) balls.push_back(BallsWithSpeeds({s})[0]);
    EXPECT_FLOAT_EQ(ChooseShotSpeed(balls, 21, false).speed, 45.0f);
}

TEST(ShotSpeed, FiveEqualSpeedsAreTheMode) {
    const auto four = BallsWithSpeeds({40.0f, 41.0f, 41.0f, 41.0f, 41.0f, 44.0f});
    EXPECT_FLOAT_EQ(SpeedMode(four), 0.0f);
    const auto five = BallsWithSpeeds({40.0f, 41.0f, 41.0f, 41.0f, 41.0f, 41.0f, 44.0f});
    EXPECT_FLOAT_EQ(SpeedMode(five), 41.0f);
    // Without the mode the three distinct speeds would give 40.5.
    EXPECT_FLOAT_EQ(ChooseShotSpeed(five, 7, false).speed, 41.0f);
    EXPECT_FLOAT_EQ(SpeedMode(BallsWithSpeeds({})), 0.0f);
    // Speeds above 160 are no ball's.
    EXPECT_FLOAT_EQ(SpeedMode(BallsWithSpeeds({200.0f, 200.0f, 200.0f, 200.0f, 200.0f})), 0.0f);
}

TEST(ShotSpeed, EqualCountsGoToTheLaterBucket) {
    // "1.000000" hashes to bucket 1 and "2.000000" to bucket 2 (hash x 33 + character):
    // the key of the later bucket is visited last and wins a tie.
    const auto tie = BallsWithSpeeds({1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f});
    auto hashBucket = [](const char* text) {
        std::uint32_t h = 0;
        for (; *text; ++text) h = h * 33 + static_cast<unsigned char>(*text);
        return h % 10;
    };
    const unsigned one = hashBucket("1.000000"), two = hashBucket("2.000000");
    ASSERT_NE(one, two);
    EXPECT_FLOAT_EQ(SpeedMode(tie), one > two ? 1.0f : 2.0f);
    // A greater count wins whatever its bucket.
    const auto more =
        BallsWithSpeeds({1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f});
    EXPECT_FLOAT_EQ(SpeedMode(more), 1.0f);
}

TEST(SideSpin, ClubPathCases) {
    const int H = 320;
    struct Case {
        const char* name;
        ClubPathPoints points;
        float angle, speed;
        CRectT ball;
        int wantPath;
        float wantSpin;
        bool adjusted;
    };
    // k = speed x 7 / 100 = 3.5 at 50 m/s.
    const Case cases[] = {
        // Out to in (start right of end), ball left of where the line crosses its row: hook.
        // slope (200 - 260) / 40 = -1; b = 60 - 200 x -1 = 260; x = (170 - 260) / -1 = 90.
        {"out-in hook",
         {200, 260, 160, 200},
         -2.0f,
         50.0f,
         {80, 150, 20, 20},
         CLUB_PATH_OUT_IN_HOOK,
         3.5f * (-(90.0f - 80) * 120) * 8 / 100,
         false},
        {"out-in fade",
         {200, 260, 160, 200},
         -2.0f,
         50.0f,
         {100, 150, 20, 20},
         CLUB_PATH_OUT_IN_FADE,
         3.5f * (40 * 120) * 10 / 100,
         false},
        // In to out: slope (200 - 260) / -40 = 1; b = 60 - 160 = -100; x = (170 + 100) = 270.
        {"in-out slice",
         {160, 260, 200, 200},
         2.0f,
         50.0f,
         {275, 150, 20, 20},
         CLUB_PATH_IN_OUT_SLICE,
         3.5f * ((275 - 270.0f) * 120) * 8 / 100,
         false},
        {"in-out draw",
         {160, 260, 200, 200},
         2.0f,
         50.0f,
         {100, 150, 20, 20},
         CLUB_PATH_IN_OUT_DRAW,
         3.5f * (-40 * 120) * 10 / 100,
         false},
        // The path and the angle disagree: the mixed formula.
        {"slice/hook",
         {200, 260, 160, 200},
         1.0f,
         50.0f,
         {100, 150, 20, 20},
         CLUB_PATH_SLICE,
         static_cast<float>(40 * 0.5 * 1.0 * 0.5 * 120 * 3.5) * 17 / 100,
         false},
        // dx = 0: the slope divides by 1 and the mixed formula gives 0, a hook.
        {"dx 0",
         {180, 260, 180, 200},
         1.0f,
         50.0f,
         {100, 150, 20, 20},
         CLUB_PATH_HOOK,
         0.0f,
         false},
        // Out of range: from the angle.
        {"too large",
         {300, 260, 20, 250},
         3.0f,
         50.0f,
         {100, 150, 20, 20},
         CLUB_PATH_SLICE,
         3.5f * (3.0f * 120) * 17 / 100,
         true},
        {"no end",
         {200, 260, -1, -1},
         -2.0f,
         50.0f,
         {100, 150, 20, 20},
         CLUB_PATH_HOOK,
         3.5f * (-2.0f * 120) * 17 / 100,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SideSpinResult r = SideSpinFromPath(c.points, c.angle, c.speed, c.ball, H);
        EXPECT_EQ(r.clubPath, c.wantPath);
        EXPECT_NEAR(r.spin, c.wantSpin, 1e-3);
        EXPECT_EQ(r.adjusted, c.adjusted);
        EXPECT_EQ(r.crossed, c.points.Complete());
    }
}

TEST(SideSpin, AZeroSlopeDividesByATinyNumber) {
    // Start and end on one row: slope 0, the crossing lies far outside the image.
    const SideSpinResult r =
        SideSpinFromPath({200, 250, 160, 250}, -2.0f, 50.0f, {100, 150, 20, 20}, 320);
    EXPECT_TRUE(r.crossed);
    EXPECT_FLOAT_EQ(r.crossX, (170.0f - 70.0f) / 1e-7f);
    // sy = ey: not the hook through the ball but the fade.
    EXPECT_EQ(r.clubPath, CLUB_PATH_OUT_IN_FADE);
}

TEST(SideSpin, NotADriverKeeps85PercentAndNeverZero) {
    EXPECT_FLOAT_EQ(FinishSideSpin(1000.0f, CLUB_PATH_SLICE, true), 1000.0f);
    EXPECT_FLOAT_EQ(FinishSideSpin(1000.0f, CLUB_PATH_SLICE, false), 850.0f);
    EXPECT_FLOAT_EQ(FinishSideSpin(0.0f, CLUB_PATH_SLICE, false), 152.8f);
    EXPECT_FLOAT_EQ(FinishSideSpin(0.0f, CLUB_PATH_HOOK, true), -152.8f);
    EXPECT_FLOAT_EQ(FinishSideSpin(0.0f, CLUB_PATH_OUT_IN_FADE, true), -152.8f);
}

// The calibration members on a camera that was never opened: the role and the region come
// from the parameter block.
class Calibration : public testing::Test {
  protected:
    Calibration() {
        m_main.m_whiteNum.SetDefaults(SENSOR_TOP_MAIN);
        m_side.m_whiteNum.SetDefaults(SENSOR_TOP_SIDE);
        m_side.m_sensorType = SENSOR_TOP_SIDE;
        m_side.m_partnerCamera = &m_main;  // the main camera has none
    }
    CMainCamera m_main;
    CSideCamera m_side;
};

TEST_F(Calibration, ImageRatioForSpeedAndMeter) {
    EXPECT_FLOAT_EQ(m_main.GetShotImageRatio(), 2.4f);
    m_main.m_clubType = CLUB_PUTTER;
    EXPECT_FLOAT_EQ(m_main.GetShotImageRatio(), static_cast<float>(1.2f / 2.24));
    EXPECT_FLOAT_EQ(m_main.GetImageRatioConstant(), 2.07f);
    m_main.SetMeter(42);
    EXPECT_EQ(m_main.m_meterForImageRatio, 42);
    EXPECT_FLOAT_EQ(m_main.m_imageRatio, 2.07f);

    CMainCamera view;
    view.m_whiteNum.SetDefaults(SENSOR_CHECK_VIEW);
    view.m_sensorType = SENSOR_CHECK_VIEW;
    view.m_clubType = CLUB_PUTTER;
    EXPECT_FLOAT_EQ(view.GetImageRatioConstant(), 2.42f);
    EXPECT_FLOAT_EQ(view.GetShotImageRatio(), 1.2f);  // halved only
    view.SetMeter(67);
    EXPECT_FLOAT_EQ(view.m_imageRatio, 2.42f);
}

TEST_F(Calibration, ZeroAngleLineMovesWithTheRegion) {
    const CRectT base = m_main.GetZeroAngleRect();
    EXPECT_EQ(base.m_x, 160);
    EXPECT_EQ(base.m_y, 103);
    EXPECT_EQ(base.m_width, 246);
    EXPECT_EQ(base.m_height, 0);
    m_main.m_roiShift.x = -12;
    m_main.m_roiShift.y = 30;
    EXPECT_EQ(m_main.GetZeroAngleRect().m_x, 160);  // not moved: the shift does not count
    m_main.m_roiMoved = 1;
    EXPECT_EQ(m_main.GetZeroAngleRect().m_x, 148);
    EXPECT_EQ(m_main.GetZeroAngleRect().m_y, 133);
}

TEST_F(Calibration, PositionsIntoThePartnersScale) {
    struct Case {
        float ownLeft, ownRight, partnerLeft, partnerRight;
        int x, want;
    };
    const Case cases[] = {
        // Equal widths: identity on both sides of the zero line.
        {100, 120, 100, 120, 110, 110},
        {100, 120, 100, 120, 210, 210},
        {100, 120, 100, 120, 160, 160},
        // The partner's half widths scale each side.
        {100, 120, 50, 60, 110, 135},
        {100, 120, 50, 240, 190, 220},
        // Partner not calibrated: every position collapses onto the zero line.
        {100, 120, 0, 0, 40, 160},
        // Own width 0 (1e-7): far outside the int range, held at its end.
        {0, 0, 100, 120, 110, INT_MIN},
        {0, 0, 100, 120, 200, INT_MAX},
        // Both uncalibrated: 0 / 1e-7 collapses too.
        {0, 0, 0, 0, 200, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ownLeft << "/" << c.partnerLeft << " x " << c.x);
        m_side.m_leftImageWidthFromTeePosition = c.ownLeft;
        m_side.m_rightImageWidthFromTeePosition = c.ownRight;
        m_main.m_leftImageWidthFromTeePosition = c.partnerLeft;
        m_main.m_rightImageWidthFromTeePosition = c.partnerRight;
        CRectT r(c.x, 90, 20, 20);
        m_side.CorrectPositionByPartner(&r);
        EXPECT_EQ(r.m_x, c.want);
        EXPECT_EQ(r.m_y, 90);
        EXPECT_EQ(r.m_width, 20);
    }
}

TEST_F(Calibration, NoPartnerNoChange) {
    CRectT r(40, 90, 20, 20);
    m_main.CorrectPositionByPartner(&r);
    EXPECT_EQ(r.m_x, 40);
}

}  // namespace
