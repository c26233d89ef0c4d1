#include "simulator/tools/shot_accuracy.h"

#include <cmath>
#include <cstdio>

namespace simulator::tools {

namespace {

constexpr const char* kClubs[] = {"Driver", "Iron", "Rough", "Bunker", "Putter"};

bool Beside(const std::string& club) {
    return club == "Rough" || club == "Bunker";
}

double SpeedError(const AccuracyShot& s, bool putt) {
    const double d = s.speed - s.truthSpeed;
    return putt || s.truthSpeed == 0 ? d : 100 * d / s.truthSpeed;
}

}  // namespace

bool ClubAccuracy::Holds(const AccuracyBands& bands) const {
    if (reported != shots || shots == 0) return false;
    if (speedWithin != shots || hWithin != shots || vWithin != shots) return false;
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
            c.speedWithin += std::fabs(speed) <= (putt ? bands.puttSpeed : bands.speedShotPercent);
            c.hWithin += putt || std::fabs(h) <= hBand;
            c.vWithin += putt || std::fabs(v) <= bands.vShot;
            if (s.path != 0 && s.truthPath != 0) {
                ++c.pathCompared;
                c.pathAgrees += s.path == s.truthPath;
            }
            c.backSpin += s.backSpin;
            c.sideSpin += s.sideSpin;
        }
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
    char line[300];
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
        std::snprintf(speed, sizeof speed, "%+6.2f%s %d/%d", c.speedError,
                      c.Putts() ? "m/s" : " % ", c.speedWithin, c.reported);
        if (c.Putts()) {
            std::snprintf(h, sizeof h, "%+5.2f  -", c.hError);
            std::snprintf(v, sizeof v, "    -");
        } else {
            std::snprintf(h, sizeof h, "%+5.2f %d/%d", c.hError, c.hWithin, c.reported);
            std::snprintf(v, sizeof v, "%+5.2f %d/%d", c.vError, c.vWithin, c.reported);
        }
        char path[16] = "  -";
        if (c.pathCompared > 0)
            std::snprintf(path, sizeof path, "%d/%d", c.pathAgrees, c.pathCompared);
        std::snprintf(line, sizeof line,
                      "%-7s %2d/%-5d %-15s %-13s %-13s %-7s  %-5s  %5.0f/%5.0f\n", c.club.c_str(),
                      c.reported, c.shots, speed, h, v, c.Holds(bands) ? "held" : "MISSED", path,
                      c.backSpin, c.sideSpin);
        out += line;
    }
    out +=
        "path: the shots whose club path runs the truth's way, of those with a complete path "
        "and\n"
        "a truth that is not square. Spins: the means as reported, derived by formula from the\n"
        "speed, the angles and the path (the rig draws no spin: a script's spin is no truth).\n";
    return out;
}

}  // namespace simulator::tools
