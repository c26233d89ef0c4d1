// The shot analysis on bursts recorded on the golf rig: for every shot of the rig's scripts,
// the balls each frame's search found lie where the rig drew them, and the per-frame speeds
// and horizontal angles are what the ball's true rectangles give, within the search's step of
// two pixels. The table of truth against the raw measurement is printed per shot. The
// tracking's ball scan on the same frames decides as it does with every window counted alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "platform/testing/temp_env.h"
#include "rig_shots_fixture.h"
#include "simulator/rig/sensor_view.h"
#include "simulator/rig/shot_script.h"
#include "simulator/usb/bus.h"
#include "tracking/ball_scan.h"

namespace {

using namespace camera_test;
using rig_bursts::CameraBurst;
using rig_bursts::RigShot;

// The search's step of two pixels, and one for the drawn ball's edge that falls between two
// pixels.
constexpr int kTolerance = 3;
constexpr int kAfter = 64;  // frames kept after the trigger: a putt's burst and more
// The range reaches the rig's limits, past some of what the sensor measures today: its frames
// are checked here, the hits it loses are counted by the accuracy test.
constexpr const char* kRangeScript = "range.json";

// The frame measurement's speeds for two rectangles each moved by up to the tolerance: the
// range the measured speed must fall in. Only the differences of the corners count.
struct Range {
    float low = 1e9f, high = -1e9f;
    bool Holds(float v) const { return v >= low - 1e-3f && v <= high + 1e-3f; }
};

Range SpeedRange(CMainCamera& camera, const CRectT& previous, const CRectT& ball, float gap) {
    Range range;
    const float ratio = camera.GetShotImageRatio();
    const int ms = FrameTimeMs(camera.m_whiteNum.m_trackThreshold);
    for (int dx = -2 * kTolerance; dx <= 2 * kTolerance; ++dx)
        for (int dy = -2 * kTolerance; dy <= 2 * kTolerance; ++dy) {
            const CRectT moved(ball.m_x + dx, ball.m_y + dy, ball.m_width, ball.m_height);
            float speed = ratio * BallDistance(previous, moved, gap) / static_cast<float>(ms);
            if (camera.m_clubType == CLUB_PUTTER) speed = ScaleByBand(speed);
            range.low = std::min(range.low, speed);
            range.high = std::max(range.high, speed);
        }
    return range;
}

const char* Outcome(const std::optional<AnalysisResult>& end) {
    if (!end) return "measured";
    switch (*end) {
        case SHOT_EMPTY_SWING:
            return "empty swing";
        case SHOT_LOW_FPS:
            return "low fps";
        default:
            return "no shot";
    }
}

TEST_F(RigShots, EveryScriptsFramesAreMeasuredWhereTheRigDrewTheBall) {
    int checked = 0;
    std::printf("truth: club hand speed H V | raw: main speed, main H, side H, V of the views\n");
    for (const auto& entry : std::filesystem::directory_iterator(rig_bursts::ScriptDirectory())) {
        if (entry.path().extension() != ".json") continue;
        const std::string script = entry.path().filename().string();
        SCOPED_TRACE(script);
        const auto load = simulator::rig::LoadShotScript(entry.path());
        ASSERT_TRUE(load.script);
        OpenCameras(load.script->Geometry());
        // A shot the tracking cannot record has no frames to check.
        const rig_bursts::Recording recording =
            rig_bursts::RecordScript(entry.path(), Trackers(), kAfter, true);
        ASSERT_TRUE(recording.error.empty()) << recording.error;

        for (const RigShot& rig : recording.shots) {
            SCOPED_TRACE(testing::Message() << "shot " << rig.shot.number);
            if (!rig.problem.empty()) {
                EXPECT_EQ(script, kRangeScript) << rig.problem;
                std::printf("%s shot %d not recorded: %s\n", script.c_str(), rig.shot.number,
                            rig.problem.c_str());
                continue;
            }
            const bool putt = rig.shot.club == simulator::rig::ClubType::Putter;
            const int step = putt ? 2 : 1;
            SideShotBlock& sideResults = *m_main.SideResults();
            sideResults.Empty();
            std::string frames;
            std::array<std::optional<AnalysisResult>, 2> ends;
            std::array<ShotRecord, 2> shots;
            for (int k : {1, 0}) {
                CMainCamera& camera = k == 0 ? m_main : static_cast<CMainCamera&>(m_side);
                const CameraBurst& burst = rig.cameras[k];
                ends[k] = Analyse(camera, rig, burst);
                shots[k] = m_analysis->Shot();
                const CRectT& searched = camera.m_trackedAreas.ballCheck;
                int previousFrame = -1;
                frames += k == 0 ? "\n    main:" : "\n    side:";
                for (int i = 0; i <= m_analysis->LastFrame(); ++i) {
                    const CBall& ball = shots[k].balls[i].m_ball;
                    const CRectT& found = ball.m_ballArea;
                    if (found.m_x < 1 || found.m_y < 1) continue;
                    const auto& truth = burst.truth[burst.trigger + step * i];
                    ASSERT_TRUE(truth.has_value()) << "frame " << i;
                    char text[96];
                    std::snprintf(text, sizeof text, " %d:(%d,%d)/(%d,%d) %.1f", i, found.m_x,
                                  found.m_y, truth->m_x, truth->m_y,
                                  ball.m_speed == SHOT_NO_VALUE ? 0.0f : ball.m_speed);
                    frames += text;
                    // A ball at the top of the area searched is found cut at its top; in the
                    // trigger frame a putt's ball still overlaps its resting place, where
                    // nothing changed.
                    const bool whole = truth->m_y >= searched.m_y + kTolerance && !(putt && i == 0);
                    if (whole) {
                        SCOPED_TRACE(testing::Message() << (k ? "side" : "main") << " frame " << i);
                        // A scan from the right stops at the first bright ball window, up to
                        // the ball's width less the window's right of its left edge; the edge
                        // probes pull it back only from closer than a third of a point.
                        EXPECT_GE(found.m_x, truth->m_x - kTolerance);
                        EXPECT_LE(found.m_x, truth->m_x + truth->m_width -
                                                 camera.m_whiteNum.m_ballWidth + kTolerance);
                        EXPECT_NEAR(found.m_y, truth->m_y, kTolerance);
                        if (i > 0) {
                            const CRectT previous =
                                previousFrame < 0
                                    ? burst.rest
                                    : *burst.truth[burst.trigger + step * previousFrame];
                            const Range range =
                                SpeedRange(camera, previous, *truth, FrameGap(i, previousFrame));
                            EXPECT_TRUE(range.Holds(ball.m_speed))
                                << ball.m_speed << " not in " << range.low << " .. " << range.high;
                        }
                        ++checked;
                    }
                    previousFrame = i;
                }
                if (k == 1 && !ends[k])
                    sideResults.Publish(
                        {shots[1].speed, shots[1].HAngle, shots[1].ballAreaForHAngle});
            }
            if (rig.shot.emptySwing) {
                EXPECT_TRUE(ends[0].has_value());
                EXPECT_TRUE(ends[1].has_value());
            } else if (!putt && script != kRangeScript) {
                EXPECT_FALSE(ends[0].has_value()) << Outcome(ends[0]);
                EXPECT_FALSE(ends[1].has_value()) << Outcome(ends[1]);
            }
            const float mainH = shots[0].HAngle, sideH = shots[1].HAngle;
            const bool both = mainH != SHOT_NO_VALUE && sideH != SHOT_NO_VALUE && !putt;
            std::printf("%s %d: %s %s %.1f %.1f %.1f | main %s %.2f %.2f, side %s %.2f, V %.2f%s\n",
                        script.c_str(), rig.shot.number, simulator::rig::Name(rig.shot.club).data(),
                        simulator::rig::Name(rig.shot.hand).data(), rig.shot.strike.speed,
                        rig.shot.strike.hAngle, rig.shot.strike.vAngle, Outcome(ends[0]),
                        shots[0].speed, mainH, Outcome(ends[1]), sideH,
                        both ? VerticalAngleFromViews(mainH, sideH).angle : 0.0f, frames.c_str());
        }
    }
    EXPECT_GT(checked, 50);
}

// The shots a golfer plays that the rig's scripts hold none of: the commonest putts on a
// simulator's green, a metre or two, with both hands, and fast drives from the back of the
// tee, where the ball flies past the trigger window within a frame while the head comes over
// its place. Each is measured by the camera that reports it: the side camera a right-handed
// putt, the main camera the rest (a drive needs the side camera's values too).
TEST_F(RigShots, ShortPuttsAndFastDrivesFromTheBackOfTheTeeAreMeasured) {
    std::string events = R"({"wait": 1.0})";
    auto add = [&](const std::string& place, const std::string& hit) {
        events += R"(, {"place": )" + place + R"(}, {"wait": 2.0}, {"hit": )" + hit +
                  R"(}, {"wait": 2.0})";
    };
    for (const char* hand : {"right", "left"})
        for (const char* speed : {"0.8", "1.0", "1.4"})
            add(R"("putter")", std::string(R"({"speed": )") + speed +
                                   R"(, "path": "square", "hand": ")" + hand + R"("})");
    for (int k = 0; k < 8; ++k)
        add(R"("driver", "offset": [0.0, -0.04])",
            R"({"speed": 75.0, "vAngle": 12.0, "backSpin": 2500, "path": "square"})");
    const auto script = Path("golfers_shots.json");
    platform::testing::WriteFile(script, R"({"hand": "right", "events": [)" + events + "]}");
    const auto load = simulator::rig::LoadShotScript(script);
    ASSERT_TRUE(load.script) << load.errors.front();
    OpenCameras(load.script->Geometry());
    const rig_bursts::Recording recording = rig_bursts::RecordScript(script, Trackers(), kAfter);
    ASSERT_TRUE(recording.error.empty()) << recording.error;
    ASSERT_EQ(recording.shots.size(), 14u);

    for (const RigShot& rig : recording.shots) {
        SCOPED_TRACE(testing::Message()
                     << "shot " << rig.shot.number << " " << simulator::rig::Name(rig.shot.club)
                     << " " << simulator::rig::Name(rig.shot.hand) << " " << rig.shot.strike.speed);
        SideShotBlock& sideResults = *m_main.SideResults();
        sideResults.Empty();
        std::array<std::optional<AnalysisResult>, 2> ends;
        std::array<std::string, 2> logs;
        for (int k : {1, 0}) {
            CMainCamera& camera = k == 0 ? m_main : static_cast<CMainCamera&>(m_side);
            ends[k] = Analyse(camera, rig, rig.cameras[k]);
            for (const auto& line : m_out->lines) logs[k] += line;
            if (k == 1 && !ends[k]) {
                const ShotRecord& side = m_analysis->Shot();
                sideResults.Publish({side.speed, side.HAngle, side.ballAreaForHAngle});
            }
        }
        const bool putt = rig.shot.club == simulator::rig::ClubType::Putter;
        const bool rightHanded = rig.shot.hand == simulator::rig::Hand::Right;
        if (!putt || rightHanded) {
            EXPECT_FALSE(ends[1].has_value()) << logs[1];
        }
        if (!putt || !rightHanded) {
            EXPECT_FALSE(ends[0].has_value()) << logs[0];
        }
    }
}

// Where the camera's own searches put a resting ball, taken one by one as the tracking takes
// them: in the club area of the base region; the region moved onto that ball (no camera behind
// the object: only the recorded shift and the moved club areas change); in the moved club area;
// then around the ball as the tracking searches while the ball lies ready, on the resting frame
// until the ball stays put and on each frame before the trigger.
struct Followed {
    bool found = false;
    int shiftX = 0;
    int shiftY = 0;
    CRectT rest;
};

Followed FollowedRest(CMainCamera& camera, const RigShot& rig, const CameraBurst& burst) {
    Followed f;
    const std::size_t bytes = burst.base.pixels.size();
    auto show = [&](const synthetic::Frame& frame) {
        std::memcpy(camera.m_frame.get(), frame.pixels.data(), bytes);
    };
    camera.m_clubType = static_cast<int>(rig.shot.club);
    camera.m_isCapturing = 1;
    camera.m_roiMoved = 0;
    show(burst.base);
    if (!camera.FindBall()) return f;
    camera.CenterRoiOnBall();
    camera.m_isCapturing = 0;
    f.shiftX = camera.m_roiShift.x;
    f.shiftY = camera.m_roiShift.y;
    show(burst.resting);
    if (!camera.FindBall()) return f;

    const CWhiteNum& p = camera.m_whiteNum;
    auto follow = [&] {
        const CRectT ball = camera.m_trackedAreas.foundBall;
        CRectT around(ball.m_x - 2 * p.m_pointWidth, ball.m_y - 2 * p.m_pointHeight,
                      ball.m_width + 4 * p.m_pointWidth, ball.m_height + 4 * p.m_pointHeight);
        around.Clamp(p.m_roiWidth, p.m_roiHeight);
        camera.FindBall(&around);
        const CRectT& next = camera.m_trackedAreas.foundBall;
        return next.m_x != ball.m_x || next.m_y != ball.m_y || next.m_width != ball.m_width ||
               next.m_height != ball.m_height;
    };
    for (int k = 0; k < 16 && follow(); ++k) {
    }
    for (int i = 0; i < burst.trigger; ++i) {
        show(burst.frames[i]);
        follow();
    }
    f.found = true;
    f.rest = camera.m_trackedAreas.foundBall;
    return f;
}

// A recorded shot starts where a live one does: the region where the tracking moved it from
// the ball it found in the base region, the resting ball where the tracking's searches leave
// it. That is on their grid of four pixels, not where the rig drew the ball (printed): on the
// tee the side camera's ball comes out three columns left of the drawn one, the main camera's
// on it; a putt's ball is taken along for a few frames as it starts to roll.
TEST_F(RigShots, ARecordedShotStartsWhereTheTrackingLeavesTheBall) {
    const auto script = rig_bursts::ScriptDirectory() / "session.json";
    const auto load = simulator::rig::LoadShotScript(script);
    ASSERT_TRUE(load.script);
    OpenCameras(load.script->Geometry());
    CMainCamera searchMain;
    CSideCamera searchSide;
    for (CMainCamera* camera : {&searchMain, static_cast<CMainCamera*>(&searchSide)})
        camera->m_steps = &m_steps;
    EXPECT_FALSE(searchMain.Open(WorkDir().c_str(), SENSOR_TOP_MAIN));
    EXPECT_FALSE(searchSide.Open(WorkDir().c_str(), SENSOR_TOP_SIDE));

    const rig_bursts::Recording recording = rig_bursts::RecordScript(script, Trackers(), kAfter);
    ASSERT_TRUE(recording.error.empty()) << recording.error;
    ASSERT_FALSE(recording.shots.empty());
    for (const RigShot& rig : recording.shots) {
        SCOPED_TRACE(testing::Message() << "shot " << rig.shot.number);
        for (int k : {0, 1}) {
            SCOPED_TRACE(k ? "side" : "main");
            CMainCamera& camera = k == 0 ? m_main : static_cast<CMainCamera&>(m_side);
            CMainCamera& searches = k == 0 ? searchMain : static_cast<CMainCamera&>(searchSide);
            const CameraBurst& burst = rig.cameras[k];
            const Followed followed = FollowedRest(searches, rig, burst);
            ASSERT_TRUE(followed.found);

            EXPECT_EQ(burst.shiftX, followed.shiftX);
            EXPECT_EQ(burst.shiftY, followed.shiftY);
            // The camera starts its region on multiples of 4 columns and 2 rows.
            const CWhiteNum& p = camera.m_whiteNum;
            EXPECT_EQ(burst.region.x,
                      simulator::rig::FloorToStep(
                          p.m_roiX + camera.m_cameraPosition.x - followed.shiftX, 4));
            EXPECT_EQ(burst.region.y,
                      simulator::rig::FloorToStep(
                          p.m_roiY + camera.m_cameraPosition.y - followed.shiftY, 2));

            rig_bursts::Replay replay;
            rig_bursts::PrepareCamera(camera, rig, burst, replay);
            const CRectT& rest = camera.m_trackedAreas.foundBall;
            EXPECT_EQ(rest.m_x, followed.rest.m_x);
            EXPECT_EQ(rest.m_y, followed.rest.m_y);
            EXPECT_EQ(rest.m_width, followed.rest.m_width);
            std::printf("shot %d %s: region (%d,%d), drawn (%d,%d) w %d, rest (%d,%d) w %d\n",
                        rig.shot.number, k ? "side" : "main", burst.region.x, burst.region.y,
                        burst.rest.m_x, burst.rest.m_y, burst.rest.m_width, rest.m_x, rest.m_y,
                        rest.m_width);
        }
    }
}

// The ball scan counts its windows from one pass over the rows; every decision must be the one
// that counting each window on its own gives. On every recorded frame of both cameras, over the
// club areas, the areas around the resting ball and the tracked ball, the whole region and
// areas cut by its edges, with each of the scan's rules.
TEST_F(RigShots, TheBallScanDecidesAsWithEveryWindowCountedAlone) {
    const auto script = rig_bursts::ScriptDirectory() / "session.json";
    const auto load = simulator::rig::LoadShotScript(script);
    ASSERT_TRUE(load.script);
    OpenCameras(load.script->Geometry());
    const rig_bursts::Recording recording = rig_bursts::RecordScript(script, Trackers(), kAfter);
    ASSERT_TRUE(recording.error.empty()) << recording.error;
    ASSERT_FALSE(recording.shots.empty());

    struct Rules {
        const char* name;
        bool exclude, bunker, areaLimit;
        int triggerClub;
    };
    const Rules rules[] = {{"tracking", false, false, false, -1},
                           {"other area", true, false, false, -1},
                           {"bunker", false, true, false, -1},
                           {"club area", true, false, true, CLUB_IRON},
                           {"bunker area", true, true, true, CLUB_BUNKER}};
    int scans = 0, found = 0;
    for (const RigShot& rig : recording.shots) {
        for (int k : {0, 1}) {
            CMainCamera& camera = k == 0 ? m_main : static_cast<CMainCamera&>(m_side);
            const CWhiteNum& p = camera.m_whiteNum;
            const int W = p.m_roiWidth, H = p.m_roiHeight;
            const CameraBurst& burst = rig.cameras[k];
            std::vector<CRectT> areas;
            for (int club = CLUB_DRIVER; club <= CLUB_PUTTER; ++club)
                areas.push_back(camera.GetAreaRect(club));
            for (const CRectT& ball : {burst.rest, burst.tracked})
                areas.emplace_back(ball.m_x - 2 * p.m_pointWidth, ball.m_y - 2 * p.m_pointHeight,
                                   ball.m_width + 4 * p.m_pointWidth,
                                   ball.m_height + 4 * p.m_pointHeight);
            areas.emplace_back(0, 0, W, H);
            areas.emplace_back(W - 37, H - 29, 60, 60);  // windows run past both edges
            areas.emplace_back(-10, -6, 61, 43);
            areas.emplace_back(burst.rest.m_x + 1, burst.rest.m_y - 3, 45, 38);
            std::vector<const synthetic::Frame*> frames{&burst.base, &burst.resting};
            for (const synthetic::Frame& frame : burst.frames) frames.push_back(&frame);
            for (const synthetic::Frame* frame : frames) {
                for (const Rules& rule : rules) {
                    BallScan scan = MakeBallScan(
                        p, frame->pixels.data(), rule.exclude ? CLUB_IRON : CLUB_DRIVER,
                        rule.bunker ? CLUB_BUNKER : CLUB_DRIVER, camera.GetAreaRect(CLUB_DRIVER));
                    if (rule.areaLimit) scan.areaBrightLimit = AreaBrightLimit(p);
                    scan.triggerClub = rule.triggerClub;
                    for (const CRectT& area : areas) {
                        CRectT byRows(-1, -1, -1, -1), alone(-1, -1, -1, -1);
                        const bool rows = ScanForBall(scan, area, byRows);
                        BallScan reference = scan;
                        reference.countWindowsAlone = true;
                        const bool each = ScanForBall(reference, area, alone);
                        ++scans;
                        found += each;
                        ASSERT_EQ(rows, each) << rule.name << " (" << area.m_x << "," << area.m_y
                                              << " " << area.m_width << "x" << area.m_height << ")";
                        ASSERT_EQ(byRows.m_x, alone.m_x) << rule.name;
                        ASSERT_EQ(byRows.m_y, alone.m_y) << rule.name;
                        ASSERT_EQ(byRows.m_width, alone.m_width) << rule.name;
                        ASSERT_EQ(byRows.m_height, alone.m_height) << rule.name;
                    }
                }
            }
        }
    }
    std::printf("%d scans, %d found a ball\n", scans, found);
    EXPECT_GT(found, 100);  // the balls are there to be found, not only dark frames
}

}  // namespace
