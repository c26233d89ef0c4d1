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

#include "camera/main_camera.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "rig_bursts.h"
#include "shot_replay.h"
#include "simulator/rig/geometry.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "simulator/usb/bus.h"
#include "sorvane/client_link.h"

namespace {

// The camera's frame period on the rig, for a burst read at the camera's pace.
const auto kFramePeriod = std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::duration<double>(simulator::rig::kFramePeriodSeconds));

// The session script recorded once; the main camera opened with the rig's settings on an empty
// bus, so that it keeps its buffers and settings without a camera.
class RigBench {
  public:
    // The camera's default steps leave it alone: the benchmark drives the analysis itself.
    RigBench() {
        const auto script = rig_bursts::ScriptDirectory() / "session.json";
        const auto load = simulator::rig::LoadShotScript(script);
        if (!load.script) return;
        simulator::rig::WriteSettings(m_dir.Path(), load.script->Geometry());
        simulator::usb::Bus::Instance().Clear();
        m_camera.Open(m_dir.Path().c_str(), SENSOR_TOP_MAIN);
        m_side.Open(m_dir.Path().c_str(), SENSOR_TOP_SIDE);
        m_recording = rig_bursts::RecordScript(script, {&m_camera, &m_side}, 64);
    }
    ~RigBench() {
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }

    // The recorded shot of the club, prepared on the camera; null when there is none.
    const rig_bursts::RigShot* Shot(simulator::rig::ClubType club, rig_bursts::Replay& replay) {
        for (const auto& shot : m_recording.shots)
            if (shot.shot.club == club && !shot.shot.emptySwing) {
                rig_bursts::PrepareCamera(m_camera, shot, shot.cameras[0], replay);
                return &shot;
            }
        return nullptr;
    }
    CMainCamera& camera() { return m_camera; }
    const std::string& error() const { return m_recording.error; }

  private:
    platform::testing::TempDir m_dir{"shot-rig-bench"};
    platform::testing::ScopedEnv m_shm{"SORVANE_SHM_SUFFIX",
                                       platform::testing::UniqueShmSuffix().c_str()};
    CMainCamera m_camera;
    CSideCamera m_side;  // only for the recording: its tracking moves the side camera's region
    rig_bursts::Recording m_recording;
};

RigBench& Bench() {
    static RigBench bench;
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
    shot.rest = camera.m_foundBallArea;
    shot.checkArea = camera.m_ballCheckArea;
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
