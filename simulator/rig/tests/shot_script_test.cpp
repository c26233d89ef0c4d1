// Shot scripts: the format, its errors, the timeline laid out from it, and the scripts shipped
// with the rig.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "rig_test_support.h"
#include "simulator/rig/sensor_view.h"
#include "simulator/rig/timeline.h"

namespace rig_test {
namespace {

// The fragment goes between the brackets as it stands, so it may hold several comma-separated
// events. Every script built here is right-handed unless an event says otherwise.
std::string Events(const std::string& events) {
    return R"({"hand": "right", "events": [)" + events + "]}";
}

// One script that uses every top-level key, a camera pose and each kind of event.
TEST(ShotScript, ReadsEveryField) {
    ScriptLoad load = ParseShotScript(R"({
        "name": "one", "hand": "left",
        "cameras": {"main": {"distance": 2.5, "tilt": -8, "roll": 1.5}},
        "events": [
          {"wait": 1.5},
          {"place": "Iron", "offset": [0.02, -0.01]},
          {"wait": 2},
          {"hit": {"speed": 40, "hAngle": -3, "vAngle": 20, "backSpin": 6000, "sideSpin": -250,
                   "path": "out-to-in", "pathAngle": 5, "clubSpeed": 31, "hand": "right",
                   "club": "iron"}},
          {"place": "putter"},
          {"swing": {"path": "in-to-out"}},
          {"remove": true}
        ]})");
    // The message is streamed only on failure, and then errors holds at least one entry.
    ASSERT_TRUE(load.errors.empty()) << load.errors.front();
    const ShotScript& s = *load.script;
    EXPECT_EQ(s.name, "one");
    EXPECT_EQ(s.hand, Hand::Left);
    ASSERT_TRUE(s.mainPose);
    EXPECT_DOUBLE_EQ(s.mainPose->distance, 2.5);
    EXPECT_DOUBLE_EQ(s.mainPose->rollDeg, 1.5);
    // With no "side" key the side pose stays empty, and Geometry() gives the side camera its
    // default tilt.
    EXPECT_FALSE(s.sidePose);
    EXPECT_DOUBLE_EQ(s.Geometry().side.tiltDeg, kStereoTiltDeg);
    // Waits count as events, so place, hit, swing and remove land at indices 1, 3, 5 and 6.
    ASSERT_EQ(s.events.size(), 7u);
    EXPECT_EQ(s.events[1].area, ClubType::Iron);
    EXPECT_DOUBLE_EQ(s.events[1].offset.y, -0.01);
    const Strike& hit = s.events[3].strike;
    EXPECT_DOUBLE_EQ(hit.speed, 40);
    EXPECT_DOUBLE_EQ(hit.hAngle, -3);
    EXPECT_DOUBLE_EQ(hit.sideSpin, -250);
    EXPECT_EQ(hit.path, ClubPath::OutToIn);
    EXPECT_DOUBLE_EQ(hit.pathAngle, 5);
    EXPECT_EQ(hit.clubSpeed, 31);
    // The hit's own "hand" overrides the script's "left".
    EXPECT_EQ(hit.hand, Hand::Right);
    EXPECT_EQ(hit.club, ClubType::Iron);
    // A path away from square takes 4 degrees unless told.
    EXPECT_DOUBLE_EQ(s.events[5].strike.pathAngle, 4);
    EXPECT_EQ(s.events[6].kind, ScriptEvent::Kind::Remove);
}

// Only the first error is checked, and only as a substring, so an expected text may be a fragment
// of the full message. Events are numbered from 1. An empty events list is refused as well as a
// missing one.
TEST(ShotScript, NamesWhatIsWrongAndWhere) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"{not json", "not a JSON document"},
        {"[1, 2]", "must be a JSON object"},
        {R"({"events": []})", "\"events\" must be a list"},
        {R"({"evnts": [{"wait": 1}]})", "unknown key \"evnts\""},
        {Events(R"({"wait": -1})"), "event 1 (wait): \"wait\" must be a number from 0"},
        {Events(R"({"wait": "1"})"), "event 1 (wait): \"wait\" must be a number"},
        {Events(R"({"place": "green"})"), "event 1 (place): \"place\" must be one of"},
        {Events(R"({"place": "iron", "offset": [1]})"), "\"offset\" must be [x, y]"},
        {Events(R"({"hit": {"hAngle": 1}})"), "event 1 (hit): \"speed\" is missing"},
        {Events(R"({"hit": {"speed": 95}})"), "\"speed\" must be a number from 0.1 to 90 m/s"},
        {Events(R"({"hit": {"speed": 40, "spin": 3}})"), "event 1 (hit): unknown key \"spin\""},
        {Events(R"({"hit": {"speed": 40, "path": "inside"}})"), "\"path\" must be one of"},
        {Events(R"({"hit": {"speed": 40, "pathAngle": 2}})"), "a square path has no"},
        {Events(R"({"swing": {"speed": 40}})"), "event 1 (swing): unknown key \"speed\""},
        {Events(R"({"remove": 1})"), "\"remove\" must be true"},
        {Events(R"({"jump": 1})"), "event 1: must be one of wait, place"},
        {R"({"hand": "both", "events": [{"wait": 1}]})", "\"hand\" must be one of right, left"},
        {R"({"cameras": {"main": {"tilt": 60}}, "events": [{"wait": 1}]})",
         "cameras.main: \"tilt\" must be a number from -45 to 45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptLoad load = ParseShotScript(c.text);
        // A script with errors yields no script at all, not a partial one.
        EXPECT_FALSE(load.script);
        ASSERT_FALSE(load.errors.empty());
        EXPECT_NE(load.errors.front().find(c.error), std::string::npos) << load.errors.front();
    }
}

