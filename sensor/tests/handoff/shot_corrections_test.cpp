// The corrections between a shot's measurement and its hand-off.
#include "handoff/shot_corrections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "camera/main_camera.h"
#include "common/side_shot_block.h"
#include "handoff/vangle_adj.h"
#include "platform/testing/temp_env.h"

namespace {

// Sixteen values that the corrections step through, one per shot, at the index passed in the
// seams. The tests expect 0.25 at index 0 and 0.33 at index 15.
constexpr float kJitterTable[16] = {0.25f, 0.09f, 0.31f, 0.22f, 0.15f, 0.17f, 0.34f, 0.02f,
                                    0.26f, 0.06f, 0.37f, 0.19f, 0.12f, 0.28f, 0.04f, 0.33f};

// Handed to the corrections as their clock, so each test fixes the milliseconds. The jitter cases
// take r as that value mod 100.
std::uint32_t g_now = 0;
std::uint32_t FixedClock() {
    return g_now;
}

// A shot through the whole sequence with a fixed clock, a jitter index of its own and the
// lines it logs.
class Corrections : public testing::Test {
  protected:
    // 1200 mod 100 is 0, so the clock adds nothing to the jitter unless a test changes g_now.
    void SetUp() override {
        g_now = 1200;  // r = 0: no clock share in the jitter
    }

    // Clears the captured lines, then builds the seams: the table with the fixture's jitterIndex,
    // the band file inside the temp folder, and the fixed clock. Every line the sequence logs is
    // appended to lines, in order.
    CorrectionResult Run(const CorrectionShot& shot, ShotValues& values) {
        lines.clear();
        const CorrectionSeams seams{
            {kJitterTable, jitterIndex}, m_dir / VANGLE_ADJ_FILE, &FixedClock};
        return ApplyShotCorrections(shot, settings, seams, values,
                                    [this](const char* line) { lines.emplace_back(line); });
    }

