// fit-rig-corrections: fits the correction settings an installer sets for the rig's bay, on a
// seeded set of shots measured by the sensor's own analysis and corrections, and writes them
// as the header the rig's settings writer compiles in.
//
// The shots are drawn from a seeded generator (the same seed gives the same shots) over what a
// golfer plays with each club, as the rig's range script spreads them: every launch of the
// club, from the slowest chip or putt to the fastest shot, over the whole of the club's area,
// both hands. With the hits of the rig's shipped scripts when asked (the range left out, which
// checks the fit), they are played on the rig on the virtual clock and replayed through both
// camera objects with the rig's settings, the fitted values left out (no horizontal or
// vertical angle adjustment, no "vangle_adj.ini"). Then, each rounded as the setup controls
// take it:
// - the horizontal angle adjustment: the mean error of H over the tee's shots (driver, iron),
//   taken off;
// - the vertical angle adjustments per club family (driver; iron, rough and bunker): the
//   percentage and the degrees added that put the reported V on the truth's straight line;
// - the speed's percentages per club and of the slow shots, and the speed band of each 5
//   degrees of the vertical angle the sensor reports once those are in: the percentages most
//   shots want, the bands kept smooth (see SmoothBands, FitSpeed). Putts take no band: the sensor
//   skips the bands for them, and the settings writer works their one percentage out from the rig's
//   geometry.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "camera/camera_fault.h"
#include "camera/camera_steps.h"
#include "handoff/shot_corrections.h"
#include "handoff/vangle_adj.h"
#include "platform/testing/temp_env.h"
#include "rig_accuracy.h"
#include "simulator/rig/club.h"
#include "simulator/rig/shot_script.h"

namespace {

using simulator::rig::ClubType;
using simulator::tools::AccuracyShot;

constexpr const char* kUsage =
    "usage: fit-rig-corrections [--seed N] [--shots N] [--with-scripts] [--list] --output FILE\n"
    "\n"
    "Plays N seeded shots per club type (default 8, seed 29) on the golf rig, measures them\n"
    "with the sensor's analysis and corrections, and writes the bay's fitted correction\n"
    "settings as a C++ header to FILE (simulator/rig/src/bay_corrections.h).\n"
    "--with-scripts adds the hits of the rig's shipped scripts to the shots fitted (the range\n"
    "script left out: it checks the fit); --list prints every shot with what the fit makes of "
    "it.\n";

// Uniform in [low, high) from the generator's raw output, so that the shots do not depend on
// the standard library's distributions.
class Draw {
  public:
    explicit Draw(std::uint32_t seed) : m_gen(seed) {}
    double operator()(double low, double high) {
        return low + (high - low) * ((m_gen() + 0.5) / 4294967296.0);
    }