// On a parse failure the test is marked failed and an empty ShotScript is laid out instead, so the
// caller still gets a Build to inspect.
Timeline::Build Lay(const std::string& events) {
    ScriptLoad load = ParseShotScript(Events(events));
    EXPECT_TRUE(load.script) << (load.errors.empty() ? "" : load.errors.front());
    return Timeline::Make(load.script.value_or(ShotScript{}), Layout::Default());
}

// These scripts parse but ask for what cannot happen in order or in physics. Examples are a club
// at 45 m/s behind a ball leaving at 30, or an offset of 0.3 m that puts the ball outside the Iron
// area.
TEST(Timeline, RefusesWhatTheGolferCannotDo) {
    struct Case {
        std::string events;
        std::string error;
    };
    const Case cases[] = {
        {R"({"hit": {"speed": 40}})", "event 1: there is no ball to hit"},
        {R"({"swing": {}})", "event 1: an empty swing needs a ball"},
        {R"({"remove": true})", "there is no ball to take away"},
        {R"({"place": "iron"}, {"place": "iron"})", "event 2: a ball lies there already"},
        {R"({"place": "iron", "offset": [0.3, 0]})", "outside the Iron area"},
        {R"({"place": "iron"}, {"hit": {"speed": 40, "club": "Driver"}})",
         "lies in the Iron area, not the Driver one"},
        {R"({"place": "putter"}, {"hit": {"speed": 2, "vAngle": 3}})", "a putt rolls"},
        {R"({"place": "putter"}, {"hit": {"speed": 15}})", "a putt is at most 12 m/s"},
        {R"({"place": "iron"}, {"hit": {"speed": 30, "vAngle": 20, "clubSpeed": 45}})",
         "after impact the club head would overtake the ball"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        Timeline::Build build = Lay(c.events);
        // A refused build carries no timeline.
        EXPECT_FALSE(build.timeline);
        ASSERT_FALSE(build.errors.empty());
        EXPECT_NE(build.errors.front().find(c.error), std::string::npos) << build.errors.front();
    }
}

TEST(Timeline, WarnsOfTimingsTheSensorCannotKeep) {
    Timeline::Build build =
        Lay(R"({"place": "driver"}, {"wait": 0.5}, {"hit": {"speed": 60, "vAngle": 12}},
                                   {"wait": 0.4}, {"place": "iron"}, {"wait": 1.1}, {"hit": {"speed": 40, "vAngle": 20}})");
    ASSERT_TRUE(build.timeline);
    ASSERT_EQ(build.warnings.size(), 3u);
    EXPECT_NE(build.warnings[0].find("half a second after its cameras start"), std::string::npos);
    EXPECT_NE(build.warnings[1].find("0.50 s after its ball was put down"), std::string::npos);
    EXPECT_NE(build.warnings[2].find("0.40 s after the last ball left"), std::string::npos);
}

// A stroke so slow that its club head stays in view for seconds: before impact it covers its
// own ball as the sensor counts it in, after impact the next one.
TEST(Timeline, WarnsOfAClubHeadInViewWhileABallShouldBecomeReady) {
    // Trace: a putter ball at 0.5, the putt at 2.5 (event 4), a second ball at 4.5 and its hit at
    // 6.5 (event 8). The head's lead before impact grows as the putt slows: 1.20 s at 0.4 m/s and
    // 4.80 s at 0.1. At 0.4 m/s it appears at 1.3 s, 0.8 s after placement. At 0.8 m/s it clears
    // both balls.
    struct Case {
        const char* speed;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"0.1",
         {"event 4 at 2.50 s: its club head comes into view 4.80 s before impact, 0.00 s after "
          "its ball was put down",
          "event 8 at 6.50 s: the club head of shot 1 stays in view until 15.30 s"}},
        {"0.4",
         {"event 4 at 2.50 s: its club head comes into view 1.20 s before impact, 0.80 s after",
          "event 8 at 6.50 s: the club head of shot 1 stays in view until 5.70 s"}},
        {"0.8", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        const std::string putt = R"({"hit": {"speed": )" + std::string(c.speed) + "}}";
        Timeline::Build build = Lay(R"({"wait": 0.5}, {"place": "putter"}, {"wait": 2.0}, )" +
                                    putt + R"(, {"wait": 2.0}, {"place": "putter"}, {"wait": 2.0},
                                       {"hit": {"speed": 2.0}}, {"wait": 2.0})");
        ASSERT_TRUE(build.timeline);
        ASSERT_EQ(build.warnings.size(), c.warnings.size());
        for (std::size_t k = 0; k < c.warnings.size(); ++k)
            EXPECT_EQ(build.warnings[k].rfind(c.warnings[k], 0), 0u) << build.warnings[k];
    }
}

// Trace: rough ball at 1, empty swing at 3, hit at 4.5, driver ball at 6.5, removal at 8.5 and the
// end at 9.5. Placing and removing a ball make no shot, so there are two shots.
TEST(Timeline, LaysOutBallsAndShotsInTime) {
    Timeline::Build build =
        Lay(R"({"wait": 1}, {"place": "rough", "offset": [0.01, 0.02]}, {"wait": 2},
        {"swing": {"hand": "left"}}, {"wait": 1.5}, {"hit": {"speed": 30, "vAngle": 25, "path": "in-to-out", "pathAngle": 3}},
        {"wait": 2}, {"place": "driver"}, {"wait": 2}, {"remove": true}, {"wait": 1})");
    ASSERT_TRUE(build.timeline);
    const Timeline& t = *build.timeline;
    EXPECT_DOUBLE_EQ(t.Duration(), 9.5);
    ASSERT_EQ(t.Shots().size(), 2u);
    const Shot& swing = t.Shots()[0];
    EXPECT_TRUE(swing.emptySwing);
    EXPECT_EQ(swing.hand, Hand::Left);
    EXPECT_EQ(swing.club, ClubType::Rough);
    // An empty swing has no ball speed, so its head speed is the club's swing speed. A hit's head
    // speed is the ball speed over the smash factor.
    EXPECT_DOUBLE_EQ(swing.headSpeed, ShapeOf(ClubType::Rough).swingSpeed);
    const Shot& hit = t.Shots()[1];
    EXPECT_DOUBLE_EQ(hit.time, 4.5);
    EXPECT_EQ(hit.hand, Hand::Right);
    EXPECT_DOUBLE_EQ(hit.headSpeed, 30 / ShapeOf(ClubType::Rough).smash);
    // In-to-out for a right-hander moves away from the golfer, to +X.
    EXPECT_DOUBLE_EQ(hit.pathDeg, 3);
    Vec2 place = Layout::Default().Area(ClubType::Rough).place;
    // The offset moves the rest point from the area's place. A ball off the tee rests at one
    // radius, while the driver's ball sits on the tee's height.
    EXPECT_DOUBLE_EQ(hit.rest.x, place.x + 0.01);
    EXPECT_DOUBLE_EQ(hit.rest.z, kBallRadius);

    EXPECT_FALSE(BallAt(t, 0.5));
    EXPECT_FALSE(BallAt(t, 2.0)->inFlight);  // lies through the empty swing
    EXPECT_FALSE(BallAt(t, 3.5)->inFlight);
    auto flying = BallAt(t, 4.6);
    ASSERT_TRUE(flying);
    EXPECT_TRUE(flying->inFlight);
    // 0.1 s after impact, 30 m/s at 25 degrees is roughly 27 m/s forward, or about 2.7 m along +Y.
    EXPECT_GT(flying->centre.y, hit.rest.y + 2.5);
    auto tee = BallAt(t, 7.0);
    ASSERT_TRUE(tee);
    EXPECT_DOUBLE_EQ(tee->centre.z, kBallRadius + Layout::Default().teeHeight);
    // The removal at 8.5 takes the ball away by 8.6.
    EXPECT_FALSE(BallAt(t, 8.6));  // taken away

    // The club is there only around its shot.
    EXPECT_FALSE(ClubAt(t, 2.0));
    // The club is present just before the empty swing at 3.0 and just after the hit at 4.5, but
    // not at 2.0 or 6.0.
    EXPECT_TRUE(ClubAt(t, 3.0 - 0.01));
    EXPECT_TRUE(ClubAt(t, 4.5 + 0.01));
    EXPECT_FALSE(ClubAt(t, 6.0));
}

// The path's sign flips with the hand, so left-handed swings mirror right-handed ones. A
// non-square path with no pathAngle takes 4 degrees.
TEST(Timeline, ClubPathsFollowTheGolfersHand) {
    struct Case {
        const char* path;
        const char* hand;
        double sign;
    };
    for (Case c : {Case{"in-to-out", "right", 1}, Case{"in-to-out", "left", -1},
                   Case{"out-to-in", "right", -1}, Case{"out-to-in", "left", 1},
                   Case{"square", "left", 0}}) {
        SCOPED_TRACE(std::string(c.path) + " " + c.hand);
        std::string e =
            std::string(
                R"({"place": "iron"}, {"wait": 2}, {"hit": {"speed": 40, "vAngle": 20, "path": ")") +
            c.path + R"(", "hand": ")" + c.hand + R"("}})";
        Timeline::Build build = Lay(e);
        ASSERT_TRUE(build.timeline);
        const Shot& s = build.timeline->Shots()[0];
        EXPECT_DOUBLE_EQ(s.pathDeg, c.sign * (c.sign == 0 ? 0 : 4));
        // The head comes from behind the ball and moves along the path; the golfer's side is
        // across it: -X for a right-hander.
        auto before = ClubAt(*build.timeline, s.time - 0.002);
        auto after = ClubAt(*build.timeline, s.time + 0.002);
        ASSERT_TRUE(before && after);
        EXPECT_LT(before->head.y, s.rest.y);
        EXPECT_GT(after->head.y, before->head.y);
        // golferSide.x is negative exactly for a right-hander.
        EXPECT_EQ(before->golferSide.x < 0, std::string(c.hand) == "right");
        if (c.sign != 0) {
            EXPECT_EQ(after->head.x - before->head.x > 0, c.sign > 0);
        }
    }
}

