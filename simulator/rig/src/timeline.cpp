#include "simulator/rig/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace simulator::rig {

namespace {

// Heads from above: a driver's broad crown, blades for the irons, a long thin putter; the
// shaft leaves at the heel. Head speeds and smash factors are those of ordinary golfers.
constexpr ClubShape kShapes[5] = {
    /* Driver */ {0.120, 0.105, 0.040, 1.45, 0.72, 42.0, 1.2, 1.2, 0.55, 0.85, 0.00},
    /* Iron   */ {0.078, 0.030, 0.010, 1.33, 0.75, 36.0, 1.0, 1.0, 0.52, 0.80, 0.05},
    /* Putter */ {0.105, 0.030, 0.008, 1.60, 0.50, 1.5, 0.30, 0.40, 0.30, 0.80, 0.02},
    /* Rough  */ {0.078, 0.032, 0.010, 1.25, 0.70, 34.0, 1.0, 1.0, 0.52, 0.80, 0.05},
    /* Bunker */ {0.080, 0.034, 0.010, 1.10, 0.65, 30.0, 1.0, 1.0, 0.52, 0.80, 0.05},
};

// A rolling ball slows down by this much on the mat (m/s per second).
constexpr double kRollingDeceleration = 0.6;
// A struck ball is drawn this long; it is far out of every camera's view by then.
constexpr double kFlightShown = 1.0;

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

double SignedPath(const Strike& strike, Hand hand) {
    double away =
        hand == Hand::Right ? 1.0 : -1.0;  // away from the golfer is +X for a right-hander
    switch (strike.path) {
        case ClubPath::InToOut:
            return away * strike.pathAngle;
        case ClubPath::OutToIn:
            return -away * strike.pathAngle;
        case ClubPath::Square:
            break;
    }
    return 0;
}

}  // namespace

const ClubShape& ShapeOf(ClubType club) {
    return kShapes[static_cast<int>(club)];
}