  private:
    std::mt19937 m_gen;
};

// What a golfer plays with each club, over the whole of its area: the launch angle over the
// club's range and the speed from the slowest shot played to the fastest the launch allows (a
// full shot launches low, a chip or a pitch high), the fastest falling linearly from `fastest[0]`
// at the lowest launch to `fastest[1]` at the highest. Putts roll, their speeds drawn evenly on a
// log scale so that the short putts a golfer plays most are not left to chance.
struct ClubRange {
    ClubType club;
    const char* area;
    double slowest, fastest[2], h, v[2], offsetX, offsetY;
};

constexpr ClubRange kRanges[] = {
    {ClubType::Driver, "driver", 25, {90, 60}, 8, {6, 20}, 0.045, 0.045},
    {ClubType::Iron, "iron", 5, {70, 15}, 8, {10, 45}, 0.09, 0.05},
    {ClubType::Rough, "rough", 5, {60, 12}, 8, {12, 45}, 0.05, 0.05},
    {ClubType::Bunker, "bunker", 5, {45, 10}, 8, {25, 60}, 0.05, 0.05},
    {ClubType::Putter, "putter", 0.8, {12, 12}, 6, {0, 0}, 0.08, 0.045},
};

// One script per shot, so that a shot the rig cannot record costs only itself.
std::vector<std::string> SeededScripts(std::uint32_t seed, int perClub) {
    Draw draw(seed);
    std::vector<std::string> scripts;
    char line[600];
    // Club by club as a golfer practises, the putts last.
    for (const ClubRange& r : kRanges)
        for (int k = 0; k < perClub; ++k) {
            const bool putt = r.club == ClubType::Putter;
            const double v = draw(r.v[0], r.v[1]);
            const double along = r.v[1] > r.v[0] ? (v - r.v[0]) / (r.v[1] - r.v[0]) : 0;
            const double fastest = r.fastest[0] + (r.fastest[1] - r.fastest[0]) * along;
            const double speed = putt ? std::exp(draw(std::log(r.slowest), std::log(fastest)))
                                      : draw(r.slowest, fastest);
            const double h = draw(-r.h, r.h);
            const double ox = draw(-r.offsetX, r.offsetX);
            const double oy = draw(-r.offsetY, r.offsetY);
            const bool left = draw(0, 1) < 0.3;
            const double pathAngle = draw(2, 6);
            const char* path = h > 1 ? "in-to-out" : h < -1 ? "out-to-in" : "square";
            std::snprintf(
                line, sizeof line,
                "{\"name\": \"A seeded shot\", \"events\": [{\"wait\": 1.0},\n"
                "  {\"place\": \"%s\", \"offset\": [%.4f, %.4f]}, {\"wait\": 2.0},\n"
                "  {\"hit\": {\"speed\": %.2f, \"hAngle\": %.2f, \"vAngle\": %.2f, "
                "\"backSpin\": %.0f, \"sideSpin\": %.0f, \"path\": \"%s\", "
                "\"pathAngle\": %.2f, \"hand\": \"%s\"}}, {\"wait\": 2.5}]}\n",
                r.area, ox, oy, speed, h, v, putt ? 0 : 2000 + 200 * v, putt ? 0 : 100 * h, path,
                std::strcmp(path, "square") == 0 ? 0.0 : pathAngle, left ? "left" : "right");
            scripts.emplace_back(line);
        }
    return scripts;
}

bool Tee(const std::string& club) {
    return club == "Driver" || club == "Iron";
}

double Round(double v, double step) {
    return std::round(v / step) * step;
}

// The mean of f over the reported shots that `take` picks; 0 when none.
template <class Take, class F>
double MeanOf(const std::vector<AccuracyShot>& shots, Take take, F f) {
    double sum = 0;
    int n = 0;
    for (const AccuracyShot& s : shots)
        if (s.reported && take(s)) {
            sum += f(s);
            ++n;
        }
    return n ? sum / n : 0;
}

// Where the sensor starts counting a slow shot's speed two or three times over (SpeedAdj
// steepSlowVAngle): at the edge of a band, so that no band holds shots both counted so and not,
// and the band's percentage suits all of its shots.
constexpr float kSteepSlowVAngle = 60.0f;

// The speed's percentages ahead of the bands: per club, and of the slow shots below 10 and 20
// m/s as the sensor reads them.
struct SpeedPercentages {
    float driver = 0, iron = 0, rough = 0, bunker = 0;
    float below10 = 0, below20 = 0;
    float Club(const std::string& club) const {
        return club == "Driver"   ? driver
               : club == "Rough"  ? rough
               : club == "Bunker" ? bunker
                                  : iron;
    }
};

// What the speed's corrections of a shot the main camera reported start from, taken from its
// measurement with the speed's percentages at 0 and no bands: both cameras' raw speeds, the
// jitter each added, and the vertical angle from the two views that takes speed off.
struct SpeedParts {
    const AccuracyShot* shot = nullptr;
    float mainRaw = 0, sideRaw = 0, mainJitter = 0, sideJitter = 0, vViews = 0;
};

struct Fit {
    SpeedPercentages speed;
    double hAngleAdj = 0;
    double vAngleDriverMulti = 0;
    double vAngleDriverPlus = 0;
    double vAngleIronMulti = 0;
    double vAngleIronPlus = 0;
    VAngleAdjustments bands{};
    std::array<int, VANGLE_BAND_COUNT> counts{};
    std::array<double, VANGLE_BAND_COUNT> middles{};  // the median correction its shots want
    int shots = 0;
    int reported = 0;
};

// A shot's vertical angle as the sensor reports it with the adjustments `multi` (per cent) and
// `plus` (degrees) in.
double AdjustedV(const AccuracyShot& s, double multi, double plus) {
    return std::clamp(s.vAngle + s.vAngle * multi / 100 + plus, 3.0, 80.0);
}

// The family's vertical angle adjustments, a whole percentage and tenths of a degree added,
// that keep each club's mean error and every shot's error smallest: searched over the
// percentages from -40 to 20 and the degrees from -10 to 10, the cost being how far each
// club's mean lies beyond a quarter of a degree and each shot beyond two, then the squared
// errors.
void FitVAngle(const std::vector<AccuracyShot>& shots, bool driver, double& multi, double& plus) {
    std::vector<const AccuracyShot*> family;
    for (const AccuracyShot& s : shots)
        if (s.reported && s.club != "Putter" && (s.club == "Driver") == driver)
            family.push_back(&s);
    multi = plus = 0;
    if (family.empty()) return;
    double best = 1e300;
    for (int m = -40; m <= 20; ++m)
        for (int p = -100; p <= 100; ++p) {
            double cost = 0;
            std::map<std::string, std::pair<double, int>> means;
            for (const AccuracyShot* s : family) {
                const double v = AdjustedV(*s, m, p / 10.0);
                const double e = v - s->truthV;
                cost += e * e + 1e3 * std::max(std::fabs(e) - 2.0, 0.0);
                means[s->club].first += e;
                ++means[s->club].second;
            }
            for (const auto& [club, sum] : means)
                cost += 1e4 * std::max(std::fabs(sum.first / sum.second) - 0.25, 0.0);
            if (cost < best) {
                best = cost;
                multi = m;
                plus = p / 10.0;
            }
        }
}

// The same with the fitted adjustments of the shot's family.
double FittedV(const AccuracyShot& s, const Fit& fit) {
    const bool driver = s.club == "Driver";
    return AdjustedV(s, driver ? fit.vAngleDriverMulti : fit.vAngleIronMulti,
                     driver ? fit.vAngleDriverPlus : fit.vAngleIronPlus);
}

// What the fitted vertical angle adjustments leave per club on the shots fitted: the mean
// error, its spread and the shots within the band, so that a club the family's shared values
// cannot hold shows.
std::string FittedVTable(const std::vector<AccuracyShot>& shots, const Fit& fit) {
    const simulator::tools::AccuracyBands bands;
    std::string out = "V with the fitted adjustments (mean error, lowest, highest, within " +
                      std::to_string(static_cast<int>(bands.vShot)) + " degrees):\n";
    for (const char* club : {"Driver", "Iron", "Rough", "Bunker"}) {
        double sum = 0, low = 1e9, high = -1e9;
        int n = 0, within = 0;
        for (const AccuracyShot& s : shots) {
            if (!s.reported || s.club != club) continue;
            const double e = FittedV(s, fit) - s.truthV;
            sum += e;
            low = std::min(low, e);
            high = std::max(high, e);
            within += std::fabs(e) <= bands.vShot;
            ++n;
        }
        if (n == 0) continue;
        char line[160];
        std::snprintf(line, sizeof line, "%-7s %+5.2f  %+5.2f  %+5.2f  %d/%d\n", club, sum / n, low,
                      high, within, n);
        out += line;
    }
    return out;
}

// Whole percentages per band that put the speed of most of its shots nearest their truth: the
// sum of the errors (and a twentieth of their squares, which keeps a shot far off from being
// left there for a few near ones), so that where two kinds of shot share a band that the fixed
// factors read differently (a driver's speed is raised by 7 % on each camera, an iron's is not; a
// slow shot's is cut by 12 %) the band serves the kind most of its shots are, not neither.
// Neighbouring bands lie at most kBandStep apart, or as far as the middle error of their shots
// steps where that is more (the view from above loses more of the speed with every degree of a
// steep launch). Searched band by band over every percentage with the best way to reach it
// (the bands form a chain). A band no shot fell in follows its neighbours.
constexpr int kBandStep = 5;

// The median; 0 of none.
double Middle(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
constexpr int kBandLimit = 90;

VAngleAdjustments SmoothBands(const std::array<std::vector<double>, VANGLE_BAND_COUNT>& wanted) {
    constexpr int kValues = 2 * kBandLimit + 1;
    auto cost = [&](int band, int percent) {
        double c = 0;
        for (double w : wanted[band])
            c += std::fabs(percent - w) + 0.05 * (percent - w) * (percent - w);
        return c;
    };
    auto middle = [&](int band) { return Middle(wanted[band]); };
    std::array<int, VANGLE_BAND_COUNT> step{};
    for (int b = 1; b < VANGLE_BAND_COUNT; ++b) {
        step[b] = kBandStep;
        if (!wanted[b].empty() && !wanted[b - 1].empty())
            step[b] = std::max(kBandStep,
                               static_cast<int>(std::ceil(std::fabs(middle(b) - middle(b - 1)))));
    }
    std::vector<std::array<double, kValues>> best(VANGLE_BAND_COUNT);
    std::vector<std::array<int, kValues>> from(VANGLE_BAND_COUNT);
    for (int x = 0; x < kValues; ++x) best[0][x] = cost(0, x - kBandLimit);
    for (int b = 1; b < VANGLE_BAND_COUNT; ++b)
        for (int x = 0; x < kValues; ++x) {
            best[b][x] = 1e300;
            for (int y = std::max(0, x - step[b]); y <= std::min(kValues - 1, x + step[b]); ++y)
                if (best[b - 1][y] < best[b][x]) {
                    best[b][x] = best[b - 1][y];
                    from[b][x] = y;
                }
            best[b][x] += cost(b, x - kBandLimit);
        }
    VAngleAdjustments bands{};
    int x = 0;
    for (int y = 0; y < kValues; ++y)
        if (best[VANGLE_BAND_COUNT - 1][y] < best[VANGLE_BAND_COUNT - 1][x]) x = y;
    for (int b = VANGLE_BAND_COUNT - 1; b >= 0; --b) {
        bands[b] = x - kBandLimit;
        if (b > 0) x = from[b][x];
    }
    // The chain leaves a band without shots free within the step: beyond the last fitted band
    // it keeps that band's value, between two it lies on the line joining them.
    int last = -1;
    for (int b = 0; b <= VANGLE_BAND_COUNT; ++b) {
        if (b < VANGLE_BAND_COUNT && wanted[b].empty()) continue;
        for (int e = last + 1; e < b; ++e) {
            if (last < 0 && b == VANGLE_BAND_COUNT) break;  // no band was fitted
            if (last < 0)
                bands[e] = bands[b];
            else if (b == VANGLE_BAND_COUNT)
                bands[e] = bands[last];
            else
                bands[e] = static_cast<int>(std::lround(
                    bands[last] + (bands[b] - bands[last]) * double(e - last) / (b - last)));
        }
        last = b;
    }
    return bands;
}

// The speed the sensor reports with the percentages `p`, the vertical angle V it reports and
// the band's percentage: both cameras' club and slow-shot steps, the two views' mean, the
// steep slow shot counted two or three times, the frame time's percentage `frame`, the band.
float CorrectedSpeed(const SpeedParts& s, const SpeedPercentages& p, float V, int band,
                     float frame) {
    const float club = p.Club(s.shot->club);
    float side = s.sideRaw + s.sideRaw * club / 100;
    AdjustLowSpeed(side, p.below10, p.below20);
    side = std::max(side + s.sideJitter, 0.1f);
    float speed = SpeedForVAngle(MergeWithSideSpeed(s.mainRaw, side), s.vViews);
    speed = speed + speed * club / 100;
    AdjustLowSpeed(speed, p.below10, p.below20);
    const float before = speed;
    speed = std::max(speed + s.mainJitter, 0.1f);
    if (V >= kSteepSlowVAngle && before <= 9.5f)
        speed = speed + (before <= 3 ? speed * 200 : speed * 100) / 100;
    speed = speed + speed * frame / 100;
    return speed + static_cast<float>(band) * speed / 100;
}

// The parts of a reported shot from its measurement with the percentages at 0; the jitters are
// what the reported speeds hold beyond the rest.
SpeedParts PartsOf(const AccuracyShot& shot, const rig_bursts::RoadShot& road, float frame) {
    SpeedParts s;
    s.shot = &shot;
    s.mainRaw = road.rawMainSpeed;
    s.sideRaw = road.rawSideSpeed;
    s.sideJitter = road.sideSpeed - road.rawSideSpeed;
    s.vViews = VerticalAngleFromViews(road.rawMainH, road.rawSideH).angle;
    const float start = SpeedForVAngle(MergeWithSideSpeed(s.mainRaw, road.sideSpeed), s.vViews);
    const float counted =
        shot.vAngle >= kSteepSlowVAngle && start <= 9.5f ? (start <= 3 ? 3 : 2) : 1;
    s.mainJitter = static_cast<float>(shot.speed / (1 + frame / 100) / counted - start);
    return s;
}

double ShotCost(double error) {
    return std::fabs(error) + 0.05 * error * error;
}

// The speed's percentages and bands together: in turns, the bands for the percentages (as
// SmoothBands), then each club's percentage and the slow shots' pair for the bands, each the
// one of least cost over its shots, until nothing moves.
void FitSpeed(const std::vector<SpeedParts>& parts, float frame, Fit& fit) {
    std::vector<float> vs;
    std::vector<int> bandOf;
    for (const SpeedParts& s : parts) {
        vs.push_back(static_cast<float>(FittedV(*s.shot, fit)));
        bandOf.push_back(VAngleBandOf(vs.back()));
    }
    auto cost = [&](const SpeedPercentages& p, const char* club) {
        double c = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (club && parts[i].shot->club != club) continue;
            const int band = bandOf[i] < 0 ? 0 : fit.bands[static_cast<std::size_t>(bandOf[i])];
            const float speed = CorrectedSpeed(parts[i], p, vs[i], band, frame);
            c += ShotCost(100 * (speed / parts[i].shot->truthSpeed - 1));
        }
        return c;
    };
    SpeedPercentages& p = fit.speed;
    p = {};
    for (int round = 0; round < 12; ++round) {
        const SpeedPercentages was = p;
        const VAngleAdjustments bandsWere = fit.bands;
        std::array<std::vector<double>, VANGLE_BAND_COUNT> wanted;
        fit.counts = {};
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (bandOf[i] < 0) continue;
            const float speed = CorrectedSpeed(parts[i], p, vs[i], 0, frame);
            wanted[static_cast<std::size_t>(bandOf[i])].push_back(
                100 * (parts[i].shot->truthSpeed / speed - 1));
            ++fit.counts[static_cast<std::size_t>(bandOf[i])];
        }
        fit.bands = SmoothBands(wanted);
        for (int b = 0; b < VANGLE_BAND_COUNT; ++b) fit.middles[b] = Middle(wanted[b]);
        for (auto [club, value] : {std::pair{"Driver", &p.driver}, std::pair{"Iron", &p.iron},
                                   std::pair{"Rough", &p.rough}, std::pair{"Bunker", &p.bunker}}) {
            double best = 1e300;
            float chosen = 0;
            for (int half = -60; half <= 60; ++half) {
                *value = half / 2.0f;
                const double c = cost(p, club);
                if (c < best) {
                    best = c;
                    chosen = *value;
                }
            }
            *value = chosen;
        }
        double best = 1e300;
        SpeedPercentages chosen = p;
        for (int below10 = -40; below10 <= 40; ++below10)
            for (int below20 = -40; below20 <= 40; ++below20) {
                SpeedPercentages t = p;
                t.below10 = static_cast<float>(below10);
                t.below20 = static_cast<float>(below20);
                const double c = cost(t, nullptr);
                if (c < best) {
                    best = c;
                    chosen = t;
                }
            }
        p = chosen;
        if (p.driver == was.driver && p.iron == was.iron && p.rough == was.rough &&
            p.bunker == was.bunker && p.below10 == was.below10 && p.below20 == was.below20 &&
            fit.bands == bandsWere)
            break;
    }
}

