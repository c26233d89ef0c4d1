// The per-frame cost of the tracking on a 320 x 320 frame: the ready state (trigger test,
// presence test and the follow search around the ball), the search for a ball in its club
// area, the club-area detection over four areas, and the publication of the frame for the
// window. The camera is a stand-in with no capture thread, so only the step itself is timed.
// The LoopStep benchmarks add what the capture loop does for every frame beside the read and
// the step: the history moved on and the frame published.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "platform/debug_log.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "sorvane/client_link.h"
#include "synthetic_tee.h"

namespace {

using namespace synthetic_tee;

// A main camera with its buffers, its areas and a ball in the iron area, without a loop.
class Bench {
  public:
    Bench() {
        fake_camera::Library::Get().Reset({});
        PrepareWithoutLoop(camera, dir.Path().c_str(), SENSOR_TOP_MAIN, 0);
        SetArea(camera, CLUB_DRIVER, {20, 20, 80, 60});
        SetArea(camera, CLUB_IRON, {100, 160, 140, 120});
        SetArea(camera, CLUB_ROUGH, {250, 160, 60, 100});
        SetArea(camera, CLUB_BUNKER, {10, 200, 80, 100});
        camera.m_clubType = CLUB_IRON;
        camera.m_readyCount = 0;
        camera.m_emptyCount = 0;
        scene.spots = {BallAt(AtBase(camera, 150, 200))};
    }
    ~Bench() {
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }
    void MakeReady() {
        for (int frame = 0; frame < 120 && camera.m_ballState != BALL_READY; ++frame)
            Step(camera, scene);
        if (camera.m_ballState != BALL_READY) std::abort();
        scene.RenderInto(camera);  // the ball where the region move put it
    }
    // The scene in the current frame and in every frame of the history, so that it stays in
    // the current frame while the buffers move round.
    void RenderEverywhere() {
        for (int k = 0; k <= CMainCamera::kHistoryFrames; ++k) {
            scene.RenderInto(camera);
            camera.ShiftHistory();
        }
        scene.RenderInto(camera);
    }
    // The capture loop's work for one frame but the read.
    int LoopStep() {
        camera.ShiftHistory();
        camera.PublishFrame();
        return camera.ProcessFrame();
    }

    platform::testing::TempDir dir{"tracking-bench"};
    platform::testing::ScopedEnv shm{"SORVANE_SHM_SUFFIX",
                                     platform::testing::UniqueShmSuffix().c_str()};
    platform::testing::ScopedEnv windows{"SORVANE_WINDOW_DIR", (dir / "windows").c_str()};
    platform::debug_log::Capture log;
    CMainCamera camera;
    Scene scene;
};

void BM_ProcessFrameReady(benchmark::State& state) {
    Bench bench;
    bench.MakeReady();
    for (auto _ : state) benchmark::DoNotOptimize(bench.camera.ProcessFrame());
    if (bench.camera.m_ballState != BALL_READY) state.SkipWithError("the ball was lost");
}
BENCHMARK(BM_ProcessFrameReady);

// Not ready: the whole iron area is searched until the ball, every frame.
void BM_ProcessFrameSearching(benchmark::State& state) {
    Bench bench;
    bench.camera.m_isCapturing = 0;  // no region move: the ball stays where it is drawn
    bench.scene.RenderInto(bench.camera);
    for (auto _ : state) {
        bench.camera.m_readyCount = 0;
        benchmark::DoNotOptimize(bench.camera.ProcessFrame());
    }
    bench.camera.m_isCapturing = 1;
}
BENCHMARK(BM_ProcessFrameSearching);

// An empty tee: the whole iron area is searched and nothing found.
void BM_ProcessFrameEmptyTee(benchmark::State& state) {
    Bench bench;
    bench.scene.spots.clear();
    bench.scene.RenderInto(bench.camera);
    for (auto _ : state) {
        bench.camera.m_emptyCount = 0;
        benchmark::DoNotOptimize(bench.camera.ProcessFrame());
    }
}
BENCHMARK(BM_ProcessFrameEmptyTee);

// The club-area detection watching four areas, one of them holding the ball.
void BM_ProcessFrameClubAreas(benchmark::State& state) {
    Bench bench;
    bench.scene.RenderInto(bench.camera);
    for (auto _ : state) {
        bench.camera.SetClubAreaDetection(1);
        benchmark::DoNotOptimize(bench.camera.ProcessFrame());
    }
}
BENCHMARK(BM_ProcessFrameClubAreas);

void BM_LoopStepReady(benchmark::State& state) {
    Bench bench;
    bench.MakeReady();
    bench.RenderEverywhere();
    for (auto _ : state) benchmark::DoNotOptimize(bench.LoopStep());
    if (bench.camera.m_ballState != BALL_READY) state.SkipWithError("the ball was lost");
}
BENCHMARK(BM_LoopStepReady);

void BM_LoopStepClubAreas(benchmark::State& state) {
    Bench bench;
    bench.RenderEverywhere();
    for (auto _ : state) {
        bench.camera.SetClubAreaDetection(1);
        benchmark::DoNotOptimize(bench.LoopStep());
    }
}
BENCHMARK(BM_LoopStepClubAreas);

void BM_PublishFrame(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) bench.camera.PublishFrame();
}
BENCHMARK(BM_PublishFrame);

}  // namespace
