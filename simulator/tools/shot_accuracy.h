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

    bool Putts() const { return club == "Putter"; }
    // Every shot reported and within its bands, and the means within theirs.
    bool Holds(const AccuracyBands& bands) const;
};

// Per club type, in the order driver, iron, rough, bunker, putter; types without shots are
// left out.
std::vector<ClubAccuracy> SummariseAccuracy(const std::vector<AccuracyShot>& shots,
                                            const AccuracyBands& bands = {});

// The table: per club the shots reported, each quantity's mean error and how many shots lie
// within its band, and whether the club holds every band.
std::string AccuracyTable(const std::vector<ClubAccuracy>& clubs, const AccuracyBands& bands = {});

}  // namespace simulator::tools