Fit FitCorrections(const std::vector<AccuracyShot>& shots, const std::vector<SpeedParts>& parts,
                   float frame) {
    Fit fit;
    fit.shots = static_cast<int>(shots.size());
    for (const AccuracyShot& s : shots) fit.reported += s.reported;
    fit.hAngleAdj = Round(-MeanOf(
                              shots, [](const AccuracyShot& s) { return Tee(s.club); },
                              [](const AccuracyShot& s) { return s.hAngle - s.truthH; }),
                          0.1);
    FitVAngle(shots, true, fit.vAngleDriverMulti, fit.vAngleDriverPlus);
    FitVAngle(shots, false, fit.vAngleIronMulti, fit.vAngleIronPlus);
    // The speed by the band of the vertical angle the sensor reports with those in.
    FitSpeed(parts, frame, fit);
    return fit;
}

// The speed a shot is reported with once the fitted values are in.
float FittedSpeed(const SpeedParts& s, const Fit& fit, float frame) {
    const auto v = static_cast<float>(FittedV(*s.shot, fit));
    const int band = VAngleBandOf(v);
    return CorrectedSpeed(s, fit.speed, v, band < 0 ? 0 : fit.bands[static_cast<std::size_t>(band)],
                          frame);
}

// Per club, the speed errors the fitted values leave on the shots fitted (mean size, largest),
// and how far the speed steps rebuild the speeds measured (which shows that they follow the
// sensor's).
std::string FittedSpeedTable(const std::vector<SpeedParts>& parts, const Fit& fit, float frame) {
    std::string out = "speed with the fitted values (mean |error|, largest, per cent):\n";
    char line[160];
    double rebuilt = 0;
    for (const SpeedParts& s : parts)
        rebuilt = std::max(
            rebuilt,
            std::fabs(CorrectedSpeed(s, {}, s.shot->vAngle, 0, frame) / s.shot->speed - 1));
    for (const char* club : {"Driver", "Iron", "Rough", "Bunker"}) {
        double sum = 0, largest = 0;
        int n = 0;
        for (const SpeedParts& s : parts) {
            if (s.shot->club != club) continue;
            const double e = std::fabs(100 * (FittedSpeed(s, fit, frame) / s.shot->truthSpeed - 1));
            sum += e;
            largest = std::max(largest, e);
            ++n;
        }
        if (n == 0) continue;
        std::snprintf(line, sizeof line, "%-7s %5.2f  %5.2f  (%d shots)\n", club, sum / n, largest,
                      n);
        out += line;
    }
    std::snprintf(line, sizeof line, "the measured speeds rebuilt within %.4f %%\n", 100 * rebuilt);
    return out + line;
}