Timeline::Build Timeline::Make(const ShotScript& script, const Layout& layout) {
    Build build;
    Timeline t;
    double now = 0;
    double lastDone = -1;  // when the last ball was struck or taken away
    int lying = -1;        // the ball at rest, index into m_balls; -1 none
    ClubType lyingClub = ClubType::Driver;
    double placedAt = 0;
    double headGone = -1;  // when the last shot's club head left the cameras' view
    int headShot = 0;

    for (std::size_t i = 0; i < script.events.size(); ++i) {
        const ScriptEvent& e = script.events[i];
        std::string where = "event " + std::to_string(i + 1);
        auto error = [&](const std::string& what) { build.errors.push_back(where + ": " + what); };
        auto warn = [&](const std::string& what) {
            build.warnings.push_back(where + " at " + Seconds(now) + ": " + what);
        };
        switch (e.kind) {
            case ScriptEvent::Kind::Wait:
                now += e.seconds;
                break;
            case ScriptEvent::Kind::Remove:
                if (lying < 0) {
                    error("there is no ball to take away");
                    break;
                }
                t.m_balls[lying].to = now;
                lying = -1;
                lastDone = now;
                break;
            case ScriptEvent::Kind::Place: {
                if (lying >= 0) {
                    error("a ball lies there already; hit it or take it away first");
                    break;
                }
                const ClubArea& area = layout.Area(e.area);
                Vec2 at{area.place.x + e.offset.x, area.place.y + e.offset.y};
                if (!area.rect.Contains(at)) {
                    error("the offset puts the ball outside the " + std::string(Name(e.area)) +
                          " area");
                    break;
                }
                if (now < 0.5 && t.m_balls.empty())
                    warn(
                        "the sensor looks for a ball only about half a second after its cameras "
                        "start");
                if (lastDone >= 0 && now - lastDone < kShotDoneSeconds)
                    warn("comes " + Seconds(now - lastDone) +
                         " after the last ball left; the sensor may still be busy with it");
                if (!t.m_balls.empty()) t.m_balls.back().to = std::min(t.m_balls.back().to, now);
                BallSpan span;
                span.from = now;
                span.rest = {at.x, at.y, layout.RestHeight(e.area)};
                t.m_balls.push_back(span);
                lying = static_cast<int>(t.m_balls.size()) - 1;
                lyingClub = e.area;
                placedAt = now;
                break;
            }
            case ScriptEvent::Kind::Hit:
            case ScriptEvent::Kind::Swing: {
                bool hit = e.kind == ScriptEvent::Kind::Hit;
                if (lying < 0) {
                    error(hit ? "there is no ball to hit" : "an empty swing needs a ball to miss");
                    break;
                }
                if (e.strike.club && *e.strike.club != lyingClub) {
                    error("the ball lies in the " + std::string(Name(lyingClub)) +
                          " area, not the " + std::string(Name(*e.strike.club)) + " one");
                    break;
                }
                if (hit && lyingClub == ClubType::Putter && e.strike.vAngle != 0) {
                    error("a putt rolls: its \"vAngle\" is 0");
                    break;
                }
                if (hit && lyingClub == ClubType::Putter && e.strike.speed > 12) {
                    error("a putt is at most 12 m/s");
                    break;
                }
                double ready = lyingClub == ClubType::Driver ? kDriverReadySeconds : kReadySeconds;
                if (now - placedAt < ready)
                    warn("comes " + Seconds(now - placedAt) +
                         " after its ball was put down; the sensor needs about " + Seconds(ready) +
                         " to report it ready");
                const ClubShape& shape = ShapeOf(lyingClub);
                Shot s;
                s.number = static_cast<int>(t.m_shots.size()) + 1;
                s.time = now;
                s.club = lyingClub;
                s.hand = e.strike.hand.value_or(script.hand);
                s.emptySwing = !hit;
                s.strike = e.strike;
                s.strike.hand = s.hand;
                s.strike.club = lyingClub;
                s.rest = t.m_balls[lying].rest;
                s.headSpeed = e.strike.clubSpeed.value_or(hit ? e.strike.speed / shape.smash
                                                              : shape.swingSpeed);
                s.headSpeedAfter = hit ? s.headSpeed * shape.afterImpact : s.headSpeed;
                s.pathDeg = SignedPath(e.strike, s.hand);
                if (hit && s.headSpeedAfter >= s.strike.speed) {
                    error(
                        "\"clubSpeed\" is too high: after impact the club head would "
                        "overtake the ball");
                    break;
                }
                // Before it reports a ball ready the sensor must find it still and uncovered for
                // about a second; a slow stroke keeps its club head in view long before and
                // after impact.
                const double arrives = now - shape.backReach / s.headSpeed;
                const double clear = std::max(placedAt, headGone);
                if (now - placedAt >= ready && arrives - clear < ready) {
                    if (headGone > placedAt)
                        warn("the club head of shot " + std::to_string(headShot) +
                             " stays in view until " + Seconds(headGone) +
                             ": this ball lies clear of club heads for only " +
                             Seconds(std::max(arrives - clear, 0.0)) +
                             " before its own comes; the sensor needs about " + Seconds(ready) +
                             " to report it ready");
                    else
                        warn("its club head comes into view " + Seconds(now - arrives) +
                             " before impact, " + Seconds(std::max(arrives - placedAt, 0.0)) +
                             " after its ball was put down; the sensor needs about " +
                             Seconds(ready) + " to report the ball ready");
                }
                headGone = now + shape.followReach / s.headSpeedAfter;
                headShot = s.number;
                t.m_shots.push_back(s);
                if (hit) {
                    t.m_balls[lying].shot = static_cast<int>(t.m_shots.size()) - 1;
                    lying = -1;
                    lastDone = now;
                }
                break;
            }
        }
    }
    t.m_duration = now;
    if (build.errors.empty()) build.timeline = std::move(t);
    return build;
}

Vec3 BallFlight(const Shot& shot, double since) {
    const double h = shot.strike.hAngle * kDegrees;
    const double v = shot.strike.vAngle * kDegrees;
    const double speed = shot.strike.speed;
    Vec3 across{std::sin(h) * std::cos(v), std::cos(h) * std::cos(v), std::sin(v)};
    if (shot.strike.vAngle == 0) {
        // Rolling: it slows down and stops.
        double stop = speed / kRollingDeceleration;
        double t = std::min(since, stop);
        double d = speed * t - 0.5 * kRollingDeceleration * t * t;
        return shot.rest + d * across;
    }
    Vec3 p = shot.rest + (speed * since) * across;
    p.z -= 0.5 * kGravity * since * since;
    p.z = std::max(p.z, kBallRadius);
    return p;
}

