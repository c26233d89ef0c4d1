// golf-rig: checks a shot script of the golf rig and writes the sensor's settings for the rig.
#include <cstdio>
#include <cstring>
#include <string>

#include "simulator/rig/sensor_view.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "simulator/rig/timeline.h"

namespace {

using namespace simulator::rig;

// The usage text goes to stdout after --help with status 0, and to stderr before status 2 after
// any wrong command line.
constexpr const char* kUsage =
    "usage: golf-rig [--write-settings DIR] SCRIPT\n"
    "\n"
    "Checks SCRIPT, a shot script of the golf rig (JSON; see simulator/rig/scripts), and lists\n"
    "its shots with the warnings about shots the sensor may not see as written: timings it may\n"
    "not keep up with, a club head in view so long that a ball cannot become ready, a ball\n"
    "seen in too few frames.\n"
    "\n"
    "  --write-settings DIR  also write the settings files a calibrated installation in front\n"
    "                        of the rig has (setting_top.ini, setting_top_side.ini and the\n"
    "                        speed bands by vertical angle, vangle_adj.ini) into DIR\n"
    "  --help                this text\n"
    "\n"
    "To play a script, start the sensor with OCELLAN_USB=sim and OCELLAN_SIM_RIG=SCRIPT in a\n"
    "working directory holding those settings; the truth of every shot goes to\n"
    "rig_truth.jsonl there, or to the file OCELLAN_SIM_RIG_TRUTH names.\n"
    "\n"
    "Exit status: 0 for a sound script, 1 for errors in it or when the settings cannot be\n"
    "written, 2 for a wrong command line.\n";

// Prints one line per shot; an empty swing launches no ball, so it shows the club head speed and
// path in place of the strike's speed, angles and spins.
void PrintShot(const Shot& s) {
    std::printf("shot %d at %.2f s: %s, %s-handed, ", s.number, s.time, Name(s.club).data(),
                Name(s.hand).data());
    if (s.emptySwing) {
        std::printf("empty swing, club %.1f m/s, %s", s.headSpeed, Name(s.strike.path).data());
    } else {
        std::printf("%.1f m/s, H %.1f, V %.1f deg, back spin %.0f, side spin %.0f rpm, %s",
                    s.strike.speed, s.strike.hAngle, s.strike.vAngle, s.strike.backSpin,
                    s.strike.sideSpin, Name(s.strike.path).data());
    }
    // The path angle follows either form, and only for a path other than square.
    if (s.strike.path != ClubPath::Square) std::printf(" %.1f deg", s.strike.pathAngle);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const char* settingsDir = nullptr;
    const char* scriptPath = nullptr;
    // Options and the script may come in any order; --help returns at once, even after other
    // arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // When --write-settings is the last argument, the condition fails and the leading '-'
        // sends it to the usage exit with status 2; a second script path ends the same way.
        if (std::strcmp(argv[i], "--write-settings") == 0 && i + 1 < argc) {
            settingsDir = argv[++i];
        } else if (argv[i][0] == '-' || scriptPath) {
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            scriptPath = argv[i];
        }
    }
    if (!scriptPath) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // The geometry and timeline both come from the loaded script, so nothing past this point runs
    // unless it parsed.
    ScriptLoad load = LoadShotScript(scriptPath);
    if (!load.script) {
        for (const auto& e : load.errors)
            std::fprintf(stderr, "%s: error: %s\n", scriptPath, e.c_str());
        return 1;
    }
    const RigGeometry geometry = load.script->Geometry();
    // The timeline is built on the layout of the script's own geometry; its errors are printed
    // even when a timeline comes back, and only a missing timeline gives status 1.
    Timeline::Build build = Timeline::Make(*load.script, geometry.layout);
    for (const auto& e : build.errors)
        std::fprintf(stderr, "%s: error: %s\n", scriptPath, e.c_str());
    if (!build.timeline) return 1;

    const std::size_t shots = build.timeline->Shots().size();
    std::printf("%s: %s, %zu shot%s, %.2f s\n", scriptPath,
                load.script->name.empty() ? "(no name)" : load.script->name.c_str(), shots,
                shots == 1 ? "" : "s", build.timeline->Duration());
    for (const Shot& s : build.timeline->Shots()) PrintShot(s);
    // View warnings join the timeline's own warnings; no warning changes the exit status.
    for (auto& w : ViewWarnings(*build.timeline, geometry)) build.warnings.push_back(std::move(w));
    for (const auto& w : build.warnings) std::printf("%s: warning: %s\n", scriptPath, w.c_str());

    // Settings are written only for a script that built a timeline, after its shots and warnings
    // are printed; a non-empty message from WriteSettings means failure and status 1.
    if (settingsDir) {
        std::string problem = WriteSettings(settingsDir, geometry);
        if (!problem.empty()) {
            std::fprintf(stderr, "golf-rig: %s\n", problem.c_str());
            return 1;
        }
        std::printf("wrote %s, %s and %s into %s\n", kMainSettingsFile, kSideSettingsFile,
                    kVAngleSpeedFile, settingsDir);
    }
    return 0;
}
