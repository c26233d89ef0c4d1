/*
 * Tests for cTS_Base::Swing_GetTrajectory2, which reads a flight curve from the process-wide
 * g_cTrajectory table by speed and vertical angle, turns it by the horizontal angle into
 * m_straightPoints, and then bends those points by side spin and drift into m_curvedPoints. The
 * fixture writes a table to a scratch file and loads it into that global, so every test goes
 * through the file loader and must load before it shoots. Shot builds an input with only its four
 * inputs set. The captured debug log is checked for the diagnostics the computation writes along
 * the way. SideSpinStep, ApplySideSpinCurve, MakeYawMatrix and Reset are also tested directly.
 */
#include "flight/flight_computation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../support/flight_test_tables.h"
#include "flight/flight_table.h"
#include "platform/debug_log.h"

using namespace flight_test;
namespace dl = platform::debug_log;

namespace {

// 30 m/s at 12.3 degrees returns slot 193.
constexpr int kShotSlot = 193;

// Integer points, so that sums and differences of them are exact.
sf::Flight IntegerCurve(int k, int points) {
    // Starts from the grid's record for slot k and replaces only its points.
    sf::Flight f = GridRecord(k);
    f.points.clear();
    for (int i = 0; i < points; ++i)
        f.points.push_back({static_cast<float>(i % 7), static_cast<float>(2 * i)});
    return f;
}

class FlightComputationTest : public testing::Test {
  protected:
    // g_cTrajectory outlives each test, so it is freed here to keep one test's table from serving
    // the next.
    void TearDown() override { g_cTrajectory.FreeTable(); }

    void LoadGlobal(const std::vector<sf::Flight>& flights) {
        WriteFlights(m_file.Path(), flights);
        g_cTrajectory.LoadTable(m_file.Path());
    }
    // A 30 m/s shot at 12.3 degrees reads slot kShotSlot, so the curve put there is the one the
    // shot flies.
    void LoadGridWith(const sf::Flight& at193) {
        std::vector<sf::Flight> grid = Grid();
        grid[kShotSlot] = at193;
        LoadGlobal(grid);
    }
    void LoadGenerated() {
        // Static, so the standard table is built once and reused by every test that loads it.
        static const std::vector<sf::Flight> table = sf::StandardTable();
        LoadGlobal(table);
    }

    static std::unique_ptr<cTS_Base> Shot(float hAngle, float vAngle, float speed, float sideSpin) {
        auto ts = std::make_unique<cTS_Base>();
        ts->m_input[cTS_Base::kHAngle] = hAngle;
        ts->m_input[cTS_Base::kVAngle] = vAngle;
        ts->m_input[cTS_Base::kSpeed] = speed;
        ts->m_input[cTS_Base::kSideSpin] = sideSpin;
        return ts;
    }

    dl::Capture m_log;
    ScratchFile m_file;
};

// Exact comparison; integer curves keep the sums and turns exact enough for it.
void ExpectSame(const TrajectoryPoint& a, const TrajectoryPoint& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

}  // namespace

TEST(MakeYawMatrix, TurnsAboutTheVerticalAxis) {
    platform::math::Matrix4 m;
    MakeYawMatrix(m, 30);
    // 0.017453292 is pi / 180, the same degrees-to-radians factor the yaw is expected to use.
    float r = 30 * 0.017453292f, c = std::cos(r), s = std::sin(r);
    float want[4][4] = {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], want[i][j]) << i << "," << j;

    // Forward turns towards +x for a positive angle; across turns towards -z.
    MakeYawMatrix(m, 90);
    // At 90 degrees, sin is 1 and cos is 0, so forward maps fully onto +x.
    EXPECT_NEAR(m.m[2][0], 1, 1e-7);   // (0, 0, 1) -> (1, 0, 0)
    EXPECT_NEAR(m.m[0][2], -1, 1e-7);  // (1, 0, 0) -> (0, 0, -1)
}

