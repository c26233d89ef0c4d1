// The sensor's two camera objects on two simulated S136 cameras ("-A" and "-B") in real time:
// started as the main window starts them (the camera pair, with their default settings),
// their capture loops read and track frames for 10 s on their pinned threads.
//
// Reported per camera (_main, _side), over the same 10 s:
// - made: frames the device made while streaming; lost_bus: of those, the ones never sent
//   whole (replaced, skipped or thrown away on the bus); received: sent whole to the camera
//   library; dropped_ring: received but overwritten in the library's frame ring before the
//   sensor read them (the library's own count);
// - fps_made and fps_read: frames made and frames the loop could read (received less those
//   dropped in the ring), per second of the bus's own clock;
// - fps_loop: the loop's own m_fpsForFrame2Frame at the end, the mean of 1000 / (milliseconds
//   one read took) over its last 200 timed reads, for comparison. It times a read on the
//   millisecond clock: a read of about 2.5 ms counts as 2 or 3 ms (500 or 333 fps) and one
//   that finds its frame waiting (0 ms) is left out, so that figure is coarse.
//
// The loop times its reads only once the clock's mode is decided, by the process's first clock
// call. The tracking's frame counter makes it on the first frame; the bench makes it before the
// opens, so that the first reads count too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <ocellan/Ocellan.h>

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
        auto ringDropped = [](const CMainCamera& camera) {
            int count = 0;
            DuvixGetDroppedFrames(camera.m_cameraIndex, &count);
            return count;
        };
        struct Before {
            simulator::usb::PipeStats stats;
            int dropped;
        };
        const Before before[2] = {{mainDevice->Stats(), ringDropped(main)},
                                  {sideDevice->Stats(), ringDropped(side)}};
        const simulator::usb::Time busStart = Bus::Instance().Now();
        std::this_thread::sleep_for(kRunTime);
        const double busSeconds =
            std::chrono::duration<double>(Bus::Instance().Now() - busStart).count();
        struct Camera {
            const char* suffix;
            CMainCamera& object;
            S136Camera& device;
        };
        const Camera report[2] = {{"_main", main, *mainDevice}, {"_side", side, *sideDevice}};
        for (int k = 0; k < 2; ++k) {
            const simulator::usb::PipeStats now = report[k].device.Stats();
            const simulator::usb::PipeStats& then = before[k].stats;
            const auto made = static_cast<double>(now.produced - then.produced);
            const auto received = static_cast<double>(now.sent - then.sent);
            const double dropped = ringDropped(report[k].object) - before[k].dropped;
            const std::string suffix = report[k].suffix;
            state.counters["made" + suffix] = made;
            state.counters["lost_bus" + suffix] = made - received;
            state.counters["received" + suffix] = received;
            state.counters["dropped_ring" + suffix] = dropped;
            state.counters["fps_made" + suffix] = made / busSeconds;
            state.counters["fps_read" + suffix] = (received - dropped) / busSeconds;
            state.counters["fps_loop" + suffix] = report[k].object.m_fpsForFrame2Frame.load();
        }
        cameras.Stop();
        Bus::Instance().Clear();
    }
}

BENCHMARK(TwoCameraLoopsForTenSeconds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