TEST(Timeline, TheHeadRunsStraightAlongItsPathAroundImpactAndBendsAwayFarFromIt) {
    // The fastest drive of the shipped scripts, with a small in-to-out path. The sensor reads
    // the path from the fourth frame before its trigger, the last before it and the second
    // after it; the trigger frame comes after impact, the first one after it or, for a slow
    // ball, the next, so those frames lie within four frame periods before impact and three
    // and a half after it.
    Timeline::Build build =
        Lay(R"({"place": "driver"}, {"wait": 2},)"
            R"( {"hit": {"speed": 78, "vAngle": 10, "path": "in-to-out", "pathAngle": 2}})");
    ASSERT_TRUE(build.timeline);
    const Shot& s = build.timeline->Shots()[0];
    auto impact = ClubAt(*build.timeline, s.time);
    ASSERT_TRUE(impact);
    // u is the unit vector of the path in the ground plane, its angle measured from +Y toward +X.
    const Vec2 u{std::sin(s.pathDeg * kDegrees), std::cos(s.pathDeg * kDegrees)};
    // Metres the head lies off the path's line through where it meets the ball.
    auto offLine = [&](const ClubPose& pose) {
        // This 2D cross product is the signed distance from the path's line. For a straight path
        // it reduces to the x difference, so negative means the -X, golfer's side.
        return (pose.head.x - impact->head.x) * u.y - (pose.head.y - impact->head.y) * u.x;
    };
    // 31 samples, in quarter frames from 4 frame periods before impact to 3.5 after, cover every
    // frame the sensor could read the path from.
    for (double frames = -4; frames <= 3.5; frames += 0.25) {
        SCOPED_TRACE(frames);
        auto pose = ClubAt(*build.timeline, s.time + frames * kFramePeriodSeconds);
        ASSERT_TRUE(pose);
        EXPECT_NEAR(offLine(*pose), 0, 1e-4);
        // atan2(x, y) measures the heading the same way as u, so it should equal pathDeg.
        EXPECT_NEAR(std::atan2(pose->heading.x, pose->heading.y) / kDegrees, s.pathDeg, 0.01);
    }
    // Far from the ball the head swings round from the golfer's side (-X for a right-hander).
    auto early = ClubAt(*build.timeline, s.time - 0.02);
    ASSERT_TRUE(early);
    // 20 ms before impact the head lies more than 2 cm toward the golfer.
    EXPECT_LT(offLine(*early), -0.02);
}

