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

#include "common/pixel_helpers.h"
#include "rig_session.h"
// The fused pass is timed where the tree has it (the same file times the search before it).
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
    // The frames the club's search examines, with its rectangles, from one search.
    const ClubBurst* Burst(ClubType club) {
        ClubBurst& burst = m_bursts[static_cast<int>(club)];
        if (!burst.frames.empty()) return &burst;
        rig_bursts::Replay replay;
        if (!m_session.Shot(club, replay)) return nullptr;
        CMainCamera& camera = m_session.camera();
        synthetic::RecordedBurst source(replay.reads);
        NoShotOutput out;
        ShotAnalysis analysis(camera, source, out);
        analysis.Start();
        analysis.ReadBurst();
        analysis.PrepareSearch();
        CRectT wide = analysis.SearchRect();
        wide.Clamp(camera.m_whiteNum.m_roiWidth, camera.m_whiteNum.m_roiHeight);
        analysis.Search();
        const auto bytes = static_cast<std::size_t>(camera.m_whiteNum.m_roiSize);
        burst.before.assign(camera.m_prevFrames[0].get(), camera.m_prevFrames[0].get() + bytes);
        for (int i = 0; i <= analysis.LastFrame(); ++i) {
            const unsigned char* frame = camera.m_burstFrames.get() + i * bytes;
            burst.frames.emplace_back(frame, frame + bytes);
            burst.rects.push_back(i == 0 ? wide : analysis.SearchRect());
        }
        return &burst;
    }
    RigSession& session() { return m_session; }
    CMainCamera& camera() { return m_session.camera(); }
    const std::string& error() const { return m_session.error(); }

  private:
    RigSession m_session{"search-pass-bench"};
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

// The work frames and the count table of one frame's passes.
struct PassBuffers {
    explicit PassBuffers(const CMainCamera& camera)
        : width(camera.m_whiteNum.m_roiWidth),
          height(camera.m_whiteNum.m_roiHeight),
          mask(static_cast<std::size_t>(width) * height),
          difference(mask.size()),
          storage(PixelCountTable::Entries(width, height)),
          table(storage.data(), width, height) {}
    int width, height;
    std::vector<unsigned char> mask, difference;
    std::vector<std::uint32_t> storage;
    PixelCountTable table;
};

// The passes as the search ran them over the whole frame.
void WholeFramePasses(benchmark::State& state, ClubType club) {
    const ClubBurst* burst = Prepared(state, club);
    if (!burst) return;
    PassBuffers b(Bench().camera());
    std::size_t i = 0;
    for (auto _ : state) {
        std::memset(b.mask.data(), 0, b.mask.size());
        std::memset(b.difference.data(), 0, b.difference.size());
        DiffMask(-1, b.mask.data(), b.difference.data(), burst->before.data(),
                 burst->frames[i].data(), burst->rects[i], b.width, b.height);
        b.table.Build(b.mask.data(), 0);
        benchmark::DoNotOptimize(b.storage.data());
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
    PassBuffers b(Bench().camera());
    std::size_t i = 0;
    for (auto _ : state) {
        b.table.BuildChange(-1, b.mask.data(), b.difference.data(), burst->before.data(),
                            burst->frames[i].data(), burst->rects[i], kernel);
        benchmark::DoNotOptimize(b.storage.data());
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
        Bench().session().Shot(club, replay);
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
