#pragma once
// A shot script laid out in time on the rig's mat: where a ball lies when, and the shots with
// everything the truth log tells of them. Times are script seconds.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "simulator/rig/club.h"
#include "simulator/rig/geometry.h"
#include "simulator/rig/shot_script.h"

namespace simulator::rig {

// A club head as seen from above, and how the club moves through the ball.
struct ClubShape {
    double length;       // heel to toe, metres
    double depth;        // face to back
    double corner;       // corner radius of the outline
    double smash;        // ball speed / head speed
    double afterImpact;  // head speed after impact / before
    double swingSpeed;   // head speed of an empty swing, m/s
    double backReach;    // how far before the ball the head comes into view, metres
    double followReach;  // how far past the ball it stays in view
    double handReach;    // hands at impact: this far towards the golfer,
    double handHeight;   // this high,
    double handLead;     // and this far ahead of the head towards the target
};

const ClubShape& ShapeOf(ClubType club);

struct Shot {
    int number = 0;   // from 1, in script order
    double time = 0;  // impact; for an empty swing, when the face passes the ball
    ClubType club = ClubType::Driver;
    Hand hand = Hand::Right;
    bool emptySwing = false;
    Strike strike;              // the script's values; hand and club resolved
    Vec3 rest;                  // the ball's centre where it lay
    double headSpeed = 0;       // m/s, before impact
    double headSpeedAfter = 0;  // m/s, after
    double pathDeg = 0;         // the head's direction of travel: positive turns towards +X
};

struct BallSpan {
    double from = 0;                                      // put down
    double to = std::numeric_limits<double>::infinity();  // taken away, or the next ball
    Vec3 rest;
    int shot = -1;  // the hit that sends it off (index into Shots()), or -1
};

class Timeline {
  public:
    struct Build;
    static Build Make(const ShotScript& script, const Layout& layout);

    const std::vector<Shot>& Shots() const { return m_shots; }
    const std::vector<BallSpan>& Balls() const { return m_balls; }
    // The time of the last event.
    double Duration() const { return m_duration; }

  private:
    std::vector<Shot> m_shots;
    std::vector<BallSpan> m_balls;
    double m_duration = 0;
};

struct Timeline::Build {
    std::optional<Timeline> timeline;  // set when there are no errors
    std::vector<std::string> errors;
    // Timings the sensor may not keep up with; the script still plays.
    std::vector<std::string> warnings;
};

// Where things are at a script time.
struct BallPose {
    Vec3 centre;
    int shot = -1;  // the shot in play (index), or -1
    bool inFlight = false;
};

struct ClubPose {
    ClubType club = ClubType::Driver;
    Vec3 head;        // centre of the head
    Vec2 heading;     // unit vector of its travel
    Vec2 golferSide;  // unit vector from the head towards the golfer, across the travel
    Vec3 hosel;       // where the shaft leaves the head
    Vec3 grip;        // the golfer's hands
    int shot = 0;     // index
};

std::optional<BallPose> BallAt(const Timeline& timeline, double time);
std::optional<ClubPose> ClubAt(const Timeline& timeline, double time);
// The centre of a struck ball `since` seconds after impact.
Vec3 BallFlight(const Shot& shot, double since);

// How long the sensor needs, with the rig's settings, before a ball it sees is ready
// (club-area detection and tracking, with margin), and to be done with a shot.
inline constexpr double kReadySeconds = 1.0;
inline constexpr double kDriverReadySeconds = 1.2;
inline constexpr double kShotDoneSeconds = 1.0;

}  // namespace simulator::rig