    bool Logged(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    // rfind(start, 0) == 0 tests for a prefix, so lines with computed numbers can be matched by
    // their start alone.
    bool LoggedStart(const std::string& start) const {
        for (const std::string& l : lines)
            if (l.rfind(start, 0) == 0) return true;
        return false;
    }

    // A main-camera shot, right-handed (hand 1), carrying the side camera's horizontal angle and
    // speed.
    static CorrectionShot MainShot(int club, float sideHAngle, float sideSpeed) {
        CorrectionShot shot;
        shot.sensorType = SENSOR_TOP_MAIN;
        shot.clubType = club;
        shot.hand = 1;
        shot.sideHAngle = sideHAngle;
        shot.sideSpeed = sideSpeed;
        return shot;
    }

    // Writes the band file at the same path that Run passes in the seams.
    void WriteBands(const std::string& text) {
        platform::testing::WriteFile(m_dir / VANGLE_ADJ_FILE, text);
    }

    platform::testing::TempDir m_dir;
    CorrectionSettings settings;
    // The index the corrections advance. It carries over between Runs within one test, so tests
    // that run several shots reset it to 0.
    int jitterIndex = 0;
    std::vector<std::string> lines;
};

// --- Single rules ---

TEST(CorrectionRules, MainSpeedMergesWithTheSideSpeedOnlyWhenTheyAgree) {
    struct Case {
        float speed, side, want;
    };
    // Speeds within 15 of each other are averaged: 60 and 62 give 61, and 30 and 45 give 37.5. In
    // these cases, speeds further apart, such as 30 and 45.5, keep the smaller one.
    for (auto c : {Case{60, 62, 61}, Case{61, 40, 40}, Case{40, 61, 40}, Case{30, 45, 37.5f},
                   Case{30, 45.5f, 30}}) {
        SCOPED_TRACE(testing::Message() << c.speed << " / " << c.side);
        EXPECT_FLOAT_EQ(MergeWithSideSpeed(c.speed, c.side), c.want);
    }
}

TEST(CorrectionRules, LowSpeedsLoseTwelveOrFivePercent) {
    struct Case {
        float speed;
        bool adjusted;
        float want;
    };
    // Below 10 loses 12 %, and from 10 up to just under 20 loses 5 %. 20 is left alone and
    // reported as not adjusted. The result is kept at least 0.1, so 0.05 becomes 0.1, and 0.1 less
    // 12 % is raised back to 0.1.
    for (auto c : {Case{9.9f, true, 9.9f - 9.9f * 12 / 100}, Case{10.0f, true, 9.5f},
                   Case{19.99f, true, 19.99f - 19.99f * 5 / 100}, Case{20.0f, false, 20.0f},
                   Case{0.1f, true, 0.1f}, Case{0.05f, true, 0.1f}}) {
        SCOPED_TRACE(c.speed);
        float speed = c.speed;
        EXPECT_EQ(AdjustLowSpeed(speed), c.adjusted);
        EXPECT_FLOAT_EQ(speed, c.want);
    }
}

TEST(CorrectionRules, SteepLaunchTakesSpeedOff) {
    // Speed less V x speed / 100 x 0.32: 50 - 10 x 50 / 100 x 0.32 = 48.4. At 0, 90 or a negative
    // angle the speed is unchanged.
    EXPECT_FLOAT_EQ(SpeedForVAngle(50, 10), 48.4f);
    EXPECT_FLOAT_EQ(SpeedForVAngle(50, 0), 50);  // only inside 0 .. 90
    EXPECT_FLOAT_EQ(SpeedForVAngle(50, 90), 50);
    EXPECT_FLOAT_EQ(SpeedForVAngle(50, -3), 50);
}

TEST(CorrectionRules, PuttToTheLeftIsWidened) {
    // Every case loses the fixed 1.5 after the operator's offset: -2 becomes -3.5, and 2 with an
    // offset of 1 becomes 1.5. A leftward putt ends at -5.04, which is 1.44 times -3.5. A
    // rightward putt gets only the 1.5 taken off.
    EXPECT_FLOAT_EQ(OffsetHAngle(-2.0f, 0, true), -5.04f);
    EXPECT_FLOAT_EQ(OffsetHAngle(-2.0f, 0, false), -3.5f);
    EXPECT_FLOAT_EQ(OffsetHAngle(2.0f, 0, true), 0.5f);
    EXPECT_FLOAT_EQ(OffsetHAngle(2.0f, 1.0f, true), 1.5f);
}

TEST(CorrectionRules, SideSpinPercentagesNeverTurnTheSpin) {
    struct Case {
        float spin, multi, slice, want;
    };
    // Positive spin follows the slice percentage (100 + 50 % = 150) and negative spin the multi
    // percentage (-100 + 100 % = -200). Each ignores the other percentage. A -100 % that would
    // bring the spin to 0 leaves 152.8 on the spin's own side, and a spin of 0 comes out as
    // -152.8.
    for (auto c : {Case{100, 0, -100, 152.8f}, Case{100, 0, 50, 150}, Case{100, 80, 0, 100},
                   Case{-100, 100, 0, -200}, Case{-100, -100, 0, -152.8f}, Case{-100, 0, 100, -100},
                   Case{0, 50, 50, -152.8f}}) {
        SCOPED_TRACE(testing::Message() << c.spin << " " << c.multi << " " << c.slice);
        EXPECT_FLOAT_EQ(AdjustSideSpinByPercent(c.spin, c.multi, c.slice), c.want);
    }
}

TEST(CorrectionRules, VerticalAngleGrowsByItsBand) {
    struct Case {
        float v, want;
    };
    // 28 % first, then 20 % up to 10, 15 % up to 20, 20 % up to 40, 10 % above.
    for (auto c : {Case{0.9f, 0.9f * 1.28f * 1.2f}, Case{10, 12.8f * 1.15f}, Case{25, 32 * 1.2f},
                   Case{40, 51.2f * 1.1f}}) {
        SCOPED_TRACE(c.v);
        EXPECT_NEAR(BandVAngle(c.v), c.want, 1e-4);
    }
}

TEST(CorrectionRules, JitterComesFromTheTableAndWrapsAfterSixteenShots) {
    int index = 0;
    const SpeedJitter jitter{kJitterTable, index};
    // r = 1234 mod 100 = 34: 2 hundredths beside the table's value.
    EXPECT_FLOAT_EQ(NextSpeedJitter(30, 1234, jitter), 0.27f);
    EXPECT_EQ(index, 1);
    // Fourteen more shots take the index from 1 to 15. The next shot uses entry 15 and wraps the
    // index to 0. A speed of exactly 2.5 still takes its value from the table.
    for (int shot = 1; shot < 15; ++shot) NextSpeedJitter(30, 1200, jitter);
    EXPECT_EQ(index, 15);
    EXPECT_FLOAT_EQ(NextSpeedJitter(2.5f, 1203, jitter), 0.36f);  // 0.33 + 3 hundredths
    EXPECT_EQ(index, 0);
    EXPECT_FLOAT_EQ(NextSpeedJitter(30, 1200, jitter), 0.25f);
}

TEST(CorrectionRules, SlowShotsTakeTheirJitterFromTheClockAlone) {
    int index = 7;
    const SpeedJitter jitter{kJitterTable, index};
    struct Case {
        std::uint32_t ms;
        float want;
    };
    // Below 2.5 the table is skipped and the index stays at 7. Each expected value depends on the
    // clock alone, down to the largest 32-bit count (r = 95).
    for (auto c :
         {Case{1234, 0.04f}, Case{5029, 0.29f}, Case{5030, 0.0f}, Case{4294967295u, 0.05f}})
        EXPECT_FLOAT_EQ(NextSpeedJitter(2.49f, c.ms, jitter), c.want) << c.ms;
    EXPECT_EQ(index, 7);
}

TEST(CorrectionRules, VAngleBandEdges) {
    struct Case {
        float v;
        int band;
    };
    // Bands are five degrees wide with the upper edge included: 1 to 5 is band 0, above 5 up to 10
    // is band 1, and above 85 up to 90 is band 17. Below 1, above 90, negative angles and NaN have
    // no band (-1).
    for (auto c : {Case{0.99f, -1}, Case{1.0f, 0}, Case{5.0f, 0}, Case{5.01f, 1}, Case{10.0f, 1},
                   Case{10.01f, 2}, Case{85.0f, 16}, Case{90.0f, 17}, Case{90.01f, -1},
                   Case{-5.0f, -1}, Case{std::numeric_limits<float>::quiet_NaN(), -1}}) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(VAngleBandOf(c.v), c.band);
        if (c.band >= 0) {
            // Band b's key is 5b + 1 followed by "~", so band 17 is "86~".
            EXPECT_STREQ(VANGLE_BANDS[static_cast<std::size_t>(c.band)].key,
                         (std::to_string(5 * c.band + 1) + "~").c_str());
        }
    }
}

TEST(CorrectionRules, VAngleFileReadsEveryBandAndZerosWhereNothingIsGiven) {
    platform::testing::TempDir dir;
    const auto file = dir / VANGLE_ADJ_FILE;
    EXPECT_EQ(ReadVAngleAdjustments(file), VAngleAdjustments{});  // no file
    // CRLF line ends are accepted. "12%" reads as 12, "abc" as 0, and " 7 " is trimmed to 7. A
    // band key under any section but [vangle] is ignored.
    platform::testing::WriteFile(
        file,
        "[vangle]\r\n1~=10\r\n6~=-5\r\n11~=12%\r\n16~=abc\r\n86~= 7 \r\n[other]\r\n21~=3\r\n");
    const VAngleAdjustments bands = ReadVAngleAdjustments(file);
    EXPECT_EQ(bands[0], 10);
    EXPECT_EQ(bands[1], -5);
    EXPECT_EQ(bands[2], 12);
    EXPECT_EQ(bands[3], 0);
    EXPECT_EQ(bands[4], 0);  // another section's key
    EXPECT_EQ(bands[17], 7);
}

// --- The sequence ---

TEST_F(Corrections, MainDriverMergesSpeedsAndLiftsAFlatLaunchToThreeDegrees) {
    // ShotValues are given in the order speed, horizontal angle, vertical angle, side spin, back
    // spin.
    ShotValues v{60, 2.0f, 0, -300, 0};
    const CorrectionResult result = Run(MainShot(CLUB_DRIVER, 1.9f, 62), v);
    EXPECT_EQ(result.outcome, CorrectionOutcome::kCorrected);
    // 61 before the vertical-angle step; 0.5 x 1.8 = 0.9 from the two views.
    EXPECT_TRUE(Logged("-> Cam1 Speed Adj - m_speed : 60.000000, speedTopSide : 62.000000 <-\n"));
    EXPECT_TRUE(LoggedStart("-> Cam1 Speed Adj From VAngle - speed : 61.000000, adj_speed : "));
    // The view-angle reduction line is logged only when the views' angle is above 50.
    EXPECT_FALSE(LoggedStart("-> Cam1 VAngle Adj"));  // only above 50
    // 0.9 x 1.28 x 1.2 is about 1.38, which the clamp lifts to 3.
    EXPECT_TRUE(LoggedStart("-> Driver VAngle Adj - m_VAngle : 1.382"));
    EXPECT_FLOAT_EQ(v.VAngle, 3.0f);
    // The two horizontal angles are averaged, then the fixed 1.5 is taken off, with no operator
    // offset.
    EXPECT_FLOAT_EQ(v.HAngle, (1.9f + 2.0f) * 0.5f - 1.5f);
    // A finished shot advances the jitter index by one.
    EXPECT_EQ(jitterIndex, 1);
}

TEST_F(Corrections, LinesComeInTheirOrder) {
    ShotValues v{40, 2.0f, 0, 500, 0};
    Run(MainShot(CLUB_IRON, -1.0f, 41), v);
    // The horizontal-angle and iron vertical-angle steps each log two lines. With default
    // settings, the club line appears here for the iron.
    const std::vector<std::string> starts = {"-> Cam1 Speed Adj - ",
                                             "-> Cam1 Speed Adj From VAngle - ",
                                             "-> R Speed Adj - ",
                                             "-> HAngle Adj - m_HAngle : ",
                                             "-> HAngle Adj - m_HAngle : ",
                                             "-> Iron VAngle Adj - m_VAngle : ",
                                             "-> Iron VAngle Adj - m_VAngle : ",
                                             "-> Speed Adj - ",
                                             "-> Side Spin Adj(Multi) - ",
                                             "-> Side Spin Adj(Plus) - ",
                                             "-> Back Spin Adj - "};
    // The count is checked as well as the order, so any extra or missing step fails the test.
    ASSERT_EQ(lines.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_EQ(lines[i].rfind(starts[i], 0), 0u) << i << ": " << lines[i];
    for (const std::string& line : lines) EXPECT_EQ(line.substr(line.size() - 4), " <-\n");
}

TEST_F(Corrections, UnusableShotsEndWithNoBall) {
    struct Case {
        float speed, HAngle, sideHAngle;
        bool noHAngleCam2;
    };
    // No speed, a zero speed or a negative speed fails the shot. So does no horizontal angle, or
    // one at 40 or -40. A missing side-camera angle logs its own line before "No Ball".
    for (auto c : {Case{SHOT_NO_VALUE, 1, 1, false}, Case{0, 1, 1, false}, Case{-3, 1, 1, false},
                   Case{30, SHOT_NO_VALUE, 1, false}, Case{30, 40, 1, false},
                   Case{30, -40, 1, false}, Case{30, 1, SHOT_NO_VALUE, true}}) {
        SCOPED_TRACE(testing::Message() << c.speed << " " << c.HAngle << " " << c.sideHAngle);
        ShotValues v{c.speed, c.HAngle, 0, 0, 0};
        EXPECT_EQ(Run(MainShot(CLUB_IRON, c.sideHAngle, SHOT_NO_VALUE), v).outcome,
                  CorrectionOutcome::kNoBall);
        std::vector<std::string> want = {"-> No Ball <-\n"};
        if (c.noHAngleCam2) want.insert(want.begin(), "-> No HAngle Cam2 <-\n");
        EXPECT_EQ(lines, want);
    }
    // 39.9 lies just inside the limit, and this shot also spends one jitter value.
    ShotValues inside{30, 39.9f, 0, 0, 0};
    EXPECT_EQ(Run(MainShot(CLUB_IRON, 39.0f, SHOT_NO_VALUE), inside).outcome,
              CorrectionOutcome::kCorrected);
    // Only the one usable shot moved the index, so a refused shot ends before the jitter step.
    EXPECT_EQ(jitterIndex, 1);  // the unusable shots did not move the jitter on
}

TEST_F(Corrections, AShotLeftWithANonFiniteValueEndsWithNoBallAndSaysWhy) {
    struct Case {
        const char* what;
        float CorrectionSettings::*setting;
        float value;
        int club;
    };
    const float huge = std::numeric_limits<float>::max();
    // Each case sets a single setting through the member pointer. A percentage of float max drives
    // the value it scales to infinity, and infinity or NaN as an offset passes straight through.
    // In each case the second-to-last line must name the non-finite value.
    for (const Case c :
         {Case{"speed", &CorrectionSettings::speedAdjForMulti, huge, CLUB_IRON},
          Case{"putt speed", &CorrectionSettings::speedPuttingAdjForMulti, huge, CLUB_PUTTER},
          Case{"side spin", &CorrectionSettings::sideSpinAdjForPlus,
               std::numeric_limits<float>::infinity(), CLUB_IRON},
          Case{"back spin", &CorrectionSettings::backSpinAdjForMulti, huge, CLUB_IRON},
          Case{"h angle", &CorrectionSettings::HAngleAdjForPlus,
               std::numeric_limits<float>::quiet_NaN(), CLUB_IRON}}) {
        SCOPED_TRACE(c.what);
        settings = CorrectionSettings{};
        settings.*c.setting = c.value;
        ShotValues v{40, 2.0f, 0, 500, 0};
        EXPECT_EQ(Run(MainShot(c.club, 1.0f, 41), v).outcome, CorrectionOutcome::kNoBall);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2].rfind("-> Not A Finite Value - m_speed : ", 0), 0u)
            << lines[lines.size() - 2];
        EXPECT_EQ(lines.back(), "-> No Ball <-\n");
    }
    // Large but finite corrections still make a shot.
    settings = CorrectionSettings{};
    // 1000 % makes the speed eleven times larger, but it stays finite.
    settings.speedAdjForMulti = 1000;
    ShotValues v{40, 2.0f, 0, 500, 0};
    EXPECT_EQ(Run(MainShot(CLUB_IRON, 1.0f, 41), v).outcome, CorrectionOutcome::kCorrected);
}

