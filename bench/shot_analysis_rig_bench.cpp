// The shot analysis on bursts recorded on the golf rig (one shot of each club of the rig's
// session script, main camera): the computation of the search and the measurement alone
// (shot_replay.h; target under 20 ms a shot), and the whole of it as the capture thread runs
// it, from the trigger to the end of the measurement with the burst read at the camera's
// frame rate, the dumps and the log kept by the shot folder (written once the shot is handed
// over, untimed here), without the partner's wait.
// The trace's stage times are the counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "rig_session.h"
#include "shot_replay.h"
#include "simulator/rig/geometry.h"

namespace {

// The camera's frame period on the rig, for a burst read at the camera's pace.
const auto kFramePeriod = std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::duration<double>(simulator::rig::kFramePeriodSeconds));

RigSession& Bench() {
    static RigSession bench{"shot-rig-bench"};
    return bench;
}

// The club's shot prepared on the camera, or the benchmark skipped.
bool PreparedShot(benchmark::State& state, simulator::rig::ClubType club,
                  rig_bursts::Replay& replay) {
    if (Bench().error().empty() && Bench().Shot(club, replay)) return true;
    state.SkipWithError(("no recorded shot: " + Bench().error()).c_str());
    return false;
}

void Computation(benchmark::State& state, simulator::rig::ClubType club) {
    rig_bursts::Replay replay;
    if (!PreparedShot(state, club, replay)) return;
    CMainCamera& camera = Bench().camera();
    RecordedShot shot;
    shot.before = replay.before;
    shot.burst.push_back(*replay.trigger);
    shot.burst.insert(shot.burst.end(), replay.reads.begin(), replay.reads.end());
    shot.rest = camera.m_trackedAreas.foundBall;
    shot.checkArea = camera.m_trackedAreas.ballCheck;
    shot.club = camera.m_clubType;
    ReplayShot(state, camera, shot);
}

// Reads the recorded frames at the camera's pace.
class PacedBurst final : public BurstSource {
  public:
    explicit PacedBurst(const std::vector<synthetic::Frame>& frames) : m_frames(frames) {}
    bool Read(unsigned char* buffer) override {
        m_next += kFramePeriod;
        std::this_thread::sleep_until(m_next);
        const auto& frame = m_frames[std::min(m_read++, m_frames.size() - 1)];
        std::memcpy(buffer, frame.pixels.data(), frame.pixels.size());
        return true;
    }
    void WaitOneFrame(unsigned char*) override {}

  private:
    const std::vector<synthetic::Frame>& m_frames;
    std::size_t m_read = 0;
    std::chrono::steady_clock::time_point m_next = std::chrono::steady_clock::now();
};

void FromTrigger(benchmark::State& state, simulator::rig::ClubType club) {
    rig_bursts::Replay replay;
    if (!PreparedShot(state, club, replay)) return;
    CMainCamera& camera = Bench().camera();
    double burst = 0, search = 0, clubPath = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench().Shot(club, replay);
        PacedBurst source(replay.reads);
        auto folder = std::make_unique<ShotFolder>(camera);
        ShotAnalysis analysis(camera, source, *folder);
        state.ResumeTiming();
        analysis.Measure();
        state.PauseTiming();
        const auto& times = analysis.Measured().milliseconds;
        burst += times.burst;
        search += times.search;
        clubPath += times.clubPath;
        // The folder writes what it kept as it goes, untimed; then it goes.
        const std::string path = folder->Path();
        folder.reset();
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        state.ResumeTiming();
    }
    using benchmark::Counter;
    state.counters["burst_ms"] = Counter(burst, Counter::kAvgIterations);
    state.counters["search_ms"] = Counter(search, Counter::kAvgIterations);
    state.counters["clubPath_ms"] = Counter(clubPath, Counter::kAvgIterations);
    state.counters["total_ms"] = Counter(burst + search + clubPath, Counter::kAvgIterations);
}

using simulator::rig::ClubType;
BENCHMARK_CAPTURE(Computation, Driver, ClubType::Driver)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Computation, Iron, ClubType::Iron)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Computation, Rough, ClubType::Rough)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Computation, Bunker, ClubType::Bunker)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Computation, Putter, ClubType::Putter)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FromTrigger, Driver, ClubType::Driver)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FromTrigger, Iron, ClubType::Iron)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FromTrigger, Bunker, ClubType::Bunker)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FromTrigger, Putter, ClubType::Putter)->Unit(benchmark::kMillisecond);

}  // namespace
