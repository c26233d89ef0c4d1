// The golf rig's cost per frame per camera: a 320 x 320 window of the scene, with the ball at
// rest, during a shot (club, shaft and flying ball drawn), at another gain than the nominal one,
// and with the truth log recording. Two cameras at about 396 frames a second must leave most
// of the machine to the sensor: the target is under 0.2 ms per frame.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "simulator/rig/palette.h"
#include "simulator/rig/rig.h"
#include "simulator/rig/sensor_view.h"

namespace {

using namespace simulator::rig;
using simulator::usb::SensorExposure;
using simulator::usb::SensorWindow;
using simulator::usb::Time;

constexpr const char* kScript = R"({"events": [
    {"place": "driver"}, {"wait": 1.0},
    {"hit": {"speed": 65, "hAngle": 2, "vAngle": 12, "path": "in-to-out", "pathAngle": 3}},
    {"wait": 1.0}]})";

std::unique_ptr<Rig> MakeRig(const std::filesystem::path& truth = {}) {
    RigOptions options;
    options.truthLog = truth;
    auto made = Rig::Make(*ParseShotScript(kScript).script, options);
    made.rig->StartAt(Time{0});
    return std::move(made.rig);
}

Time At(double s) {
    return Time{static_cast<std::int64_t>(s * 1e9)};
}

void Run(benchmark::State& state, Rig& rig, bool shot, SensorExposure exposure) {
    CameraScene& scene = rig.Scene(CameraRole::Main);
    const Shot& hit = rig.timeline().Shots()[0];
    auto rest = scene.BallImageAt(0.5);
    SensorWindow window = FollowRegion(BallRectOf(rest->centre, rest->diameter), hit.club);
    std::vector<std::uint8_t> frame(std::size_t(window.width) * window.height);
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        // During a shot: the 16 frames from four before impact on, over and over.
        double t = shot ? hit.time + (int(sequence % 16) - 4 + 0.3) * kFramePeriodSeconds : 0.5;
        scene.RenderWindow(frame, window, exposure, ++sequence, At(t));
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RigFrameBallAtRest(benchmark::State& state) {
    auto rig = MakeRig();
    Run(state, *rig, false, {kNominalExposureUs, kNominalGain});
}
BENCHMARK(BM_RigFrameBallAtRest)->Unit(benchmark::kMicrosecond);

void BM_RigFrameDuringShot(benchmark::State& state) {
    auto rig = MakeRig();
    Run(state, *rig, true, {kNominalExposureUs, kNominalGain});
}
BENCHMARK(BM_RigFrameDuringShot)->Unit(benchmark::kMicrosecond);

void BM_RigFrameOtherGain(benchmark::State& state) {
    auto rig = MakeRig();
    Run(state, *rig, true, {kNominalExposureUs, 242});
}
BENCHMARK(BM_RigFrameOtherGain)->Unit(benchmark::kMicrosecond);

void BM_RigFrameDuringShotWithTruth(benchmark::State& state) {
    auto truth = std::filesystem::temp_directory_path() / "rig_render_bench_truth.jsonl";
    {
        auto rig = MakeRig(truth);
        Run(state, *rig, true, {kNominalExposureUs, kNominalGain});
    }
    std::filesystem::remove(truth);
}
BENCHMARK(BM_RigFrameDuringShotWithTruth)->Unit(benchmark::kMicrosecond);

// Making a rig works out both cameras' backgrounds over the whole sensor.
void BM_RigMake(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(MakeRig());
}
BENCHMARK(BM_RigMake)->Unit(benchmark::kMillisecond);

}  // namespace
