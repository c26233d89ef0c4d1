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
// Beside them, with no band: whether the club path's direction agrees with the truth where the
// sensor found a complete path, and the spins as reported. The sensor derives its spins by
// formula from the speed, the angles and the path, and the rig draws no spin, so a script's
// spin is no truth for them.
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
};

// One shot: the truth and, when the sensor reported it, what it reported.
struct AccuracyShot {
    std::string club;  // "Driver", "Iron", "Rough", "Bunker", "Putter"
    double truthSpeed = 0, truthH = 0, truthV = 0;
    bool reported = false;
    double speed = 0, hAngle = 0, vAngle = 0;
    // The club path's direction, +1 in to out and -1 out to in: the truth's (0 for a square
    // path) and the sensor's (0 unless it found a complete path; a hook or a slice read from
    // the angle alone has no direction).
    int truthPath = 0, path = 0;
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
    // whose direction agrees.
    int pathCompared = 0, pathAgrees = 0;
    // Means as reported, over the reported shots.
    double backSpin = 0, sideSpin = 0;

    bool Putts() const { return club == "Putter"; }
    // Every shot reported and within its bands, and the means within theirs.
    bool Holds(const AccuracyBands& bands) const;
};

// Per club type, in the order driver, iron, rough, bunker, putter; types without shots are
// left out.
std::vector<ClubAccuracy> SummariseAccuracy(const std::vector<AccuracyShot>& shots,
                                            const AccuracyBands& bands = {});

// The table: per club the shots reported, each quantity's mean error and how many shots lie
// within its band, whether the club holds every band, then the path's agreement and the spins.
std::string AccuracyTable(const std::vector<ClubAccuracy>& clubs, const AccuracyBands& bands = {});

}  // namespace simulator::tools
