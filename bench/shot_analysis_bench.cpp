// The shot analysis' computation for one shot (shot_replay.h) on synthetic bursts. Target:
// under 20 ms a shot; shot_analysis_rig_bench replays bursts recorded on the golf rig.
//
// The bursts are made like the rig's frames: a textured mat with a little frame-to-frame
// noise, the ball in flight, and the club head and shaft coming through from the golfer's
// side. The camera object is opened on the stand-in camera library and stopped again, so its
// own buffers are used, as on the capture thread.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "analysis/shot_analysis.h"
#include "camera/main_camera.h"
#include "fake_camera_library.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "shot_replay.h"
#include "sorvane/client_link.h"
#include "synthetic_shot.h"

namespace {

using namespace synthetic;

struct ShotKind {
    int club;
    int vx, vy;  // the ball's pixels a frame
    int hand;    // where the club comes from: 1 the left of the image
    bool shaft;  // the club's shaft beside the ball in the first frames
};

// A mat that is not flat, so the change masks hold what real ones hold: nothing but noise.
void Texture(Frame& frame, std::mt19937& random, int amplitude) {
    std::uniform_int_distribution<int> grain(-amplitude, amplitude);
    for (auto& p : frame.pixels)
        p = static_cast<unsigned char>(std::clamp(p + grain(random), 0, 255));
}

class BenchCamera {
  public:
    // The camera's default steps leave it alone: the benchmark drives the analysis itself.
    BenchCamera() : m_cameras({fake_camera::MainCamera()}) {
        m_camera.Open(m_dir.Path().c_str(), SENSOR_TOP_MAIN);
        m_camera.Stop();
        m_camera.SetMeter(42);
    }
    ~BenchCamera() {
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }
    CMainCamera& camera() { return m_camera; }

  private:
    platform::testing::TempDir m_dir{"shot-bench"};
    platform::testing::ScopedEnv m_shm{"SORVANE_SHM_SUFFIX",
                                       platform::testing::UniqueShmSuffix().c_str()};
    fake_camera::ScopedCameras m_cameras;
    CMainCamera m_camera;
};

RecordedShot MakeShot(const ShotKind& kind) {
    std::mt19937 random(42);
    Frame mat;
    Texture(mat, random, 10);
    const int rx = 150, ry = 240;
    RecordedShot shot;
    shot.club = kind.club;
    shot.rest.Set(rx, ry, kBallSize, kBallSize);
    shot.checkArea =
        kind.club == CLUB_DRIVER ? CRectT(40, 0, 240, ry - 4) : CRectT(40, 64, 240, ry - 68);
    const int side = kind.hand == 1 ? -1 : 1;
    for (int k = -4; k < 30; ++k) {
        Frame f = mat;
        Texture(f, random, 2);
        if (k < 0) {
            f.Ball(rx, ry);
            // The club head coming in low from the golfer's side.
            f.Rect(
                CRectT(rx + side * (30 - 6 * k) + (side < 0 ? -14 : kBallSize), ry + 10, 14, 18));
            shot.before.push_back(std::move(f));
            continue;
        }
        f.Ball(rx + kind.vx * k, ry - 4 - kind.vy * k);
        if (k <= 3) {
            // After impact the head follows through behind the ball, slower than it, its
            // shaft rising to the golfer's side.
            const int gap = 24 + 4 * k;  // between the ball's and the head's near edges
            const int hx = side < 0 ? rx - gap - 14 : rx + kBallSize + gap;
            const int hy = ry + 6 - 8 * k;
            f.Rect(CRectT(hx, hy, 14, 18));
            if (kind.shaft) f.Shaft(hx + (side < 0 ? 0 : 6), hy - 1, 100, side);
        }
        shot.burst.push_back(std::move(f));
    }
    return shot;
}

void RunShot(benchmark::State& state, const ShotKind& kind) {
    static BenchCamera bench;
    ReplayShot(state, bench.camera(), MakeShot(kind));
}

void BM_DriverShot(benchmark::State& state) {
    RunShot(state, {CLUB_DRIVER, 3, 30, 1, false});
}
void BM_IronShotWithShaft(benchmark::State& state) {
    RunShot(state, {CLUB_IRON, -2, 22, 1, true});
}
void BM_LeftHandedIron(benchmark::State& state) {
    RunShot(state, {CLUB_IRON, 2, 18, 0, true});
}

BENCHMARK(BM_DriverShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IronShotWithShaft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeftHandedIron)->Unit(benchmark::kMillisecond);

}  // namespace
