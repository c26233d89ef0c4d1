// The shot road live: the sensor program Sorvane3 plays each golf-rig script with the simulated
// bus on the wall clock (OCELLAN_SIM_CLOCK=realtime), as live cameras stream whatever the
// computer does, so a busy machine loses frames and shots here where the tests' paced bus
// waits for the sensor. The golf-client peer records and asks for each club, as in the tests
// and the demo (shot_road.h).
//
// Reported per script: the hits played and those lost (not reported exactly once), the frames
// each camera lost on the bus while the script played (_replaced: the host had not queued its
// transfers in time; _late: the bus's own pump fell behind, a loss of the test equipment), apart
// from those replaced as the streams started, before script time 0 (_replaced_at_start), and the
// time from each reported
// shot's trigger frame to its 7101 at the client, the mean and the worst (trigger_frames.h).
// An arrival's time is the rig's script clock as the peer read it, within its 2 ms updates.
//
// Run on its own, a few minutes: build/default/bin/live_shot_road_bench; pinned to two
// processors as the suite's figures were: taskset -c 0,1 build/default/bin/live_shot_road_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/testing/temp_env.h"
#include "shot_road.h"
#include "simulator/rig/shot_script.h"
#include "trigger_frames.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedEnv;

struct LiveRun {
    shot_road::Run road;
    bench_trigger::Figures triggers;
};

LiveRun Play(const std::string& scriptName) {
    LiveRun live;
    platform::testing::TempDir dir{"live-shot-road"};
    const fs::path script = fs::path(RIG_SCRIPTS) / scriptName;
    const fs::path work = dir / "work";
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    ScopedEnv clock{"OCELLAN_SIM_CLOCK", "realtime"};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "runtime").c_str()};
    ScopedEnv windows{"SORVANE_WINDOW_DIR", (dir / "windows").c_str()};
    ScopedEnv registry{"OCELLAN_REGISTRY_DIR", (dir / "registry").c_str()};
    ScopedEnv shm{"SORVANE_SHM_SUFFIX", platform::testing::UniqueShmSuffix().c_str()};
    ScopedEnv realtime{"SORVANE_NO_REALTIME", "1"};
    shot_road::Options options;
    options.script = script;
    options.workDir = work;
    options.flightTable = FLIGHT_TABLE;
    options.sensorProgram = SORVANE3_PROGRAM;
    options.sensorLog = dir / "debug.txt";
    live.road = shot_road::Play(options);

    const auto load = simulator::rig::LoadShotScript(script);
    const auto origin = bench_trigger::ScriptOriginBusNs(work);
    if (!load.script || !origin) {
        live.triggers.problems.push_back("no script or no truth to time the shots by");
        return live;
    }
    std::vector<std::int64_t> arrivals;
    for (const shot_road::ClientShot& shot : live.road.client)
        arrivals.push_back(*origin + static_cast<std::int64_t>(shot.time * 1e9));
    live.triggers = bench_trigger::TriggerTo7101(*load.script, work, arrivals);
    return live;
}

void LiveShotRoad(benchmark::State& state, const char* scriptName) {
    LiveRun live;
    for (auto _ : state) live = Play(scriptName);
    const shot_road::Run& run = live.road;
    if (!run.problems.empty()) {
        state.SkipWithError(run.problems.front().c_str());
        return;
    }
    int hits = 0, lost = 0;
    for (const auto& shot : shot_road::AccuracyShots(run)) {
        ++hits;
        lost += shot.reported ? 0 : 1;
    }
    state.counters["hits"] = hits;
    state.counters["hits_lost"] = lost;
    for (const shot_road::CameraPacing& camera : run.pacing) {
        // The streams' start replaces a few frames before the script plays: not a loss in play.
        state.counters[camera.camera + "_replaced_at_start"] =
            static_cast<double>(camera.droppedBeforeScript);
        state.counters[camera.camera + "_replaced"] =
            static_cast<double>(camera.framesDropped - camera.droppedBeforeScript);
        state.counters[camera.camera + "_late"] = static_cast<double>(camera.framesLate);
    }
    double sum = 0, worst = 0;
    for (const auto& shot : live.triggers.shots) {
        sum += shot.triggerTo7101Ms;
        worst = std::max(worst, shot.triggerTo7101Ms);
    }
    const auto timed = static_cast<double>(live.triggers.shots.size());
    state.counters["timed"] = timed;
    state.counters["trigger_to_7101_ms"] = timed > 0 ? sum / timed : 0;
    state.counters["trigger_to_7101_worst_ms"] = worst;
}

#define LIVE_SCRIPT(name, file) \
    BENCHMARK_CAPTURE(LiveShotRoad, name, file)->Iterations(1)->Unit(benchmark::kSecond)
LIVE_SCRIPT(Session, "session.json");
LIVE_SCRIPT(Drives, "drives.json");
LIVE_SCRIPT(Irons, "irons.json");
LIVE_SCRIPT(RoughAndBunker, "rough_and_bunker.json");
LIVE_SCRIPT(Putts, "putts.json");
LIVE_SCRIPT(EmptySwings, "empty_swings.json");

}  // namespace