TEST_F(Corrections, MainPuttNeedsNoSideViewAndRollsFlat) {
    settings.speedPuttingAdjForMulti = 10;
    settings.HAngleAdjForPlusForPutter = 0.5f;
    // The putt is slow, so its jitter comes from the clock alone and the index stays at 0.
    g_now = 1234;  // r = 34: 0.04 of jitter for a slow putt
    ShotValues v{1.0f, -2.0f, 0, 250, 0};
    CorrectionShot shot = MainShot(CLUB_PUTTER, SHOT_NO_VALUE, SHOT_NO_VALUE);
    shot.hand = 0;
    ASSERT_EQ(Run(shot, v).outcome, CorrectionOutcome::kCorrected);
    // The test expects 1.7 before the jitter, then 0.04 of jitter, then the putting percentage of
    // 10 %. Neither the general speed step nor the back spin step runs for a putt.
    EXPECT_FLOAT_EQ(v.speed, (1.7f + 0.04f) * 1.1f);
    // The leftward putt widening to -5.04, then the putting offset of 0.5.
    EXPECT_FLOAT_EQ(v.HAngle, -5.04f + 0.5f);
    EXPECT_EQ(v.VAngle, 0);
    EXPECT_EQ(v.sideSpin, 0);
    EXPECT_EQ(v.backSpin, 0);
    EXPECT_EQ(jitterIndex, 0);
    EXPECT_FALSE(LoggedStart("-> Speed Adj - "));
    EXPECT_FALSE(LoggedStart("-> Back Spin Adj"));
}

