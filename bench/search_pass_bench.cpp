// Per-frame cost of the shot search's passes on bursts recorded on the golf rig (the main
// camera's shot of each club of the session script): the change against the frame before the
// trigger with its count table as the search made it over the whole frame (both work frames
// zeroed, DiffMask over the search rectangle, the table of the whole mask), the fused pass over
// the rectangle with each kernel the processor has, and the whole search of a frame (the pass,
// the hand decision once, the scan and the bookings, without dumps), per frame examined.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "camera/main_camera.h"
#include "common/pixel_helpers.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "rig_bursts.h"
#include "simulator/rig/settings_writer.h"
#include "simulator/rig/shot_script.h"
#include "simulator/usb/bus.h"
#include "sorvane/client_link.h"
#if __has_include("analysis/change_pass.h")
#include "analysis/change_pass.h"
#define SEARCH_PASS_BENCH_FUSED 1
#endif

namespace {

using simulator::rig::ClubType;

// One club's burst as the search sees it: the frames it examined and its rectangle per frame.
struct ClubBurst {
    std::vector<std::vector<unsigned char>> frames;
    std::vector<CRectT> rects;
    std::vector<unsigned char> before;  // the frame before the trigger
};

class SearchBench {
  public:
    SearchBench() {
        const auto script = rig_bursts::ScriptDirectory() / "session.json";
        const auto load = simulator::rig::LoadShotScript(script);
        if (!load.script) return;
        simulator::rig::WriteSettings(m_dir.Path(), load.script->Geometry());
        simulator::usb::Bus::Instance().Clear();
        m_camera.Open(m_dir.Path().c_str(), SENSOR_TOP_MAIN);
        m_side.Open(m_dir.Path().c_str(), SENSOR_TOP_SIDE);
        m_recording = rig_bursts::RecordScript(script, {&m_camera, &m_side}, 64);
    }
    ~SearchBench() {
        std::error_code ignored;
        platform::SharedMemory::Remove(
            platform::SharedMemory::PerUserName(SENSOR_CLIENT_SHARED_MEMORY_NAME), ignored);
    }

    const rig_bursts::RigShot* Shot(ClubType club, rig_bursts::Replay& replay) {
        for (const auto& shot : m_recording.shots)
            if (shot.shot.club == club && !shot.shot.emptySwing) {
                rig_bursts::PrepareCamera(m_camera, shot, shot.cameras[0], replay);
                return &shot;
            }
        return nullptr;
    }

    // The frames the club's search examines, with its rectangles, from one search.
    const ClubBurst* Burst(ClubType club) {
        ClubBurst& burst = m_bursts[static_cast<int>(club)];
        if (!burst.frames.empty()) return &burst;
        rig_bursts::Replay replay;
        if (!Shot(club, replay)) return nullptr;
        synthetic::RecordedBurst source(replay.reads);
        NoShotOutput out;
        ShotAnalysis analysis(m_camera, source, out);
        analysis.Start();
        analysis.ReadBurst();
        analysis.PrepareSearch();
        CRectT wide = analysis.SearchRect();
        wide.Clamp(m_camera.m_whiteNum.m_roiWidth, m_camera.m_whiteNum.m_roiHeight);
        analysis.Search();
        const auto bytes = static_cast<std::size_t>(m_camera.m_whiteNum.m_roiSize);
        burst.before.assign(m_camera.m_prevFrames[0].get(), m_camera.m_prevFrames[0].get() + bytes);
        for (int i = 0; i <= analysis.LastFrame(); ++i) {
            const unsigned char* frame = m_camera.m_burstFrames.get() + i * bytes;
            burst.frames.emplace_back(frame, frame + bytes);
            burst.rects.push_back(i == 0 ? wide : analysis.SearchRect());
        }
        return &burst;
    }
    CMainCamera& camera() { return m_camera; }
    const std::string& error() const { return m_recording.error; }

