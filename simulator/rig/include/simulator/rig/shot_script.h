#pragma once
// Shot scripts: what the golfer does in front of the rig, in order, with the truth of every
// shot. A script is a JSON document:
//
//   {
//     "name": "Drives",                 optional
//     "hand": "right",                  the golfer's hand: "right" (default) or "left"
//     "cameras": {                      optional poses, else the rig's default ones
//       "main": {"distance": 3.0, "tilt": -10.37, "roll": 0.0},
//       "side": {"distance": 3.0, "tilt": 10.37, "roll": 0.0}
//     },
//     "events": [
//       {"wait": 1.5},                  seconds pass
//       {"place": "driver", "offset": [0.01, -0.02]},
//                                       a ball is put down in the named club area ("driver",
//                                       "iron", "rough", "bunker", "putter"), at the area's
//                                       ball place moved by the offset (metres, X and Y)
//       {"hit": {"speed": 65, "hAngle": -2, "vAngle": 12, "backSpin": 2600, "sideSpin": -300,
//                "path": "in-to-out", "pathAngle": 4, "clubSpeed": 45, "hand": "left",
//                "club": "Driver"}},
//                                       the club strikes the ball now: ball speed m/s,
//                                       launch angles in degrees (horizontal: positive to the
//                                       right of the target; vertical: up), spins in rpm
//                                       (truth only), the club path ("square", "in-to-out",
//                                       "out-to-in") and its angle to the target line in
//                                       degrees; clubSpeed, hand and club are optional (club
//                                       only checks that the ball lies in that club's area)
//       {"swing": {"path": "square", "clubSpeed": 40}},
//                                       an empty swing: the club passes over the ball, which
//                                       stays where it lies
//       {"remove": true}                the ball is taken away
//     ]
//   }
//
// The club type of a shot is that of the area the ball lies in. Time starts at 0 and moves
// only with "wait"; a hit or swing happens at the moment of its event (the club comes into
// view a little earlier). Unknown keys are errors, so that a misspelt one is not ignored.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/rig/club.h"
#include "simulator/rig/geometry.h"

namespace simulator::rig {

struct Strike {
    double speed = 0;     // ball speed, m/s (0 for an empty swing)
    double hAngle = 0;    // degrees, positive to the right of the target
    double vAngle = 0;    // degrees, up
    double backSpin = 0;  // rpm
    double sideSpin = 0;  // rpm
    ClubPath path = ClubPath::Square;
    double pathAngle = 0;             // degrees between the club path and the target line, 0 and up
    std::optional<double> clubSpeed;  // m/s; else from the ball speed and the club
    std::optional<Hand> hand;         // else the script's
    std::optional<ClubType> club;     // a check only
};

struct ScriptEvent {
    enum class Kind { Wait, Place, Hit, Swing, Remove };
    Kind kind = Kind::Wait;
    double seconds = 0;                // Wait
    ClubType area = ClubType::Driver;  // Place
    Vec2 offset;                       // Place
    Strike strike;                     // Hit, Swing
};

struct ShotScript {
    std::string name;
    Hand hand = Hand::Right;
    std::optional<CameraPose> mainPose;
    std::optional<CameraPose> sidePose;
    std::vector<ScriptEvent> events;

    // The rig's geometry with the script's camera poses.
    RigGeometry Geometry() const;
};

struct ScriptLoad {
    std::optional<ShotScript> script;  // set when there are no errors
    std::vector<std::string> errors;
};

ScriptLoad ParseShotScript(std::string_view json);
ScriptLoad LoadShotScript(const std::filesystem::path& file);

}  // namespace simulator::rig