// Every shot fitted, with what the fitted values make of it: the truth, then V and the speed
// error measured (the speed's percentages at 0, no bands) and with every fitted value in.
std::string ShotList(const std::vector<AccuracyShot>& shots, const std::vector<SpeedParts>& parts,
                     const Fit& fit, float frame) {
    std::string out =
        "club    truth speed  H      V     | fitted V  speed error measured, fitted  cameras "
        "apart\n";
    char line[200];
    for (const AccuracyShot& s : shots) {
        const auto part = std::find_if(parts.begin(), parts.end(),
                                       [&s](const SpeedParts& p) { return p.shot == &s; });
        if (!s.reported) {
            std::snprintf(line, sizeof line, "%-7s %6.2f %6.2f %5.2f | not reported\n",
                          s.club.c_str(), s.truthSpeed, s.truthH, s.truthV);
        } else if (s.club == "Putter" || part == parts.end()) {
            std::snprintf(line, sizeof line, "%-7s %6.2f %6.2f %5.2f | %+6.2f m/s\n",
                          s.club.c_str(), s.truthSpeed, s.truthH, s.truthV, s.speed - s.truthSpeed);
        } else {
            std::snprintf(line, sizeof line,
                          "%-7s %6.2f %6.2f %5.2f | %5.2f  %+6.2f %%  %+6.2f %%  %+6.2f %%\n",
                          s.club.c_str(), s.truthSpeed, s.truthH, s.truthV, FittedV(s, fit),
                          100 * (s.speed / s.truthSpeed - 1),
                          100 * (FittedSpeed(*part, fit, frame) / s.truthSpeed - 1),
                          100 * (part->mainRaw / part->sideRaw - 1));
        }
        out += line;
    }
    return out;
}