TEST_F(Corrections, SideCameraGivesItsResultForThePartnerAndStopsBeforeTheOperatorsValues) {
    settings.speedAdjForMulti = 50;
    CorrectionShot shot;
    shot.sensorType = SENSOR_TOP_SIDE;
    shot.clubType = CLUB_IRON;
    shot.ballAreaForHAngle = CRectT(150, 120, 18, 17);
    ShotValues v{30, 1.0f, 0, 400, 0};
    const CorrectionResult result = Run(shot, v);
    EXPECT_FALSE(result.rightHandedPutt);
    ASSERT_TRUE(result.forPartner);
    const SideShotValues published = *result.forPartner;
    // The partner gets the speed after the jitter but before the operator's percentage, and the
    // horizontal angle before the fixed 1.5 comes off. The ball area is copied from the shot.
    EXPECT_FLOAT_EQ(published.speed, 30 + 0.25f);  // the jitter is in, the operator's 50 % not
    EXPECT_FLOAT_EQ(published.HAngle, 1.0f);       // before the fixed offset
    EXPECT_EQ(published.ballArea.m_x, 150);
    EXPECT_FLOAT_EQ(v.speed, 30.25f);
    // The side camera's own speed skips the operator's 50 % as well. Its angle does lose the 1.5.
    EXPECT_FLOAT_EQ(v.HAngle, -0.5f);
    EXPECT_EQ(v.VAngle, 0);  // the side camera keeps no vertical angle
    // BackSpinFrom with the speed of 30 and a vertical angle of 0 leaves only the 2000 base.
    EXPECT_FLOAT_EQ(v.backSpin, 60 * 0.5f * 0 * 2.42f + 2000);
    EXPECT_FALSE(LoggedStart("-> Speed Adj - "));

    // The main camera's corrections of the same values give its partner nothing.
    shot.sensorType = SENSOR_TOP_MAIN;
    shot.sideHAngle = 1.0f;
    ShotValues mainValues{30, 1.0f, 0, 400, 0};
    const CorrectionResult main = Run(shot, mainValues);
    EXPECT_EQ(main.outcome, CorrectionOutcome::kCorrected);
    // The same values run as a main-camera shot give no partner result at all.
    EXPECT_FALSE(main.forPartner);
}

