// The sensor's two camera objects on two simulated S136 cameras ("-A" and "-B") in real time:
// started as the main window starts them (the camera pair, with their default settings),
// their capture loops read and track frames for 10 s on their pinned threads.
//
// Reported: fps_main and fps_side are each loop's m_fpsForFrame2Frame at the end, the mean of
// 1000 / (milliseconds one read took) over its last 200 timed reads; sent_main and sent_side
// the frames per second each camera delivered over the same 10 s, for comparison. The loop
// times a read on the millisecond clock: a read of about 2.5 ms counts as 2 or 3 ms (500 or
// 333 fps) and one that finds its frame waiting (0 ms) is left out, so the rate is coarse.
//
// The loop times its reads only once the clock's mode is decided, by the process's first clock
// call. The tracking's frame counter makes it on the first frame; the bench makes it before the
// opens, so that the first reads count too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "camera/main_camera.h"
#include "camera/sensor_helpers.h"
#include "camera/sensor_types.h"
#include "platform/shared_memory.h"
#include "platform/testing/temp_env.h"
#include "shot_sensing/camera_pair.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/rig_cameras.h"
#include "simulator/usb/s136_camera.h"
#include "sorvane/client_link.h"

namespace {

namespace pt = platform::testing;
using simulator::usb::Bus;
using simulator::usb::DeviceInfo;
using simulator::usb::S136Camera;

constexpr auto kRunTime = std::chrono::seconds(10);

// The sensor's files, shared memory and endpoints away from any real ones.
struct Installation {
    pt::TempDir dir{"camera-loop-bench"};
    pt::ScopedEnv registry{"OCELLAN_REGISTRY_DIR", dir.Path().c_str()};
    pt::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path().c_str()};
    pt::ScopedEnv windows{"SORVANE_WINDOW_DIR", (dir / "windows").c_str()};
    pt::ScopedEnv shm{"SORVANE_SHM_SUFFIX", pt::UniqueShmSuffix().c_str()};
    pt::ScopedWorkingDirectory cwd{dir.Path()};

    ~Installation() {
        std::error_code ignored;
        platform::SharedMemory::Remove(SENSOR_CLIENT_SHARED_MEMORY_NAME, ignored);
    }
};

void TwoCameraLoopsForTenSeconds(benchmark::State& state) {
    GetMilliseconds();
    for (auto _ : state) {
        Installation installation;
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::RealTime);
        auto mainDevice =
            Bus::Instance().Add<S136Camera>(DeviceInfo(simulator::usb::kRigMainProductId));
        auto sideDevice =
            Bus::Instance().Add<S136Camera>(DeviceInfo(simulator::usb::kRigSideProductId));

        const std::string workDir = installation.dir.Path().string();
        CMainCamera main;
        CSideCamera side;
        CameraPair cameras(main, side);
        const PairStart started = cameras.Start(workDir.c_str(), {}, {});
        if (!started.mainOpened || !started.sideOpened) {
            state.SkipWithError("a camera did not open");
            break;
        }
        const auto sentBefore = std::make_pair(mainDevice->Stats().sent, sideDevice->Stats().sent);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kRunTime);
        const float fpsMain = main.m_fpsForFrame2Frame;
        const float fpsSide = side.m_fpsForFrame2Frame;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["fps_main"] = fpsMain;
        state.counters["fps_side"] = fpsSide;
        state.counters["sent_main"] =
            static_cast<double>(mainDevice->Stats().sent - sentBefore.first) / seconds;
        state.counters["sent_side"] =
            static_cast<double>(sideDevice->Stats().sent - sentBefore.second) / seconds;
        cameras.Stop();
        Bus::Instance().Clear();
    }
}

BENCHMARK(TwoCameraLoopsForTenSeconds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