  private:
    platform::testing::TempDir m_dir{"search-pass-bench"};
    platform::testing::ScopedEnv m_shm{"SORVANE_SHM_SUFFIX",
                                       platform::testing::UniqueShmSuffix().c_str()};
    CMainCamera m_camera;
    CSideCamera m_side;
    rig_bursts::Recording m_recording;
    ClubBurst m_bursts[16];
};

SearchBench& Bench() {
    static SearchBench bench;
    return bench;
}

const ClubBurst* Prepared(benchmark::State& state, ClubType club) {
    if (const ClubBurst* burst = Bench().error().empty() ? Bench().Burst(club) : nullptr)
        return burst;
    state.SkipWithError(("no recorded shot: " + Bench().error()).c_str());
    return nullptr;
}

// The passes as the search ran them over the whole frame.
void WholeFramePasses(benchmark::State& state, ClubType club) {
    const ClubBurst* burst = Prepared(state, club);
    if (!burst) return;
    const int W = Bench().camera().m_whiteNum.m_roiWidth,
              H = Bench().camera().m_whiteNum.m_roiHeight;
    const auto bytes = static_cast<std::size_t>(W) * H;
    std::vector<unsigned char> mask(bytes), difference(bytes);
    std::vector<std::uint32_t> storage(PixelCountTable::Entries(W, H));
    PixelCountTable table(storage.data(), W, H);
    std::size_t i = 0;
    for (auto _ : state) {
        std::memset(mask.data(), 0, bytes);
        std::memset(difference.data(), 0, bytes);
        DiffMask(-1, mask.data(), difference.data(), burst->before.data(), burst->frames[i].data(),
                 burst->rects[i], W, H);
        table.Build(mask.data(), 0);
        benchmark::DoNotOptimize(storage.data());
        benchmark::ClobberMemory();
        i = (i + 1) % burst->frames.size();
    }
    state.counters["pixels"] =
        static_cast<double>(burst->rects.back().m_width) * burst->rects.back().m_height;
}

#ifdef SEARCH_PASS_BENCH_FUSED
void FusedPass(benchmark::State& state, ClubType club, change_pass::Kernel kernel) {
    const ClubBurst* burst = Prepared(state, club);
    if (!burst) return;
    if (!change_pass::Available(kernel)) {
        state.SkipWithError("the processor has not this kernel");
        return;
    }
    const int W = Bench().camera().m_whiteNum.m_roiWidth,
              H = Bench().camera().m_whiteNum.m_roiHeight;
    const auto bytes = static_cast<std::size_t>(W) * H;
    std::vector<unsigned char> mask(bytes), difference(bytes);
    std::vector<std::uint32_t> storage(PixelCountTable::Entries(W, H));
    PixelCountTable table(storage.data(), W, H);
    std::size_t i = 0;
    for (auto _ : state) {
        table.BuildChange(-1, mask.data(), difference.data(), burst->before.data(),
                          burst->frames[i].data(), burst->rects[i], kernel);
        benchmark::DoNotOptimize(storage.data());
        benchmark::ClobberMemory();
        i = (i + 1) % burst->frames.size();
    }
}
#endif

// The whole search of the shot, per frame examined.
void SearchPerFrame(benchmark::State& state, ClubType club) {
    const ClubBurst* burst = Prepared(state, club);
    if (!burst) return;
    CMainCamera& camera = Bench().camera();
    rig_bursts::Replay replay;
    NoShotOutput out;
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench().Shot(club, replay);
        synthetic::RecordedBurst source(replay.reads);
        ShotAnalysis analysis(camera, source, out);
        analysis.Start();
        analysis.ReadBurst();
        analysis.PrepareSearch();
        state.ResumeTiming();
        analysis.Search();
        frames += analysis.LastFrame() + 1;
    }
    // Seconds a frame, shown with its unit prefix ("u").
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#ifdef SEARCH_PASS_BENCH_FUSED
void FusedScalar(benchmark::State& state, ClubType club) {
    FusedPass(state, club, change_pass::Kernel::kScalar);
}
void FusedSse2(benchmark::State& state, ClubType club) {
    FusedPass(state, club, change_pass::Kernel::kSse2);
}
void FusedAvx2(benchmark::State& state, ClubType club) {
    FusedPass(state, club, change_pass::Kernel::kAvx2);
}
#endif

#define SEARCH_PASS_CLUBS(bench)                                                       \
    BENCHMARK_CAPTURE(bench, Driver, ClubType::Driver)->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(bench, Iron, ClubType::Iron)->Unit(benchmark::kMicrosecond);     \
    BENCHMARK_CAPTURE(bench, Rough, ClubType::Rough)->Unit(benchmark::kMicrosecond);   \
    BENCHMARK_CAPTURE(bench, Bunker, ClubType::Bunker)->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(bench, Putter, ClubType::Putter)->Unit(benchmark::kMicrosecond)

SEARCH_PASS_CLUBS(WholeFramePasses);
#ifdef SEARCH_PASS_BENCH_FUSED
SEARCH_PASS_CLUBS(FusedScalar);
SEARCH_PASS_CLUBS(FusedSse2);
SEARCH_PASS_CLUBS(FusedAvx2);
#endif
SEARCH_PASS_CLUBS(SearchPerFrame);

}  // namespace