TEST_F(Corrections, SidePuttIsMarkedForTheSideCameraOnlyWhenRightHanded) {
    settings.speedPuttingAdjForMulti = 100;
    for (int hand : {1, 0}) {
        SCOPED_TRACE(hand);
        CorrectionShot shot;
        shot.sensorType = SENSOR_TOP_SIDE;
        shot.clubType = CLUB_PUTTER;
        shot.hand = hand;
        shot.ballAreaForHAngle = CRectT(150, 120, 18, 17);
        ShotValues v{1.0f, 1.0f, 0, 0, 0};
        const CorrectionResult result = Run(shot, v);
        EXPECT_EQ(result.rightHandedPutt, hand == 1);
        // A left-handed putt gives its partner an empty result, which clears what is there.
        ASSERT_TRUE(result.forPartner);
        const SideShotValues block = *result.forPartner;
        if (hand == 1) {
            // The partner gets 1.7, and the reporting side camera applies the putting percentage
            // of 100 % to it.
            EXPECT_FLOAT_EQ(block.speed, 1.7f);
            // The reporting camera's own steps: the operator's putting speed doubles it.
            EXPECT_FLOAT_EQ(v.speed, 3.4f);
        } else {
            EXPECT_FALSE(block.IsComplete());
            EXPECT_EQ(block.speed, SHOT_NO_VALUE);
            // A left-handed putt keeps 1.7: the putting percentage is not applied.
            EXPECT_FLOAT_EQ(v.speed, 1.7f);
        }
    }
}

