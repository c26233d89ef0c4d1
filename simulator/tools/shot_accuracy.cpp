/*
 * Compares the sensor's reported shots with the rig's truth and sums up the errors for each club.
 * SummariseAccuracy groups AccuracyShot records by the names in kClubs, sums speed, H and V
 * errors, counts shots inside the AccuracyBands, compares reported club paths with
 * ExpectedClubPath, and averages over the reported shots. ClubAccuracy::Holds and PathHolds judge
 * a summary against the bands, and AccuracyTable formats the summaries and verdicts as text.
 */
#include "simulator/tools/shot_accuracy.h"

#include <cmath>
#include <cstdio>

namespace simulator::tools {

namespace {

// Sets the order of the rows; a shot whose club matches none of these is never counted.
constexpr const char* kClubs[] = {"Driver", "Iron", "Rough", "Bunker", "Putter"};

bool Beside(const std::string& club) {
    return club == "Rough" || club == "Bunker";
}

// Putts, and shots whose truth speed is zero, give the plain difference; others give percent: 58
// against a truth of 60 is -3.33.
double SpeedError(const AccuracyShot& s, bool putt) {
    const double d = s.speed - s.truthSpeed;
    return putt || s.truthSpeed == 0 ? d : 100 * d / s.truthSpeed;
}

}  // namespace

// Square truth (0) gives an empty string, which keeps the shot out of the path comparison.
// Example: right-hander, truthPath 1, H 2 gives "In->Out(Draw)"; a left-hander with truthPath 1
// runs -1, so H -2 gives "Out->In(Fade)" and H 2 gives "Slice".
std::string ExpectedClubPath(int truthPath, bool leftHanded, double truthH) {
    if (truthPath == 0) return {};
    const int rightwards = leftHanded ? -truthPath : truthPath;  // the head's run on the image
    if (rightwards > 0 && truthH > 0) return leftHanded ? "In->Out(Slice)" : "In->Out(Draw)";
    if (rightwards < 0 && truthH < 0) return leftHanded ? "Out->In(Fade)" : "Out->In(Hook)";
    return truthH > 0 ? "Slice" : "Hook";
}

bool ClubAccuracy::PathHolds(const AccuracyBands& bands) const {
    // With nothing compared, 0 >= 0 holds; with pathShare 0.8 and 5 compared, 4 must agree.
    return pathAgrees >= bands.pathShare * pathCompared;
}

bool ClubAccuracy::Holds(const AccuracyBands& bands) const {
    // No shots, or any unreported shot, fails the club; then every reported shot must lie within
    // each band.
    if (reported != shots || shots == 0) return false;
    if (speedWithin != shots || hWithin != shots || vWithin != shots) return false;
    // For putts the H and V counts include every reported shot, and the mean bands are not
    // checked.
    if (Putts()) return true;
    return std::fabs(speedError) <= bands.speedMeanPercent && std::fabs(vError) <= bands.vMean;
}

std::vector<ClubAccuracy> SummariseAccuracy(const std::vector<AccuracyShot>& shots,
                                            const AccuracyBands& bands) {
    std::vector<ClubAccuracy> out;
    for (const char* name : kClubs) {
        ClubAccuracy c;
        c.club = name;
        const bool putt = c.Putts();
        // Rough and bunker shots use the wider H band.
        const double hBand = Beside(c.club) ? bands.hBeside : bands.hTee;
        for (const AccuracyShot& s : shots) {
            if (s.club != c.club) continue;
            ++c.shots;
            if (!s.reported) continue;
            ++c.reported;
            const double speed = SpeedError(s, putt);
            const double h = s.hAngle - s.truthH;
            const double v = s.vAngle - s.truthV;
            c.speedError += speed;
            c.hError += h;
            c.vError += v;
            // The speed band is m/s for putts and percent for others, matching SpeedError; each
            // bool adds 0 or 1.
            c.speedWithin += std::fabs(speed) <= (putt ? bands.puttSpeed : bands.speedShotPercent);
            c.hWithin += putt || std::fabs(h) <= hBand;
            c.vWithin += putt || std::fabs(v) <= bands.vShot;
            const std::string expected = ExpectedClubPath(s.truthPath, s.leftHanded, s.truthH);
            // Compared only when the sensor named a path and the truth is not square.
            if (!s.path.empty() && !expected.empty()) {
                ++c.pathCompared;
                c.pathAgrees += s.path == expected;
            }
            // Spins are summed as reported and averaged below; there is no truth to compare them
            // with.
            c.backSpin += s.backSpin;
            c.sideSpin += s.sideSpin;
        }
        // A club without shots gets no row; one with shots but none reported keeps zero means.
        if (c.shots == 0) continue;
        if (c.reported > 0) {
            c.speedError /= c.reported;
            c.hError /= c.reported;
            c.vError /= c.reported;
            c.backSpin /= c.reported;
            c.sideSpin /= c.reported;
        }
        out.push_back(c);
    }
    return out;
}

std::string AccuracyTable(const std::vector<ClubAccuracy>& clubs, const AccuracyBands& bands) {
    std::string out;
    // snprintf cuts off any text longer than a buffer instead of overrunning it.
    char line[700];
    std::snprintf(line, sizeof line,
                  "Mean error against the truth and the shots within the bands (speed %.0f %% a "
                  "shot and %.0f %% mean, putts %.1f m/s; H %.2f deg, rough and bunker %.0f; V "
                  "%.0f deg a shot and %.0f mean):\n",
                  bands.speedShotPercent, bands.speedMeanPercent, bands.puttSpeed, bands.hTee,
                  bands.hBeside, bands.vShot, bands.vMean);
    out += line;
    std::snprintf(line, sizeof line, "%-7s %-8s %-15s %-13s %-13s %-7s  %-5s  %s\n", "club",
                  "reported", "speed", "H deg", "V deg", "bands", "path", "back/side rpm");
    out += line;
    for (const ClubAccuracy& c : clubs) {
        char speed[32], h[32], v[32];
        // The unit goes in through %s, so " % " is printed as it stands.
        std::snprintf(speed, sizeof speed, "%+6.2f%s %d/%d", c.speedError,
                      c.Putts() ? "m/s" : " % ", c.speedWithin, c.reported);
        if (c.Putts()) {
            std::snprintf(h, sizeof h, "%+5.2f  -", c.hError);
            std::snprintf(v, sizeof v, "    -");
        } else {
            std::snprintf(h, sizeof h, "%+5.2f %d/%d", c.hError, c.hWithin, c.reported);
            std::snprintf(v, sizeof v, "%+5.2f %d/%d", c.vError, c.vWithin, c.reported);
        }
        // Stays "  -" when no shot of the club had a comparable path.
        char path[16] = "  -";
        if (c.pathCompared > 0)
            std::snprintf(path, sizeof path, "%d/%d%s", c.pathAgrees, c.pathCompared,
                          c.PathHolds(bands) ? "" : "*");
        // The verdict comes from Holds; the path share is shown in its own column and does not
        // enter it.
        std::snprintf(line, sizeof line,
                      "%-7s %2d/%-5d %-15s %-13s %-13s %-7s  %-5s  %5.0f/%5.0f\n", c.club.c_str(),
                      c.reported, c.shots, speed, h, v, c.Holds(bands) ? "held" : "MISSED", path,
                      c.backSpin, c.sideSpin);
        out += line;
    }
    std::snprintf(line, sizeof line,
                  "path: of the shots with a complete club path (the head found before and after "
                  "impact)\n"
                  "and a truth that is not square, those named as the truth's path, hand and H "
                  "give it:\n"
                  "the head's run on the image (right: a right-hander's in-to-out, a "
                  "left-hander's out-to-in)\n"
                  "and H on the same side name the direction, \"In->Out\" to the right, "
                  "\"Out->In\" to the left,\n"
                  "with \"(Draw)\" and \"(Hook)\" for a right-hander, \"(Slice)\" and "
                  "\"(Fade)\" for a left-hander;\n"
                  "otherwise \"Slice\" for H to the right, else \"Hook\". * below %.0f %% "
                  "of them.\n",
                  100 * bands.pathShare);
    out += line;
    out +=
        "Spins: the means as reported, derived by formula from the speed, the angles and the "
        "path\n"
        "(the rig draws no spin: a script's spin is no truth).\n";
    return out;
}

}  // namespace simulator::tools
