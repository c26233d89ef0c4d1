// The search's fused pass on bursts recorded on the golf rig, one shot of every club, both
// cameras: with every kernel the processor has, each burst frame's change mask and difference
// are byte for byte those of DiffMask on zeroed work frames, and every window the search can ask
// counts what the whole mask's table counts, for the search rectangle as it starts and as the
// hand decision narrows it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "analysis/change_pass.h"
#include "common/pixel_helpers.h"
#include "rig_shots_fixture.h"
#include "simulator/rig/shot_script.h"

namespace {

using namespace camera_test;
using change_pass::Kernel;

// The windows of the search and its shaft trace and edge probes, and a few larger.
struct Size {
    int width, height;
};
constexpr Size kQueries[] = {{17, 17}, {6, 6}, {2, 10}, {22, 22}, {44, 22}, {66, 88}, {22, 11}};

// Tallies of the frames and window counts checked, printed at the end so that a run shows how much
// it compared.
struct Compared {
    int frames = 0;
    long long counts = 0;
};

// The reference is built once per frame and shared by every kernel: DiffMask against the camera's
// first previous frame into zeroed buffers, then a count table over the whole mask.
void CompareFrame(const CMainCamera& camera, const unsigned char* frame, const CRectT& search,
                  Compared& compared) {
    const int W = camera.m_whiteNum.m_roiWidth, H = camera.m_whiteNum.m_roiHeight;
    const auto bytes = static_cast<std::size_t>(W) * H;
    const unsigned char* before = camera.m_prevFrames[0].get();
    std::vector<unsigned char> mask(bytes, 0), difference(bytes, 0);
    // The comparison holds only if this call and BuildChange below get the same level, here -1.
    DiffMask(-1, mask.data(), difference.data(), before, frame, search, W, H);
    std::vector<std::uint32_t> wholeStorage(PixelCountTable::Entries(W, H));
    PixelCountTable whole(wholeStorage.data(), W, H);
    whole.Build(mask.data(), 0);

    // A kernel the processor lacks is skipped, so a machine without AVX2 checks only the scalar
    // and SSE2 ones.
    for (Kernel kernel : {Kernel::kScalar, Kernel::kSse2, Kernel::kAvx2}) {
        if (!change_pass::Available(kernel)) continue;
        SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel));
        std::vector<unsigned char> fastMask(bytes, 0), fastDifference(bytes, 0);
        std::vector<std::uint32_t> storage(PixelCountTable::Entries(W, H));
        PixelCountTable table(storage.data(), W, H);
        table.BuildChange(-1, fastMask.data(), fastDifference.data(), before, frame, search,
                          kernel);
        ASSERT_EQ(std::memcmp(fastMask.data(), mask.data(), bytes), 0);
        ASSERT_EQ(std::memcmp(fastDifference.data(), difference.data(), bytes), 0);
        // Every query size is tried at every even offset from 8 pixels before each edge to 8 past
        // it, so windows reach partly or wholly outside the image: a 17 x 17 window at x = -8
        // keeps columns 0 to 8.
        for (const Size size : kQueries)
            for (int y = -8; y < H + 8; y += 2)
                for (int x = -8; x < W + 8; x += 2) {
                    const CRectT query(x, y, size.width, size.height);
                    ASSERT_EQ(table.Count(query), whole.Count(query))
                        << x << "," << y << " " << size.width << "x" << size.height;
                    ++compared.counts;
                }
    }
    ++compared.frames;
}

TEST_F(RigShots, TheFusedPassGivesTheSearchsMasksAndCountsOnEveryClubsBurst) {
    const auto script = rig_bursts::ScriptDirectory() / "session.json";
    const auto load = simulator::rig::LoadShotScript(script);
    ASSERT_TRUE(load.script);
    OpenCameras(load.script->Geometry());
    const rig_bursts::Recording recording = rig_bursts::RecordScript(script, Trackers(), 64);
    ASSERT_TRUE(recording.error.empty()) << recording.error;

    Compared compared;
    int clubs = 0;
    for (const rig_bursts::RigShot& rig : recording.shots) {
        // Empty swings are skipped and not counted among the clubs.
        if (rig.shot.emptySwing) continue;
        ++clubs;
        for (int k : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << simulator::rig::Name(rig.shot.club).data() << (k ? " side" : " main"));
            // k 0 is the main camera and 1 the side one, used through its CMainCamera base.
            CMainCamera& camera = k == 0 ? m_main : static_cast<CMainCamera&>(m_side);
            rig_bursts::Replay replay;
            rig_bursts::PrepareCamera(camera, rig, rig.cameras[k], replay);
            synthetic::RecordedBurst source(replay.reads);
            NoShotOutput out;
            ShotAnalysis analysis(camera, source, out);
            analysis.Start();
            ASSERT_FALSE(analysis.ReadBurst().has_value());
            analysis.PrepareSearch();
            // Taken before Search and clamped to the region, this is the rectangle frame 0 is
            // compared over.
            CRectT wide = analysis.SearchRect();
            wide.Clamp(camera.m_whiteNum.m_roiWidth, camera.m_whiteNum.m_roiHeight);
            analysis.Search();
            const CRectT narrowed = analysis.SearchRect();
            const int frames = analysis.LastFrame() + 1;
            const auto frameBytes = static_cast<std::size_t>(camera.m_whiteNum.m_roiSize);
            for (int i = 0; i < frames; ++i) {
                SCOPED_TRACE(testing::Message() << "frame " << i);
                // Burst frames lie back to back, frame i starting i times the region's size in
                // bytes in.
                const unsigned char* frame = camera.m_burstFrames.get() + i * frameBytes;
                CompareFrame(camera, frame, i == 0 ? wide : narrowed, compared);
                // An ASSERT inside CompareFrame returns only from it, so this stops the loops at
                // the first mismatch.
                if (HasFatalFailure()) return;
            }
        }
    }
    std::printf("%d clubs, %d frames, %lld counts compared\n", clubs, compared.frames,
                compared.counts);
    // Five shots that are not empty swings must have been replayed, and more than 50 frames
    // compared over them.
    EXPECT_EQ(clubs, 5);
    EXPECT_GT(compared.frames, 50);
}

}  // namespace