std::optional<BallPose> BallAt(const Timeline& timeline, double time) {
    const auto& balls = timeline.Balls();
    auto it = std::upper_bound(balls.begin(), balls.end(), time,
                               [](double t, const BallSpan& b) { return t < b.from; });
    if (it == balls.begin()) return std::nullopt;
    const BallSpan& span = *(it - 1);
    if (time >= span.to) return std::nullopt;
    if (span.shot >= 0) {
        const Shot& shot = timeline.Shots()[span.shot];
        double since = time - shot.time;
        if (since >= 0) {
            if (since > kFlightShown) return std::nullopt;
            return BallPose{BallFlight(shot, since), span.shot, true};
        }
        return BallPose{span.rest, span.shot, false};
    }
    return BallPose{span.rest, -1, false};
}

std::optional<ClubPose> ClubAt(const Timeline& timeline, double time) {
    const auto& shots = timeline.Shots();
    std::optional<ClubPose> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const Shot& s = shots[i];
        const ClubShape& shape = ShapeOf(s.club);
        double since = time - s.time;
        // Distance travelled along the path from where the face meets the ball.
        double along = since < 0 ? s.headSpeed * since : s.headSpeedAfter * since;
        if (along < -shape.backReach || along > shape.followReach) continue;
        if (best && std::abs(along) >= bestDistance) continue;

        const double a = s.pathDeg * kDegrees;
        Vec2 u{std::sin(a), std::cos(a)};
        double side = s.hand == Hand::Right ? -1.0 : 1.0;
        Vec2 g{side * std::cos(a), -side * std::sin(a)};
        // The head swings on an arc that bends back towards the golfer on either side of
        // the ball, but runs straight along its path through the frames in which the sensor
        // reads the path: the fourth and the last before its trigger, and the second after
        // it. The trigger frame comes after impact, the first one after it or, for a slow
        // ball, the next: those frames lie within four frame periods before impact (0.55 m
        // for the head of a 78 m/s drive) and three and a half after it (0.34 m, the head
        // slowed by the ball). There the cameras see the path the truth names; an arc right
        // through the ball would turn the head back towards the golfer by a degree or more
        // within those frames.
        constexpr double kArcRadius = 1.5;
        constexpr double kStraightBefore = 0.6;
        constexpr double kStraightAfter = 0.35;
        const double beyond =
            std::max(std::abs(along) - (along < 0 ? kStraightBefore : kStraightAfter), 0.0);
        const double bend = beyond * beyond / (2 * kArcRadius);
        const double turn = (along < 0 ? -beyond : beyond) / kArcRadius;
        double contact = kBallRadius + shape.depth / 2;
        Vec2 head{s.rest.x - contact * u.x + along * u.x + bend * g.x,
                  s.rest.y - contact * u.y + along * u.y + bend * g.y};
        Vec2 heading{u.x + turn * g.x, u.y + turn * g.y};
        double n = std::hypot(heading.x, heading.y);
        heading = {heading.x / n, heading.y / n};
        Vec2 toGolfer{side * heading.y, -side * heading.x};

        ClubPose pose;
        pose.club = s.club;
        pose.shot = static_cast<int>(i);
        pose.head = {head.x, head.y, 0.02};
        pose.heading = heading;
        pose.golferSide = toGolfer;
        pose.hosel = {head.x + shape.length / 2 * toGolfer.x,
                      head.y + shape.length / 2 * toGolfer.y, 0.04};
        // The hands move far slower than the head: ahead of it before impact, behind after.
        double hands = 0.3 * (since < 0 ? s.headSpeed : s.headSpeedAfter) * since;
        Vec2 grip{s.rest.x + shape.handReach * g.x + (shape.handLead + hands) * u.x,
                  s.rest.y + shape.handReach * g.y + (shape.handLead + hands) * u.y};
        pose.grip = {grip.x, grip.y, shape.handHeight};
        best = pose;
        bestDistance = std::abs(along);
    }
    return best;
}

}  // namespace simulator::rig
