// Time of one shot's flight: lookup, turn and side-spin bend of up to 1500 points, with
// its diagnostics going into a capture (as they would into the debug sink's queue).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "flight/flight_computation.h"
#include "flight/flight_table.h"
#include "platform/debug_log.h"
#include "simulator/tools/flight_table_file.h"

namespace {

// Loads the generated standard table into g_cTrajectory once per process: the static's initializer
// writes it to a temporary file with a random name, loads it, removes the file, and counts the
// load good only if the table then holds 620 entries.
void LoadGeneratedTable() {
    static bool loaded = [] {
        std::filesystem::path file =
            std::filesystem::temp_directory_path() /
            ("flight-bench-" + std::to_string(std::random_device{}()) + ".bi");
        std::string error;
        auto table = simulator::flight::StandardTable();
        if (!simulator::flight::WriteTable(file, table, error)) return false;
        // Keeps the load's diagnostics in a capture of their own, dropped when the initializer
        // returns.
        platform::debug_log::Capture quiet;
        g_cTrajectory.LoadTable(file);
        std::filesystem::remove(file);
        return g_cTrajectory.Count() == 620;
    }();
    // A failed load is never retried, since the static keeps its result; every later call aborts
    // too.
    if (!loaded) std::abort();
}

void Shot(benchmark::State& state, float hAngle, float vAngle, float speed, float sideSpin) {
    LoadGeneratedTable();
    platform::debug_log::Capture log;
    auto ts = std::make_unique<cTS_Base>();
    int points = 0;
    for (auto _ : state) {
        // Resets before setting the inputs, so that each iteration computes from the same state
        // and not from the last shot's.
        ts->Reset();
        ts->m_input[cTS_Base::kHAngle] = hAngle;
        ts->m_input[cTS_Base::kVAngle] = vAngle;
        ts->m_input[cTS_Base::kSpeed] = speed;
        ts->m_input[cTS_Base::kSideSpin] = sideSpin;
        benchmark::DoNotOptimize(ts->Swing_GetTrajectory2());
        points = ts->m_pointCount;
        benchmark::ClobberMemory();
        // Empties the capture every shot, so that it holds one shot's diagnostics and does not
        // grow over the run.
        log.Clear();
    }
    // Reports the point count the last iteration left.
    state.counters["points"] = points;
}

void BM_Drive70At12WithSideSpin(benchmark::State& state) {
    Shot(state, 3, 12, 70, 1500);
}
void BM_Drive70At12NoSideSpin(benchmark::State& state) {
    Shot(state, 0, 12, 70, 0);
}
// The longest curves of the table: the fastest, steepest shots.
void BM_Fast89At58WithSideSpin(benchmark::State& state) {
    Shot(state, -5, 58, 89, -3000);
}

// Times the table lookup alone, without the turn and bend, beside the full shots.
void BM_LookupOnly(benchmark::State& state) {
    LoadGeneratedTable();
    platform::debug_log::Capture log;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_cTrajectory.GetOne(70, 12));
        log.Clear();
    }
}

}  // namespace

BENCHMARK(BM_Drive70At12WithSideSpin);
BENCHMARK(BM_Drive70At12NoSideSpin);
BENCHMARK(BM_Fast89At58WithSideSpin);
BENCHMARK(BM_LookupOnly);