// With no turn and no spin the straight points are the table points with x = 0, and the curved
// points copy them.
TEST_F(FlightComputationTest, StraightShotWithoutSpinIsTheTableCurve) {
    LoadGridWith(IntegerCurve(kShotSlot, 50));
    auto ts = Shot(0, 12.3f, 30, 0);
    ASSERT_TRUE(ts->Swing_GetTrajectory2());
    ASSERT_EQ(ts->m_pointCount, 50);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        ExpectSame(ts->m_straightPoints[i],
                   {0, static_cast<float>(i % 7), static_cast<float>(2 * i)});
        ExpectSame(ts->m_curvedPoints[i], ts->m_straightPoints[i]);
    }
    // The slot after the last point stays zero: points are written only up to m_pointCount.
    ExpectSame(ts->m_curvedPoints[50], {0, 0, 0});
}

TEST_F(FlightComputationTest, TurnedShotWithoutSpinKeepsTheStraightPoints) {
    LoadGenerated();
    auto ts = Shot(17, 12, 70, 0);
    ASSERT_TRUE(ts->Swing_GetTrajectory2());
    // 15 * 31 + 7 = 472, the 160 mph, 14 degree curve that a 70 m/s, 12 degree shot reads.
    const CTrajRecord* rec = g_cTrajectory.Slot(15 * 31 + 7);
    ASSERT_EQ(ts->m_pointCount, rec->m_count);
    float r = 17 * 0.017453292f;
    for (int i = 0; i < ts->m_pointCount; ++i) {
        SCOPED_TRACE(i);
        const auto& p = rec->m_points[static_cast<std::size_t>(i)];
        const TrajectoryPoint& s = ts->m_straightPoints[i];
        // A turn by 17 degrees splits each distance into x = d sin and z = d cos, while the height
        // stays as it is.
        EXPECT_NEAR(s.x, p.distance * std::sin(r), 1e-4);
        EXPECT_EQ(s.y, p.height);
        EXPECT_NEAR(s.z, p.distance * std::cos(r), 1e-4);
        const TrajectoryPoint& c = ts->m_curvedPoints[i];
        EXPECT_NEAR(c.x, s.x, 1e-3);
        EXPECT_NEAR(c.y, s.y, 1e-3);
        EXPECT_NEAR(c.z, s.z, 1e-3);
    }
}

// At low vertical angles the lookup speed is lowered: by 130/140 at 5 degrees, not at all at 10 or
// 12, and by 120/140 at 0. For example, 30 m/s at 5 degrees is looked up as 27.86 m/s and lands on
// slot 189.
TEST_F(FlightComputationTest, LowFastShotIsLookedUpSlower) {
    LoadGlobal(Grid());
    struct Case {
        float speed, vAngle;
        float wantLookup;
        float wantVAngle;  // written back
        int wantSlot;
    };
    for (auto c : {
             Case{30, 5, 30 * (130.0f / 140), 5, 189}, Case{30, 12, 30, 12, 193},
             Case{30, 10, 30, 10, 192},                  // x 1 at 10 degrees
             Case{30, -2, 30 * (120.0f / 140), 0, 156},  // clamped first, then x 120 / 140
             Case{20, -2, 20, -2, 125},                  // too slow to be slowed; still clamped
                                                         // by the lookup
         }) {
        SCOPED_TRACE(testing::Message() << c.speed << " m/s " << c.vAngle << " deg");
        m_log.Clear();
        auto ts = Shot(0, c.vAngle, c.speed, 0);
        ASSERT_TRUE(ts->Swing_GetTrajectory2());
        EXPECT_EQ(ts->m_input[cTS_Base::kVAngle], c.wantVAngle);
        // In Grid the first point's height equals its slot number, so y names the slot that was
        // read.
        EXPECT_EQ(ts->m_straightPoints[0].y, static_cast<float>(c.wantSlot));
        EXPECT_TRUE(m_log.Contains(Format(" : vel ori: %f,  vel 2 : %f ", c.speed, c.wantLookup)))
            << m_log.Text();
    }
}