// The club's percentage and the slow shot's cut come from the settings, the cut taking the
// speed the club's percentage left. On the side camera, whose speed ends after the jitter
// (0.25 at index 0).
TEST_F(Corrections, ClubAndSlowShotPercentagesComeFromTheSettings) {
    struct Case {
        const char* name;
        int club;
        float speed;
        float CorrectionSettings::*setting;
        float value;
        float want;
        const char* clubLine;  // the start of the club's log line, or none
    };
    // With default settings the driver gains 7 %, 10 to 20 m/s loses 5 % and below 10 loses 12 %.
    // Each case overrides one of these or a club's percentage, and the side camera's 0.25 of
    // jitter is added last.
    const Case cases[] = {
        {"driver without its 7 %", CLUB_DRIVER, 30, &CorrectionSettings::speedDriverAdjForMulti, 0,
         30.25f, "-> Driver Speed Adj - speed : 30.000000, m_speed : 30.000000"},
        {"iron 10 % up", CLUB_IRON, 30, &CorrectionSettings::speedIronAdjForMulti, 10, 33.25f,
         "-> Iron Speed Adj - speed : 30.000000, m_speed : 33.000000"},
        {"rough 10 % down", CLUB_ROUGH, 30, &CorrectionSettings::speedRoughAdjForMulti, -10, 27.25f,
         "-> Rough Speed Adj - speed : 30.000000, m_speed : 27.000000"},
        {"bunker 20 % up", CLUB_BUNKER, 30, &CorrectionSettings::speedBunkerAdjForMulti, 20, 36.25f,
         "-> Bunker Speed Adj - speed : 30.000000, m_speed : 36.000000"},
        {"bunker at 0", CLUB_BUNKER, 30, &CorrectionSettings::speedBunkerAdjForMulti, 0, 30.25f,
         nullptr},
        {"no cut below 10", CLUB_IRON, 9, &CorrectionSettings::speedBelow10AdjForMulti, 0, 9.25f,
         nullptr},
        {"10 % up below 10", CLUB_IRON, 9, &CorrectionSettings::speedBelow10AdjForMulti, 10, 10.15f,
         nullptr},
        {"20 % off below 20", CLUB_IRON, 15, &CorrectionSettings::speedBelow20AdjForMulti, -20,
         12.25f, nullptr},
        // 9.5 + 7 % = 10.165, then 5 % off: the cut of 10 to 20 m/s, not that below 10.
        {"driver's 7 % first", CLUB_DRIVER, 9.5f, &CorrectionSettings::speedDriverAdjForMulti, 7,
         9.90675f, "-> Driver Speed Adj - speed : 9.500000, m_speed : 10.165000"},
        // 15 + 50 % = 22.5: no cut.
        {"iron raised past 20", CLUB_IRON, 15, &CorrectionSettings::speedIronAdjForMulti, 50,
         22.75f, "-> Iron Speed Adj - speed : 15.000000, m_speed : 22.500000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = CorrectionSettings{};
        // Every case starts from default settings, so only this one member differs from them.
        settings.*c.setting = c.value;
        jitterIndex = 0;
        CorrectionShot shot;
        shot.sensorType = SENSOR_TOP_SIDE;
        shot.clubType = c.club;
        ShotValues v{c.speed, 1.0f, 0, 400, 0};
        ASSERT_EQ(Run(shot, v).outcome, CorrectionOutcome::kCorrected);
        EXPECT_NEAR(v.speed, c.want, 1e-4);
        if (c.clubLine)
            EXPECT_TRUE(LoggedStart(c.clubLine));
        else
            EXPECT_FALSE(LoggedStart("-> Bunker Speed Adj") || LoggedStart("-> Iron Speed Adj"));
        // The slow-shot line is logged whenever the final speed is under 20, even when its
        // percentage is 0.
        EXPECT_EQ(LoggedStart("-> D/I Speed Adj - "), c.want < 20);
    }
}

TEST_F(Corrections, SteepSlowShotsAreCountedTwiceOrThreeTimes) {
    struct Case {
        float speed;
        float factor;
    };
    // |20 - -5| = 25 gives about 66 degrees after the bands and the iron's 3.
    for (auto c : {Case{5.0f, 2}, Case{3.0f, 3}, Case{20.0f, 1}}) {
        SCOPED_TRACE(c.speed);
        ShotValues v{c.speed, 20.0f, 0, 0, 0};
        Run(MainShot(CLUB_IRON, -5.0f, SHOT_NO_VALUE), v);
        ASSERT_GE(v.VAngle, 59);
        EXPECT_EQ(LoggedStart("-> For Sample Adj - "), c.factor > 1);
    }
    // The factor itself, from the speed before the operator's step.
    ShotValues v{5.0f, 20.0f, 0, 0, 0};
    Run(MainShot(CLUB_IRON, -5.0f, SHOT_NO_VALUE), v);
    // The operator's speed percentage is 0, so the Speed Adj line's m_speed matches the final
    // speed. The steep-shot factor therefore came before that step.
    EXPECT_TRUE(LoggedStart("-> Speed Adj - m_speed : " + std::to_string(v.speed)));
}

// The launch it starts at is the settings' (59 degrees where they say nothing), met from there.
TEST_F(Corrections, SteepSlowShotsStartAtTheSettingsLaunch) {
    ShotValues probe{5.0f, 20.0f, 0, 0, 0};
    Run(MainShot(CLUB_IRON, -5.0f, SHOT_NO_VALUE), probe);
    // The vertical angle of a steep, slow iron under default settings.
    const float V = probe.VAngle;  // about 66 degrees
    struct Case {
        const char* name;
        float threshold;
        bool counted;
    };
    const Case cases[] = {
        {"the default", kDefaultSteepSlowShotVAngle, true},
        {"at the launch itself", V, true},
        {"just above it", std::nextafter(V, 90.0f), false},
        {"a band's edge above it", 70, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = CorrectionSettings{};
        settings.steepSlowShotVAngle = c.threshold;
        jitterIndex = 0;
        ShotValues v{5.0f, 20.0f, 0, 0, 0};
        Run(MainShot(CLUB_IRON, -5.0f, SHOT_NO_VALUE), v);
        EXPECT_FLOAT_EQ(v.VAngle, V);
        EXPECT_EQ(LoggedStart("-> For Sample Adj - "), c.counted);
        // A shot that is not counted keeps factor 1, which is half of the speed-5 shot's factor 2.
        EXPECT_FLOAT_EQ(v.speed, c.counted ? probe.speed : probe.speed / 2);
    }
}

TEST_F(Corrections, VAngleBandPercentageScalesTheFinalSpeed) {
    ShotValues without{40, 2.0f, 0, 0, 0};
    Run(MainShot(CLUB_IRON, -1.0f, SHOT_NO_VALUE), without);
    const int band = VAngleBandOf(without.VAngle);
    ASSERT_GE(band, 0);
    // Writes a 10 % percentage for the very band the shot lands in, so the second run picks it up.
    WriteBands("[vangle]\n" + std::string(VANGLE_BANDS[static_cast<std::size_t>(band)].key) +
               "=10\n");
    jitterIndex = 0;
    ShotValues with{40, 2.0f, 0, 0, 0};
    Run(MainShot(CLUB_IRON, -1.0f, SHOT_NO_VALUE), with);
    EXPECT_FLOAT_EQ(with.VAngle, without.VAngle);
    // The band percentage scales the final speed by 1.1 and leaves the angle as it was.
    EXPECT_FLOAT_EQ(with.speed, without.speed + 10 * without.speed / 100);
}

TEST_F(Corrections, OperatorsSpinsAndSpeedOnTheMainCamera) {
    settings.speedAdjForMulti = -10;
    settings.sideSpinAdjForMulti = 100;
    settings.sideSpinAdjForPlus = 20;
    settings.backSpinAdjForMulti = 50;
    ShotValues v{40, 2.0f, 0, -100, 0};
    Run(MainShot(CLUB_IRON, -1.0f, SHOT_NO_VALUE), v);
    // Negative spin follows the multi percentage: -100 x 2 = -200, then the plus offset of 20.
    EXPECT_FLOAT_EQ(v.sideSpin, -200 + 20);
    // Worked by hand: V from the views 1.8 x |2 - -1| = 5.4; speed 40 - 5.4 x 40 / 100 x 0.32 =
    // 39.3088, + 0.25 jitter = 39.5588, - 10 % = 35.60292.
    EXPECT_NEAR(v.speed, 35.60292f, 1e-4);
    // The back spin of the speed and angle the main camera had at that step, half again:
    // (90 - 39.3088) x 0.5 x 5.4 x 2.42 + 2000 = 2331.2163, x 1.5 = 3496.82445.
    EXPECT_NEAR(v.backSpin, 3496.82445f, 1e-2);
    // The logged back spin is the final value, so the 50 % is the last step on it.
    EXPECT_TRUE(LoggedStart("-> Back Spin Adj - m_backSpin : " + std::to_string(v.backSpin)));
    EXPECT_GT(v.backSpin, 2000 * 1.5f);
}

TEST(VerticalAngle, FromTheTwoViews) {
    struct Case {
        float main, side, want;
        bool reduced;
    };
    // The angle is 1.8 times the views' difference, taken as at least 0.5. Above 50 it loses 5 %
    // and is marked as reduced: 30 x 1.8 = 54 becomes 51.3. It is capped at 80: 60 x 1.8 = 108
    // becomes 80.
    const Case cases[] = {
        {2.0f, 1.9f, 0.9f, false},  // at least 0.5 apart: 0.5 x 1.8
        {2.0f, 2.0f, 0.9f, false},
        {5.0f, -5.0f, 18.0f, false},
        {10.0f, -20.0f, 54.0f * 0.95f, true},  // above 50: 5 % off
        {40.0f, -20.0f, 80.0f, true},          // at most 80
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.main << " " << c.side);
        const VerticalAngleResult r = VerticalAngleFromViews(c.main, c.side);
        EXPECT_NEAR(r.angle, c.want, 1e-4);
        EXPECT_EQ(r.reduced, c.reduced);
    }
}

TEST(BackSpin, FromSpeedAndVerticalAngle) {
    // (90 - speed) x 0.5 x V x 2.42 + 2000. At a speed of 95 the share would be negative and is
    // dropped, leaving 2000.
    EXPECT_FLOAT_EQ(BackSpinFrom(50.0f, 10.0f), 40 * 0.5f * 10 * 2.42f + 2000);
    EXPECT_FLOAT_EQ(BackSpinFrom(95.0f, 10.0f), 2000.0f);  // no negative share
}

// Every operator value that moves the speed or an angle, non-zero and each distinct, so that a
// value taken for another, or a step dropped, moves a result. The expected figures are worked
// by hand, step by step, from the rules (the clock at r = 0, the jitter index at 0, no bands).
TEST_F(Corrections, TheFinalSpeedAndAnglesFollowEveryOperatorValue) {
    // Every value is distinct, so applying one setting in place of another changes a result by a
    // visible amount.
    settings.shotAngleAdj = 0.5f;
    settings.HAngleAdjForPlus = 1.0f;
    settings.VAngleDriverAdjForMulti = 10;
    settings.VAngleDriverAdjForPlus = 2.0f;
    settings.VAngleIronAdjForMulti = 20;
    settings.VAngleIronAdjForPlus = 4.5f;
    settings.speedAdjForMulti = 10;
    struct Case {
        const char* name;
        int club;
        ShotValues measured;  // speed, H, V, side spin, back spin
        float sideHAngle;
        float speed, HAngle, VAngle;
    };
    const Case cases[] = {
        // V from the views: 1.8 x |2 - 6| = 7.2; speed 40 - 7.2 x 40 / 100 x 0.32 = 39.0784,
        // + 7 % = 41.813888, + 0.25 jitter = 42.063888, + 10 % = 46.2702768.
        // H: (6 + 2) / 2 + 1 = 5, then 0.5 + 5 - 1.5 = 4.
        // V: 7.2 x 1.28 = 9.216, + 20 % = 11.0592, + 10 % = 12.16512, + 2 = 14.16512.
        {"driver", CLUB_DRIVER, {40, 2, 0, 0, 0}, 6, 46.2702768f, 4.0f, 14.16512f},
        // V 7.2 as above; speed 30 - 7.2 x 30 / 100 x 0.32 = 29.3088, + 0.25 = 29.5588,
        // + 10 % = 32.51468. H: (3 - 1) / 2 + 1 = 2, then 0.5 + 2 - 1.5 = 1.
        // V: 11.0592 as above, + 20 % = 13.27104, + 4.5 = 17.77104.
        {"iron", CLUB_IRON, {30, -1, 0, 0, 0}, 3, 32.51468f, 1.0f, 17.77104f},
        // A steep chip: V 1.8 x 30 = 54, above 50: 51.3; speed 3 - 51.3 x 3 / 100 x 0.32 =
        // 2.507520, - 12 % = 2.2066176 (at most 3 before the jitter, which is 0 below 2.5),
        // three times that: 6.6198528, + 10 % = 7.28183808.
        // H: (20 - 10) / 2 + 1 = 6, then 0.5 + 6 - 1.5 = 5.
        // V: 51.3 x 1.28 = 65.664, + 10 % = 72.2304, + 20 % + 4.5 = 91.18, at most 80.
        {"steep slow iron", CLUB_IRON, {3, -10, 0, 0, 0}, 20, 7.28183808f, 5.0f, 80.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so that every case's jitter comes from entry 0 (0.25), or from the clock alone for
        // the slow case.
        jitterIndex = 0;
        ShotValues v = c.measured;
        ASSERT_EQ(Run(MainShot(c.club, c.sideHAngle, SHOT_NO_VALUE), v).outcome,
                  CorrectionOutcome::kCorrected);
        EXPECT_NEAR(v.speed, c.speed, 1e-4);
        EXPECT_NEAR(v.HAngle, c.HAngle, 1e-4);
        EXPECT_NEAR(v.VAngle, c.VAngle, 1e-4);
    }
}

// The main window's mode boxes reload the settings while a shot may be taking its copy of
// them: the copy holds the values of one load.
TEST(CorrectionSnapshot, HoldsTheValuesOfOneSettingsLoad) {
    platform::testing::TempDir dir;
    CMainCamera camera;
    camera.m_sensorType = SENSOR_TOP_MAIN;
    camera.m_whiteNum.SetDefaults(SENSOR_TOP_MAIN);
    std::snprintf(camera.m_workDir, sizeof camera.m_workDir, "%s", dir.Path().c_str());
    std::snprintf(camera.m_settingFile, sizeof camera.m_settingFile, "%s", "setting_top.ini");
    // Every key in the file takes the same number, so a copy made from one load has all twelve
    // fields equal.
    auto file = [](int value) {
        const std::string v = std::to_string(value);
        return "[HAngleAdj]\nshotAngleAdj=" + v + "\nangleAdj=" + v + "\nangleAdjForPutter=" + v +
               "\n[VAngleAdj]\ndriver=" + v + "\niron=" + v + "\nangleDriverAdj=" + v +
               "\nangleIronAdj=" + v + "\n[SpeedAdj]\nspeed=" + v + "\nspeedPutting=" + v +
               "\n[SideSpinAdj]\nspin=" + v + "\nspin_slice=" + v + "\nspin_plus=" + v +
               "\n[BackSpinAdj]\nspin=" + v + "\n";
    };
    const std::string files[2] = {file(1), file(2)};
    platform::testing::WriteFile(dir / "setting_top.ini", files[0]);
    // The first load happens before the writer thread starts, so even the reader's first copy
    // comes from a whole load.
    camera.LoadSettings();

    std::atomic<bool> done{false};
    std::thread window([&] {
        for (int load = 1; load <= 200; ++load) {
            // Loads alternate between the file of 1s and the file of 2s, 200 times, while the
            // reader keeps copying.
            platform::testing::WriteFile(dir / "setting_top.ini", files[load % 2]);
            camera.LoadSettings();
        }
        done = true;
    });
    int mixed = 0;
    while (!done) {
        const CorrectionSettings s = camera.GetCorrectionSettings();
        const float v = s.shotAngleAdj;
        // Every field is compared with shotAngleAdj. A difference means the copy took values from
        // two different loads.
        for (float other :
             {s.HAngleAdjForPlus, s.HAngleAdjForPlusForPutter, s.VAngleDriverAdjForMulti,
              s.VAngleDriverAdjForPlus, s.VAngleIronAdjForMulti, s.VAngleIronAdjForPlus,
              s.speedAdjForMulti, s.speedPuttingAdjForMulti, s.sideSpinAdjForMulti,
              s.sideSpinAdjForMulti_Slice, s.sideSpinAdjForPlus, s.backSpinAdjForMulti})
            if (other != v) {
                ++mixed;
                break;
            }
    }
    window.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