TEST(ShippedScripts, LoadWithoutErrorsOrWarnings) {
    auto scripts = ShippedScripts();
    // At least five shipped scripts.
    ASSERT_GE(scripts.size(), 5u);
    for (const auto& file : scripts) {
        SCOPED_TRACE(file.string());
        ScriptLoad load = LoadShotScript(file);
        ASSERT_TRUE(load.script) << load.errors.front();
        // Each script is laid out on its own geometry's layout, not the default one.
        Timeline::Build build = Timeline::Make(*load.script, load.script->Geometry().layout);
        ASSERT_TRUE(build.timeline) << build.errors.front();
        EXPECT_TRUE(build.warnings.empty()) << build.warnings.front();
    }
}

// Together the scripts must use all five clubs and both hands, including both hands putting. They
// must hold an empty swing, straight, left and right starts, and a full shot at 25 m/s or slower
// and one at 75 m/s or faster.
TEST(ShippedScripts, CoverEveryKindOfShot) {
    std::set<ClubType> clubs;
    std::set<Hand> hands, puttHands;
    bool straight = false, left = false, right = false, emptySwing = false;
    double slowest = 1e9, fastest = 0;
    for (const auto& file : ShippedScripts()) {
        SCOPED_TRACE(file.string());
        ScriptLoad load = LoadShotScript(file);
        ASSERT_TRUE(load.script);
        auto build = Timeline::Make(*load.script, load.script->Geometry().layout);
        ASSERT_TRUE(build.timeline);
        for (const Shot& s : build.timeline->Shots()) {
            clubs.insert(s.club);
            hands.insert(s.hand);
            if (s.emptySwing) {
                emptySwing = true;
                // An empty swing has no strike, so only its club and hand count.
                continue;
            }
            if (s.club == ClubType::Putter) puttHands.insert(s.hand);
            // Only an hAngle of exactly 0 counts as straight. Between -2 and 2 degrees a nonzero
            // start counts as neither left nor right.
            straight = straight || s.strike.hAngle == 0;
            left = left || s.strike.hAngle < -2;
            right = right || s.strike.hAngle > 2;
            if (s.club != ClubType::Putter) {
                slowest = std::min(slowest, s.strike.speed);
                fastest = std::max(fastest, s.strike.speed);
            }
        }
    }
    EXPECT_EQ(clubs.size(), 5u);
    EXPECT_EQ(hands.size(), 2u);
    EXPECT_EQ(puttHands.size(), 2u);
    EXPECT_TRUE(straight && left && right && emptySwing);
    EXPECT_LE(slowest, 25);
    EXPECT_GE(fastest, 75);
}