// The vertical offset raises 10.3 to 12.3, which is written back and reads slot 193. The 90 degree
// horizontal offset moves point 2, at distance 4, onto x = 4, z = 0.
TEST_F(FlightComputationTest, OffsetsMoveTheLookupAndTheTurn) {
    LoadGridWith(IntegerCurve(kShotSlot, 3));
    auto ts = Shot(0, 10.3f, 30, 0);
    ts->m_angleOffsetV = 2;
    ts->m_angleOffsetH = 90;
    ASSERT_TRUE(ts->Swing_GetTrajectory2());
    EXPECT_FLOAT_EQ(ts->m_input[cTS_Base::kVAngle], 12.3f);
    ASSERT_EQ(ts->m_pointCount, 3);
    EXPECT_NEAR(ts->m_straightPoints[2].x, 4, 1e-5);
    EXPECT_NEAR(ts->m_straightPoints[2].z, 0, 1e-5);
}

TEST_F(FlightComputationTest, NoCurveGivesNoPoints) {
    LoadGridWith(IntegerCurve(kShotSlot, 3));
    for (float speed : {std::nanf(""), 30.0f}) {
        SCOPED_TRACE(speed);
        // The first pass keeps the table loaded and uses a NaN speed; the second frees the table
        // and uses a valid speed.
        if (!std::isnan(speed)) g_cTrajectory.FreeTable();
        m_log.Clear();
        auto ts = Shot(0, 12.3f, speed, 100);
        EXPECT_FALSE(ts->Swing_GetTrajectory2());
        EXPECT_EQ(ts->m_pointCount, 0);
        for (const TrajectoryPoint& p : ts->m_curvedPoints) ExpectSame(p, {0, 0, 0});
        EXPECT_TRUE(m_log.Contains("예외 에러 if ( 0 == pTjsub2 )  ")) << m_log.Text();
        // "wgt2 155" ends a successful run, so its absence shows the computation stopped early.
        EXPECT_FALSE(m_log.Contains("wgt2 155"));
    }
}

TEST_F(FlightComputationTest, LongCurveIsCutAt1500Points) {
    LoadGridWith(IntegerCurve(kShotSlot, 2000));
    auto ts = Shot(0, 12.3f, 30, 0);
    ASSERT_TRUE(ts->Swing_GetTrajectory2());
    EXPECT_EQ(ts->m_pointCount, 1500);
    // Point 1499 is height 1499 % 7 = 1 at distance 2998: the curve is cut, not thinned.
    ExpectSame(ts->m_straightPoints[1499], {0, 1499 % 7, 2998});
    ExpectSame(ts->m_curvedPoints[1499], {0, 1499 % 7, 2998});
}

TEST_F(FlightComputationTest, DriftIsAddedToEveryStep) {
    LoadGridWith(IntegerCurve(kShotSlot, 30));
    auto ts = Shot(0, 12.3f, 30, 0);
    ts->m_drift = {0.5f, 0, -1};
    ASSERT_TRUE(ts->Swing_GetTrajectory2());
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // The drift accumulates once per step, so point i is offset by i times the drift and point
        // 0 not at all.
        EXPECT_EQ(ts->m_curvedPoints[i].x, 0.5f * static_cast<float>(i));
        EXPECT_EQ(ts->m_curvedPoints[i].y, ts->m_straightPoints[i].y);
        EXPECT_EQ(ts->m_curvedPoints[i].z, ts->m_straightPoints[i].z - static_cast<float>(i));
    }
}

TEST(SideSpinStep, SpinIsLimitedAndDecays) {
    struct Case {
        float spin, wantSpin, wantRate;
    };
    // The spin is clamped to ±4500 and then decays by 3 % a step, so 8000 becomes 4365. The rate
    // starts at the spin's sign, even for -20, whose spin over 40 is below one.
    for (auto c : {Case{8000, 4500 * 0.97f, 1}, Case{-8000, -4500 * 0.97f, -1}, Case{4500, 4365, 1},
                   Case{100, 97, 1}, Case{-20, -20 * 0.97f, -1}}) {
        SCOPED_TRACE(c.spin);
        auto ts = std::make_unique<cTS_Base>();
        ts->m_sidespin2 = c.spin;
        TrajectoryPoint step{0, 0, 1};
        SideSpinStep(*ts, step);
        EXPECT_EQ(ts->m_sidespin2, c.wantSpin);
        EXPECT_EQ(ts->m_spinRate, c.wantRate);
        EXPECT_EQ(ts->m_spinAngle, c.wantRate);
        // The step is turned by the spin angle from before this call, which starts at 0.
        ExpectSame(step, {0, 0, 1});  // the first step is turned by angle 0
    }
}

