// Puts the rig in front of the simulated bus when the process is started with OCELLAN_SIM_RIG
// naming a shot script: the host (the sensor program, through the camera library) then finds
// the rig's two cameras at its first enumeration. The script starts once both cameras have
// shown a frame (the host opens them one after the other), and with OCELLAN_SIM_RIG_STATUS the
// rig tells the program that plays it how far it has got (rig_status.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "simulator/rig/rig.h"
#include "simulator/rig/rig_status.h"
#include "simulator/usb/bus_startup.h"

namespace simulator::rig {

namespace {

constexpr const char* kDefaultTruthLog = "rig_truth.jsonl";

// The rig of this process. Never destroyed: the bus keeps its cameras, and a host may read them
// until the process ends.
Rig* g_rig = nullptr;

// Writes out the last shots when the process ends normally; the rig itself stays.
struct TruthAtExit {
    ~TruthAtExit() {
        if (g_rig) g_rig->FlushTruth();
        FinishRigStatus();
    }
} g_truthAtExit;

std::string Start() {
    const char* script = std::getenv("OCELLAN_SIM_RIG");
    if (!script || !*script) return {};
    auto fail = [script](const std::string& why) {
        std::string problem = "golf rig " + std::string(script) + ": " + why;
        std::fprintf(stderr, "%s\n", problem.c_str());
        return problem;
    };
    ScriptLoad load = LoadShotScript(script);
    if (!load.script) return fail(load.errors.empty() ? "no script" : load.errors.front());
    RigOptions options;
    options.start = Playback::Start::BothCameras;
    const char* truth = std::getenv("OCELLAN_SIM_RIG_TRUTH");
    options.truthLog = truth && *truth ? truth : kDefaultTruthLog;
    Rig::Made made = Rig::Make(*load.script, options);
    if (!made.rig) return fail(made.errors.empty() ? "no rig" : made.errors.front());
    std::string problem = made.rig->AttachCameras();
    if (!problem.empty()) return fail(problem);
    g_rig = made.rig.release();
    // The rig plays without its status: the driver sees that it was never written.
    if (std::string status = PublishRigStatus(*g_rig); !status.empty()) fail(status);
    return {};
}

struct Registrar {
    Registrar() { simulator::usb::AddStartupHook(&Start); }
} g_registrar;

}  // namespace

}  // namespace simulator::rig
