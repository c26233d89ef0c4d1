// shot-road: one shot script of the golf rig through the whole shot road, run by the sensor
// program itself. Prints per shot the rig's truth beside what the golf client
// received, and the folders left under "data"; --report writes the run as JSON.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shot_road.h"

namespace {

// The usage text goes to standard output for "--help" and to standard error for any unknown
// option, an option missing its value, or a missing required option.
constexpr const char* kUsage =
    "Usage: shot-road --script FILE --work DIR --flight-table FILE --sensor PROGRAM\n"
    "                 [--report FILE] [--debug-log FILE]\n"
    "       shot-road --summary REPORT...\n"
    "Plays the golf rig's shot script FILE in front of the two simulated cameras of the sensor\n"
    "PROGRAM (Sorvane3), run in DIR (its working directory: settings, \"data\", logs), with the\n"
    "golf-client peer recording; the peer's close request ends the sensor. The sensor's debug\n"
    "lines go to standard error, or to FILE.\n"
    "--summary prints, per club type over the runs of the REPORT files, the mean error of\n"
    "what the client received against the truth and the shots within the accuracy bands.\n";

}  // namespace

// Two modes: with "--summary" first, every later argument is a report file and nothing is played;
// otherwise the arguments describe one run. Exit codes are 0 on success, 1 on a failure and 2 on
// bad usage.
int main(int argc, char** argv) {
    shot_road::Options options;
    std::string report;
    if (argc >= 2 && std::strcmp(argv[1], "--summary") == 0) {
        std::vector<shot_road::Run> runs;
        for (int i = 2; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            auto run = shot_road::FromJson(text);
            // One unreadable report stops the whole summary with exit code 1, before anything is
            // printed.
            if (!run) {
                std::fprintf(stderr, "shot-road: %s is no report\n", argv[i]);
                return 1;
            }
            runs.push_back(std::move(*run));
        }
        std::fputs(shot_road::Summary(runs).c_str(), stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given as the last argument has no value, so it falls through to the usage
        // branch; for example "shot-road --script" exits with 2.
        const bool hasValue = i + 1 < argc;
        // A repeated option overwrites the earlier value.
        if (arg == "--debug-log" && hasValue) {
            options.sensorLog = argv[++i];
        } else if (arg == "--sensor" && hasValue) {
            options.sensorProgram = argv[++i];
        } else if (arg == "--script" && hasValue) {
            options.script = argv[++i];
        } else if (arg == "--work" && hasValue) {
            options.workDir = argv[++i];
        } else if (arg == "--flight-table" && hasValue) {
            options.flightTable = argv[++i];
        } else if (arg == "--report" && hasValue) {
            report = argv[++i];
        } else {
            std::fputs(kUsage, arg == "--help" ? stdout : stderr);
            return arg == "--help" ? 0 : 2;
        }
    }
    // "--report" and "--debug-log" are optional; an empty sensorLog leaves the sensor's debug
    // lines on this program's standard error.
    if (options.script.empty() || options.workDir.empty() || options.flightTable.empty() ||
        options.sensorProgram.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const shot_road::Run run = shot_road::Play(options);
    // The description is printed even when the run has problems, so set-up failures show before
    // the exit code.
    std::fputs(shot_road::Describe(run).c_str(), stdout);
    if (!report.empty()) {
        std::ofstream out(report, std::ios::binary | std::ios::trunc);
        out << shot_road::ToJson(run);
        // The stream state checked after the write catches both a failed open and a failed write.
        if (!out) {
            std::fprintf(stderr, "shot-road: cannot write %s\n", report.c_str());
            return 1;
        }
    }
    // Only set-up problems make the exit code 1; the sensor's own exit code goes into the report,
    // not here.
    return run.problems.empty() ? 0 : 1;
}