// Zero spin skips the step entirely, so even an existing spin angle and rate are kept.
TEST(SideSpinStep, NoSpinLeavesStepAndSpinStateAlone) {
    auto ts = std::make_unique<cTS_Base>();
    ts->m_spinAngle = 2000;
    ts->m_spinRate = 5;
    TrajectoryPoint step{1, 2, 3};
    SideSpinStep(*ts, step);
    ExpectSame(step, {1, 2, 3});
    EXPECT_EQ(ts->m_spinAngle, 2000);
    EXPECT_EQ(ts->m_spinRate, 5);
}

// 20000 units at 0.005 degrees each is 100 degrees, which is capped at 90, so the step (0, 0, 2)
// turns fully onto x.
TEST(SideSpinStep, TurnStopsAtNinetyDegrees) {
    for (float angle : {20000.0f, -20000.0f}) {
        SCOPED_TRACE(angle);
        auto ts = std::make_unique<cTS_Base>();
        ts->m_sidespin2 = 1000;
        ts->m_spinAngle = angle;  // 100 degrees
        TrajectoryPoint step{0, 0, 2};
        SideSpinStep(*ts, step);
        EXPECT_NEAR(step.x, angle > 0 ? 2 : -2, 1e-6);
        EXPECT_NEAR(step.z, 0, 1e-6);
    }
}

TEST(SideSpinStep, RateClimbsByOneTowardsSpinOverForty) {
    auto ts = std::make_unique<cTS_Base>();
    ts->m_sidespin2 = 80;  // spin / 40 = 2, then less as the spin decays
    float angle = 0;
    // The rate rises from 1 to 2 and then stays at 2 while the spin decays below 80.
    for (float wantRate : {1.0f, 2.0f, 2.0f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "spin angle " << angle);
        TrajectoryPoint step{0, 0, 1};
        SideSpinStep(*ts, step);
        angle += wantRate;
        EXPECT_EQ(ts->m_spinRate, wantRate);
        EXPECT_EQ(ts->m_spinAngle, angle);
    }
}

// One curved flight pinned at a few of its points. The straight curve goes 2 forward a point;
// with side spin 400 the rate of turn climbs by one a point to 8 (the spin over 40 decays by
// 3 % a point below it), the spin angle sums the rates (1, 3, 6 .. 36, then 8 more a point) and
// each step turns by 0.005 degrees per unit of the angle before it: x = sum of 2 sin(turn),
// z = sum of 2 cos(turn), worked out apart from the code.
TEST_F(FlightComputationTest, ACurvedFlightBendsByItsSpinAngle) {
    LoadGridWith(IntegerCurve(kShotSlot, 100));
    auto ts = Shot(0, 12.3f, 30, 400);
    ASSERT_TRUE(ts->Swing_GetTrajectory2());
    ASSERT_EQ(ts->m_pointCount, 100);
    struct Sample {
        int point;
        float x, z;
    };
    for (const Sample s :
         {Sample{10, 0.0286234f, 19.9999632f}, Sample{25, 0.3113612f, 49.9984944f},
          Sample{50, 1.4806104f, 99.9841873f}, Sample{99, 6.3018200f, 197.8607412f}}) {
        SCOPED_TRACE(s.point);
        const TrajectoryPoint& c = ts->m_curvedPoints[s.point];
        EXPECT_NEAR(c.x, s.x, 1e-3);
        EXPECT_EQ(c.y, static_cast<float>(s.point % 7));
        EXPECT_NEAR(c.z, s.z, 1e-3);
    }
    // At 8 per point after the climb, the final angle is 764 and the rate is 8.
    EXPECT_EQ(ts->m_spinAngle, 764);
    EXPECT_EQ(ts->m_spinRate, 8);
}

