#pragma once
// How close the sensor's shots come to the rig's truth, per club type: the mean error of the
// speed, the horizontal and the vertical angle, and how many shots lie within the bands the
// sensor's resolution allows on the rig. The accuracy test and the demo print the same table.
//
// The bands: per club, the mean speed error within 2 % and every shot within 5 % (a putt
// within 0.6 m/s); H within 0.75 degrees per shot on the tee's areas (driver, iron), 3 degrees
// on the rough and the bunker beside them, where the cameras see the ball in perspective;
// V's mean within 1 degree and every shot within 3. A putt's angles are not banded: it rolls,
// and the sensor widens its direction by fixed factors.
//
// The club path: of the shots where the sensor found a complete path (the club head before and
// after impact) and the truth has one (not square), the share named as ExpectedClubPath says,
// at least 90 % per club. Beside them, with no band, the spins as reported. The sensor derives
// its spins by formula from the speed, the angles and the path, and the rig draws no spin, so
// a script's spin is no truth for them.
#include <string>
#include <vector>

namespace simulator::tools {

struct AccuracyBands {
    double speedMeanPercent = 2.0;
    double speedShotPercent = 5.0;
    double puttSpeed = 0.6;  // m/s, per putt
    double hTee = 0.75;      // degrees, per shot
    double hBeside = 3.0;
    double vMean = 1.0;
    double vShot = 3.0;
    double pathShare = 0.9;  // of the complete paths compared
};

// The name the sensor gives a complete club path of this truth: truthPath +1 in to out, -1 out
// to in, 0 square (then "": a square path has no name of its own, its name follows the noise
// of a pixel or two, and it is not judged).
//
// The sensor reads the path in image columns, without the golfer's hand: the head's run from
// before impact to after it, dx, against the side the ball starts to (H). A run and a start on
// the same side name the direction; otherwise only the start's side is named, "Slice" (right)
// or "Hook". The second word of a direction tells on which side of the head's line the ball
// leaves, and the sensor follows the head's leading corner, the toe, away from the golfer: the
// ball leaves on the golfer's side of that line unless it starts some 5 degrees or more off
// the path, beyond the rig's shots. So a right-hander's out-to-in is "Out->In(Hook)" and
// in-to-out "In->Out(Draw)"; a left-hander's run to the right (out-to-in) is
// "In->Out(Slice)" and to the left "Out->In(Fade)".
std::string ExpectedClubPath(int truthPath, bool leftHanded, double truthH);

// One shot: the truth and, when the sensor reported it, what it reported.
struct AccuracyShot {
    std::string club;  // "Driver", "Iron", "Rough", "Bunker", "Putter"
    double truthSpeed = 0, truthH = 0, truthV = 0;
    bool reported = false;
    double speed = 0, hAngle = 0, vAngle = 0;
    // The truth's club path, +1 in to out, -1 out to in, 0 square, and the golfer's hand; the
    // sensor's name of the path ("Out->In(Hook)" ... "Slice"), empty unless it found a complete
    // path (a hook or a slice read from the angle alone says nothing of the path).
    int truthPath = 0;
    bool leftHanded = false;
    std::string path{};
    double backSpin = 0, sideSpin = 0;  // rpm, as reported
};

struct ClubAccuracy {
    std::string club;
    int shots = 0;
    int reported = 0;
    // Signed means over the reported shots: the speed in percent of the truth (m/s for
    // putts), the angles in degrees.
    double speedError = 0, hError = 0, vError = 0;
    // The reported shots within their band; a putt's angles count as within.
    int speedWithin = 0, hWithin = 0, vWithin = 0;
    // The reported shots with a complete path and a truth path with a direction, and those
    // named as ExpectedClubPath says.
    int pathCompared = 0, pathAgrees = 0;
    // Means as reported, over the reported shots.
    double backSpin = 0, sideSpin = 0;

    bool Putts() const { return club == "Putter"; }
    // Every shot reported and within its bands, and the means within theirs.
    bool Holds(const AccuracyBands& bands) const;
    // The paths compared named as expected in at least the band's share (none compared holds).
    bool PathHolds(const AccuracyBands& bands) const;
};

// Per club type, in the order driver, iron, rough, bunker, putter; types without shots are
// left out.
std::vector<ClubAccuracy> SummariseAccuracy(const std::vector<AccuracyShot>& shots,
                                            const AccuracyBands& bands = {});

// The table: per club the shots reported, each quantity's mean error and how many shots lie
// within its band, whether the club holds every band, then the paths named as expected and the
// spins.
std::string AccuracyTable(const std::vector<ClubAccuracy>& clubs, const AccuracyBands& bands = {});

}  // namespace simulator::tools
