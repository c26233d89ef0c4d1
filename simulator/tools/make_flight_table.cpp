// make-flight-table: writes the sensor's ball-flight table from the flight model.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "simulator/tools/flight_model.h"
#include "simulator/tools/flight_table_file.h"

namespace {

using namespace simulator::flight;

// The text is built from the same constants as the model and the table, so printed figures follow
// their values; each printf argument list must match its placeholders one for one.
void PrintHelp() {
    std::printf(
        "Usage: make-flight-table [--output FILE] [--list]\n"
        "       make-flight-table --shot SPEED ELEVATION\n"
        "\n"
        "Writes the sensor's ball-flight table FILE (default \"data.bi\"): %d flight curves,\n"
        "%d rows of launch speed %g, %g, ..., %g mph by %d columns of elevation 0, %g, ..., %g\n"
        "degrees, row after row.\n"
        "\n"
        "  --output FILE     where to write the table\n"
        "  --list            also print every curve: speed, elevation, spin, carry, apex,\n"
        "                    flight time, descent angle and point count\n"
        "  --shot SPEED ELEVATION\n"
        "                    print one flight (SPEED in m/s, ELEVATION in degrees) and\n"
        "                    write nothing\n"
        "  --help            this text\n"
        "\n"
        "Flight model: a point mass in the vertical plane of its launch, in still air,\n"
        "integrated with 4th-order Runge-Kutta in steps of %g ms.\n"
        "  gravity     %.5f m/s^2, downwards\n"
        "  ball        mass %.2f g, diameter %.2f mm\n"
        "  air         density %.3f kg/m^3 (sea level, 20 C)\n"
        "  drag        0.5 rho A Cd v^2 (N) against the velocity, Cd = 0.171 + 0.62 S\n"
        "  lift        0.5 rho A Cl v^2 (N) across the velocity, upwards for back spin,\n"
        "              Cl = 0.083 + 0.885 S\n"
        "              A = ball cross-section (m^2), v = ball speed (m/s),\n"
        "              S = r w / v, r = ball radius (m), w = spin (rad/s); S is used up to %g\n"
        "  spin decay  w(t) = w0 exp(-t / %g s)\n"
        "  back spin   w0 assumed from the launch speed (mph -> rpm), piecewise linear\n"
        "              through",
        kTableRows * kTableColumns, kTableRows, kRowSpeedStepMph, 2 * kRowSpeedStepMph,
        kTableRows * kRowSpeedStepMph, kTableColumns, kColumnElevationStepDeg,
        (kTableColumns - 1) * kColumnElevationStepDeg, kIntegrationStep * 1000, kGravity,
        kBallMass * 1000, kBallDiameter * 1000, kAirDensity, kMaxSpinParameter, kSpinDecayTime);
    // The spin points go five to a line: the first starts the list on a new indented line, every
    // fifth after it breaks after a comma; 13 points give lines of 5, 5 and 3.
    int n = 0;
    for (const SpinAtSpeed& p : kAssumedBackSpin) {
        const char* separator = n == 0       ? "\n               "
                                : n % 5 == 0 ? ",\n               "
                                             : ", ";
        std::printf("%s%g -> %g", separator, p.speedMph, p.spinRpm);
        ++n;
    }
    // The first table point bounds the proportional part and the last gives the fixed spin above
    // it.
    std::printf(
        ";\n"
        "              below %g mph proportional to the speed, above %g mph %g rpm\n"
        "\n"
        "Each curve starts at the tee, (0, 0), holds the ball's height and distance in metres\n"
        "every %g ms, and ends with the landing point, where the ball is back at tee height.\n"
        "Record values: carry in metres; reserved value = flight time (s); speed in mph;\n"
        "header = record count; lead value = record index; trailing values = apex height (m)\n"
        "and descent angle (degrees).\n",
        kAssumedBackSpin[0].speedMph, kAssumedBackSpin[std::size(kAssumedBackSpin) - 1].speedMph,
        kAssumedBackSpin[std::size(kAssumedBackSpin) - 1].spinRpm, kSamplePeriod * 1000);
}

// The spin is recomputed from the speed because Flight holds none; carry in yards divides metres
// by 0.9144.
void PrintFlight(const Flight& f) {
    std::printf(
        "%6.1f mph %5.1f deg  spin %5.0f rpm  carry %6.1f m (%6.1f yd)  apex %5.1f m"
        "  time %5.2f s  descent %5.1f deg  points %zu\n",
        f.speedMph, f.elevationDeg, AssumedBackSpinRpm(f.speedMph), f.carry, f.carry / 0.9144,
        f.apex, f.flightTime, f.descentAngle, f.points.size());
}

// Accepts only text that is wholly a number: "12abc" leaves ptr short of end and fails, and empty
// text fails in from_chars.
bool ParseNumber(const char* text, double& value) {
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end;
}

// Every command-line error exits with status 2.
int Usage(const char* message) {
    std::fprintf(stderr, "make-flight-table: %s (see --help)\n", message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output = "data.bi";
    bool list = false;
    // Arguments are read in order: --help and --shot return at once, so later arguments go unread,
    // and an unknown argument stops before anything is written.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        } else if (arg == "--output") {
            if (++i >= argc) return Usage("--output needs a file name");
            output = argv[i];
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--shot") {
            double speed, elevation;
            // i + 2 >= argc means one of the two values is missing.
            if (i + 2 >= argc || !ParseNumber(argv[i + 1], speed) ||
                !ParseNumber(argv[i + 2], elevation))
                return Usage("--shot needs a speed in m/s and an elevation in degrees");
            // Written as a negation so a NaN from "nan" fails every comparison and is rejected.
            if (!(speed > 0 && speed < 150 && elevation >= -10 && elevation <= 80))
                return Usage("--shot speed must lie in (0, 150) m/s, elevation in [-10, 80]");
            // --shot takes m/s while Fly takes mph: 50 m/s becomes about 111.8 mph. It writes no
            // file, even with --output given.
            PrintFlight(Fly(speed / kMetresPerSecondPerMph, elevation));
            return 0;
        } else {
            return Usage(("unknown argument " + std::string(arg)).c_str());
        }
    }

    // The table is written before any listing, so --list prints only after a successful write.
    std::vector<Flight> table = StandardTable();
    std::string error;
    if (!WriteTable(output, table, error)) {
        std::fprintf(stderr, "make-flight-table: %s\n", error.c_str());
        return 1;
    }
    if (list)
        for (const Flight& f : table) PrintFlight(f);
    std::printf("make-flight-table: wrote %zu curves to %s\n", table.size(), output.c_str());
    return 0;
}