// The factor fAA depends on the horizontal angle: 0.75 at 10, 1.5 at -20, and 0.3 at 29 and beyond
// ±30. It multiplies only the stored m_sidespin2 for the log, while the flight is bent by the
// input spin.
TEST_F(FlightComputationTest, SideSpinFactorIsPrintedButLeavesTheFlightAlone) {
    LoadGenerated();
    struct Case {
        float hAngle, fAA;
    };
    for (auto c :
         {Case{10, 0.75f}, Case{-20, 1.5f}, Case{29, 0.3f}, Case{35, 0.3f}, Case{-31, 0.3f}}) {
        SCOPED_TRACE(c.hAngle);
        auto fresh = Shot(c.hAngle, 12, 70, 2000);
        auto primed = Shot(c.hAngle, 12, 70, 2000);
        // Setting m_sidespin2 beforehand shows that the factor scales this stored value (1234
        // becomes 1234 * fAA) and not the input spin of 2000.
        primed->m_sidespin2 = 1234;
        ASSERT_TRUE(fresh->Swing_GetTrajectory2());
        m_log.Clear();
        ASSERT_TRUE(primed->Swing_GetTrajectory2());
        EXPECT_TRUE(m_log.Contains(
            Format("사이드스핀 조정 ::  fAA: %f,  m_sidespin2 : %f  ", c.fAA, 1234.0f)))
            << m_log.Text().substr(0, 300);
        EXPECT_TRUE(m_log.Contains(
            Format("사이드스핀 조정 후 ::  fAA: %f,  m_sidespin2 : %f  ", c.fAA, 1234.0f * c.fAA)));
        // The flight is the straight curve bent by the input's spin, with no factor on it.
        auto manual = std::make_unique<cTS_Base>();
        // ApplySideSpinCurve needs only the straight points, their count and the spin to rebuild
        // the curved points.
        manual->m_straightPoints = fresh->m_straightPoints;
        manual->m_pointCount = fresh->m_pointCount;
        manual->m_sidespin2 = 2000;
        ApplySideSpinCurve(*manual);
        ASSERT_EQ(primed->m_pointCount, fresh->m_pointCount);
        for (int i = 0; i < fresh->m_pointCount; ++i) {
            ExpectSame(primed->m_curvedPoints[i], fresh->m_curvedPoints[i]);
            ExpectSame(manual->m_curvedPoints[i], fresh->m_curvedPoints[i]);
        }
    }
}

TEST_F(FlightComputationTest, DiagnosticsComeInOrder) {
    LoadGridWith(IntegerCurve(kShotSlot, 50));
    auto ts = Shot(0, 12.3f, 30, 1000);
    m_log.Clear();
    ASSERT_TRUE(ts->Swing_GetTrajectory2());
    std::string text = m_log.Text();
    // rfind with position 0 checks that the log starts with this prefix.
    EXPECT_EQ(text.rfind("cTS_Base::Swing_GetTrajectory2사이드스핀 조정 ::  fAA: ", 0), 0u);
    std::size_t at = 0;
    for (const char* fragment :
         {"사이드스핀 조정 후 ::", " fYangle 좌우각 넣기 : 0.000000",
          "g_cTrajectory.GetOne : 속도, 각도 : 30.000000, 12.300000 ",
          " : vel ori: 30.000000,  vel 2 : 30.000000 ", "cTrajectory::GetOne :: 속도  mi/h : ",
          "cTrajectory::GetOne :: carry : ", "\n :x: 0.000000,  y : 0.000000,  z : 0.000000  ",
          "\n :x: 0.000000,  y : 6.000000,  z : 40.000000  ",
          "\n :x: ", "\n--- vec3 :x: ", "\n ori :x: 0.000000,  y : 6.000000,  z : 40.000000  ",
          "\n spin :x: ", "\n--- vec3 :x: ", "\n ori :x: ", "\n spin :x: "}) {
        std::size_t found = text.find(fragment, at);
        ASSERT_NE(found, std::string::npos) << fragment << "\n" << text;
        // Searching from one past the previous match makes each fragment come after the one before
        // it, so repeated fragments match successive occurrences.
        at = found + 1;
    }
    EXPECT_TRUE(text.ends_with("wgt2 155"));
    // Points 0, 20 and 40 of 50.
    auto count = [&](std::string_view s) {
        int n = 0;
        for (std::size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 1)) ++n;
        return n;
    };
    // One point line for each of points 0, 20 and 40, but vec3 and spin lines only for 20 and 40.
    EXPECT_EQ(count("\n :x: "), 3);
    EXPECT_EQ(count("\n--- vec3 :x: "), 2);
    EXPECT_EQ(count("\n spin :x: "), 2);
}