// The sensor measures a shot from the frames in which the ball shows inside the region it
// follows the ball with; even the fastest drive must give it two, in both cameras, whatever
// the frames' phase against the impact.
TEST(ShippedScripts, EveryShotShowsTheBallInTwoFramesOfTheRegion) {
    for (const auto& file : ShippedScripts()) {
        ScriptLoad load = LoadShotScript(file);
        ASSERT_TRUE(load.script);
        RigGeometry geometry = load.script->Geometry();
        auto build = Timeline::Make(*load.script, geometry.layout);
        ASSERT_TRUE(build.timeline);
        for (const Shot& s : build.timeline->Shots()) {
            if (s.emptySwing) continue;
            for (CameraRole role : {CameraRole::Main, CameraRole::Side}) {
                SCOPED_TRACE(file.filename().string() + " shot " + std::to_string(s.number));
                // FewestFramesInRegion takes the worst phase of frames against impact, so 2 must
                // hold for every phase.
                EXPECT_GE(FewestFramesInRegion(s, geometry.Camera(role)), 2);
            }
        }
    }
}

// Two drives at 12 degrees, at 30 and at 89 m/s, the latter just under the 90 m/s the parser
// allows.
TEST(SensorView, AFasterShotLeavesTheRegionSooner) {
    Timeline::Build build =
        Lay(R"({"place": "driver"}, {"wait": 2}, {"hit": {"speed": 30, "vAngle": 12}},
        {"wait": 2}, {"place": "driver"}, {"wait": 2}, {"hit": {"speed": 89, "vAngle": 12}})");
    ASSERT_TRUE(build.timeline);
    PinholeCamera camera = RigGeometry::Default().Camera(CameraRole::Main);
    int slow = FewestFramesInRegion(build.timeline->Shots()[0], camera);
    int fast = FewestFramesInRegion(build.timeline->Shots()[1], camera);
    EXPECT_GT(slow, fast);
    EXPECT_GE(fast, 2);
    // The fast drive must keep at least the two frames the sensor needs, and may show at most
    // three.
    EXPECT_LE(fast, 3);
}

}  // namespace
}  // namespace rig_test