// Per band of the vertical angle: the shots fitted, the median percentage they want, the
// percentage fitted.
std::string BandTable(const Fit& fit) {
    std::string out = "speed band  shots  wanted  fitted (per cent)\n";
    char line[80];
    for (int b = 0; b < VANGLE_BAND_COUNT; ++b) {
        if (fit.counts[b] > 0)
            std::snprintf(line, sizeof line, "%-10s  %5d  %+6.1f  %+4d\n", VANGLE_BANDS[b].key,
                          fit.counts[b], fit.middles[b], fit.bands[b]);
        else
            std::snprintf(line, sizeof line, "%-10s  %5d       -  %+4d\n", VANGLE_BANDS[b].key, 0,
                          fit.bands[b]);
        out += line;
    }
    return out;
}

std::string Header(const Fit& fit, std::uint32_t seed, int perClub, bool withScripts, int planned) {
    std::string out;
    char line[600];
    out +=
        "#pragma once\n"
        "// The correction settings an installer sets for the rig's bay, fitted on the sensor's "
        "own\n"
        "// measurement of seeded shots. Made by fit-rig-corrections (sensor/tests/analysis); do "
        "not edit,\n"
        "// make it again with\n";
    std::snprintf(line, sizeof line,
                  "//   build/default/bin/fit-rig-corrections --seed %u --shots %d%s"
                  " --output simulator/rig/src/bay_corrections.h\n",
                  seed, perClub, withScripts ? " --with-scripts" : "");
    out += line;
    std::snprintf(line, sizeof line,
                  "// %d seeded shots%s; %d hits recorded, %d of them reported.\n", planned,
                  withScripts ? " and the shipped scripts' hits" : "", fit.shots, fit.reported);
    out += line;
    out +=
        "#include <array>\n"
        "\n"
        "namespace simulator::rig::bay {\n"
        "\n"
        "// Added to the horizontal angle of every shot but putts (HAngleAdj angleAdj).\n";
    std::snprintf(line, sizeof line, "inline constexpr double kHAngleAdj = %.1f;\n",
                  fit.hAngleAdj + 0.0);
    out += line;
    out +=
        "// The vertical angle's percentage and what is added to it: drivers; irons, rough and\n"
        "// bunker (VAngleAdj).\n";
    std::snprintf(line, sizeof line,
                  "inline constexpr double kVAngleDriverMulti = %.0f;\n"
                  "inline constexpr double kVAngleDriverPlus = %.1f;\n"
                  "inline constexpr double kVAngleIronMulti = %.0f;\n"
                  "inline constexpr double kVAngleIronPlus = %.1f;\n",
                  fit.vAngleDriverMulti + 0.0, fit.vAngleDriverPlus + 0.0,
                  fit.vAngleIronMulti + 0.0, fit.vAngleIronPlus + 0.0);
    out += line;
    out +=
        "// The speed's percentage per club, before its other corrections (SpeedAdj speedDriver,\n"
        "// speedIron, speedRough, speedBunker), and that of the slow shots below 10 and 20 m/s "
        "as the\n"
        "// sensor reads them (speedBelow10, speedBelow20).\n";
    std::snprintf(line, sizeof line,
                  "inline constexpr double kSpeedDriver = %g;\n"
                  "inline constexpr double kSpeedIron = %g;\n"
                  "inline constexpr double kSpeedRough = %g;\n"
                  "inline constexpr double kSpeedBunker = %g;\n"
                  "inline constexpr double kSpeedBelow10 = %g;\n"
                  "inline constexpr double kSpeedBelow20 = %g;\n",
                  fit.speed.driver + 0.0, fit.speed.iron + 0.0, fit.speed.rough + 0.0,
                  fit.speed.bunker + 0.0, fit.speed.below10 + 0.0, fit.speed.below20 + 0.0);
    out += line;
    out +=
        "// The launch from which a shot slower than 9.5 m/s counts twice or three times over\n"
        "// (SpeedAdj steepSlowVAngle): a band's edge, so that no band holds both kinds.\n";
    std::snprintf(line, sizeof line, "inline constexpr double kSteepSlowVAngle = %g;\n",
                  double{kSteepSlowVAngle});
    out += line;
    out +=
        "// The speed correction in whole percent per band of the vertical angle, \"1~\" to "
        "\"86~\"\n"
        "// (\"vangle_adj.ini\"); the shots fitted in each band:";
    for (int c : fit.counts) out += " " + std::to_string(c);
    out += ".\ninline constexpr std::array<int, 18> kSpeedByVAngle = {\n   ";
    for (int b = 0; b < VANGLE_BAND_COUNT; ++b)
        out += " " + std::to_string(fit.bands[b]) + (b + 1 == VANGLE_BAND_COUNT ? "" : ",") +
               (b == 8 ? "\n   " : "");
    out +=
        "};\n"
        "\n"
        "}  // namespace simulator::rig::bay\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t seed = 29;
    int perClub = 8;
    const char* output = nullptr;
    bool withScripts = false;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        } else if (std::strcmp(argv[i], "--shots") == 0 && i + 1 < argc) {
            perClub = std::stoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--with-scripts") == 0) {
            withScripts = true;
        } else if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else {
            std::fputs(kUsage, argv[i][1] == '-' && argv[i][2] == 'h' ? stdout : stderr);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    if (!output || perClub < 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    const std::filesystem::path outputFile = std::filesystem::absolute(output);
    namespace pt = platform::testing;
    pt::TempDir dir("fit-rig-corrections");
    pt::ScopedEnv shm("SORVANE_SHM_SUFFIX", pt::UniqueShmSuffix().c_str());
    pt::ScopedEnv windows("SORVANE_WINDOW_DIR", (dir.Path() / "windows").c_str());
    pt::ScopedWorkingDirectory cwd(dir.Path());
    ScopedRelauncherProgram relauncher(dir.Path() / "no-relauncher-here");

    // The cameras never capture: the recording drives their tracking itself.
    CameraSteps& steps = UntrackedSteps();
    CMainCamera main;
    CSideCamera side;
    std::vector<AccuracyShot> shots;
    std::vector<rig_bursts::RoadShot> roads;
    rig_bursts::SeedJitterClock(seed);
    const std::vector<std::string> scripts = SeededScripts(seed, perClub);
    std::vector<std::filesystem::path> files;
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        files.push_back(dir.Path() / ("seeded-" + std::to_string(k + 1) + ".json"));
        std::ofstream(files.back()) << scripts[k];
    }
    for (const char* name : {"session", "drives", "irons", "rough_and_bunker", "putts"})
        if (withScripts)
            files.push_back(rig_bursts::ScriptDirectory() / (std::string(name) + ".json"));
    for (std::size_t k = 0; k < files.size(); ++k) {
        const auto& script = files[k];
        const auto load = simulator::rig::LoadShotScript(script);
        std::string problem = load.script ? std::string() : load.errors.front();
        if (problem.empty())
            problem = rig_bursts::OpenWithRigSettings(dir.Path(), load.script->Geometry(), main,
                                                      side, steps);
        if (problem.empty()) {
            // Without what is fitted here.
            for (CMainCamera* camera : {&main, static_cast<CMainCamera*>(&side)}) {
                camera->EditCorrectionSettings([](CorrectionSettings& values) {
                    values.HAngleAdjForPlus = 0;
                    values.VAngleDriverAdjForPlus = 0;
                    values.VAngleIronAdjForPlus = 0;
                    values.VAngleDriverAdjForMulti = 0;
                    values.VAngleIronAdjForMulti = 0;
                    values.speedDriverAdjForMulti = values.speedIronAdjForMulti = 0;
                    values.speedRoughAdjForMulti = values.speedBunkerAdjForMulti = 0;
                    values.speedBelow10AdjForMulti = values.speedBelow20AdjForMulti = 0;
                    values.steepSlowShotVAngle = kSteepSlowVAngle;
                });
            }
            std::filesystem::remove(dir.Path() / VANGLE_ADJ_FILE);
            const rig_bursts::Recording recording =
                rig_bursts::RecordScript(script, {&main, &side}, 64);
            problem = recording.error;
            if (problem.empty())
                for (const AccuracyShot& s :
                     rig_bursts::RunRecording(main, side, recording, &roads))
                    shots.push_back(s);
        }
        if (!problem.empty())
            std::fprintf(stderr, "fit-rig-corrections: %s left out: %s\n",
                         script.filename().c_str(), problem.c_str());
    }
    main.m_isCapturing = 0;
    side.m_isCapturing = 0;
    std::fputs(simulator::tools::AccuracyTable(simulator::tools::SummariseAccuracy(shots)).c_str(),
               stdout);

    // The speed's parts of every shot the main camera reported but putts.
    const float frame = main.GetCorrectionSettings().speedAdjForMulti;
    std::vector<SpeedParts> parts;
    for (std::size_t k = 0; k < shots.size(); ++k)
        if (shots[k].reported && !roads[k].sideReported && shots[k].club != "Putter")
            parts.push_back(PartsOf(shots[k], roads[k], frame));
    const Fit fit = FitCorrections(shots, parts, frame);
    if (list) std::fputs(ShotList(shots, parts, fit, frame).c_str(), stdout);
    std::fputs(FittedVTable(shots, fit).c_str(), stdout);
    std::fputs(FittedSpeedTable(parts, fit, frame).c_str(), stdout);
    std::fputs(BandTable(fit).c_str(), stdout);
    const std::string header =
        Header(fit, seed, perClub, withScripts, static_cast<int>(scripts.size()));
    std::ofstream out(outputFile);
    out << header;
    if (!out) {
        std::fprintf(stderr, "fit-rig-corrections: cannot write %s\n", outputFile.c_str());
        return 1;
    }
    std::fputs(header.c_str(), stdout);
    return 0;
}