TEST_F(FlightComputationTest, GeneratedDriveLandsAtItsCurvesUnscaledCarry) {
    LoadGenerated();
    const CTrajRecord* rec = g_cTrajectory.Slot(15 * 31 + 7);  // 160 mph, 14 degrees
    auto straight = Shot(0, 12, 70, 0);
    ASSERT_TRUE(straight->Swing_GetTrajectory2());
    const TrajectoryPoint& land = straight->m_curvedPoints[straight->m_pointCount - 1];
    EXPECT_NEAR(land.x, 0, 1e-6);
    EXPECT_NEAR(land.y, 0, 1e-3);
    // The landing distance is the record's own carry, not carry times m_carryScale.
    EXPECT_NEAR(land.z, rec->m_carry, 1e-2);

    auto right = Shot(0, 12, 70, 2000);
    auto left = Shot(0, 12, 70, -2000);
    ASSERT_TRUE(right->Swing_GetTrajectory2());
    ASSERT_TRUE(left->Swing_GetTrajectory2());
    int n = right->m_pointCount;
    ASSERT_EQ(left->m_pointCount, n);
    for (int i = 1; i < n; ++i) {
        SCOPED_TRACE(i);
        // Positive spin bends to +x, ever more; negative spin mirrors it.
        EXPECT_GE(right->m_curvedPoints[i].x, right->m_curvedPoints[i - 1].x);
        // Spin of -2000 mirrors spin of 2000 across x = 0, and spin leaves every height as the
        // straight flight has it.
        EXPECT_NEAR(left->m_curvedPoints[i].x, -right->m_curvedPoints[i].x, 1e-3);
        EXPECT_EQ(right->m_curvedPoints[i].y, straight->m_curvedPoints[i].y);
    }
    EXPECT_GT(right->m_curvedPoints[n - 1].x, 10);
}

TEST_F(FlightComputationTest, ResetClearsAllButTheStraightPoints) {
    LoadGridWith(IntegerCurve(kShotSlot, 10));
    auto ts = Shot(3, 12.3f, 30, 500);
    ts->m_drift = {1, 1, 1};
    ts->m_angleOffsetH = 1;
    ts->m_angleOffsetV = 0.1f;
    ts->m_sideSpinScale = 2;
    ASSERT_TRUE(ts->Swing_GetTrajectory2());
    TrajectoryPoint kept = ts->m_straightPoints[9];
    // Reset clears the outputs, offsets, drift, spin state and inputs, sets the side spin scale
    // back to 1, and leaves m_straightPoints untouched.
    ts->Reset();
    EXPECT_EQ(ts->m_pointCount, 0);
    ExpectSame(ts->m_drift, {0, 0, 0});
    EXPECT_EQ(ts->m_angleOffsetH, 0);
    EXPECT_EQ(ts->m_angleOffsetV, 0);
    EXPECT_EQ(ts->m_sidespin2, 0);
    EXPECT_EQ(ts->m_spinAngle, 0);
    EXPECT_EQ(ts->m_spinRate, 0);
    EXPECT_EQ(ts->m_sideSpinScale, 1.0f);
    for (float v : ts->m_input) EXPECT_EQ(v, 0);
    for (const TrajectoryPoint& p : ts->m_curvedPoints) ExpectSame(p, {0, 0, 0});
    ExpectSame(ts->m_straightPoints[9], kept);
}
