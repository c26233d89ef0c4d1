// The sensor program's two cameras, "-A" and "-B", on the simulated bus in real time: opened
// through the C interface with the sensor's open sequence (320 x 320, bin 1, 8-bit luminance,
// bandwidth 100, high-speed mode), each read on a thread of its own as the sensor's capture
// loop reads it, for about 10 s (3959 frames at the programmed 395.9 fps).
//
// Reported: the CPU column is the reader's CPU time per frame (both readers averaged: the
// frame copy out of the ring, the mark repair and the luminance demosaic); fps_A and fps_B the
// frames each camera delivered per second of wall time; dropped_* the frames its worker dropped
// (ring full or bad); lost_* the frames the device made that never reached the worker; all
// counted from the readers' first frame on.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "ocellan/Ocellan.h"
#include "platform/testing/temp_env.h"
#include "platform/usb/camera_products.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/s136_camera.h"
#include "support/host_open.h"

namespace {

using simulator::usb::Bus;
using simulator::usb::DeviceInfo;
using simulator::usb::S136Camera;

constexpr int kSide = 320;
constexpr int kFrameBytes = kSide * kSide;
constexpr int kFrames = 3959;

struct Rig {
    platform::testing::TempDir store{"s136-bench"};
    platform::testing::ScopedEnv storeDir{"OCELLAN_REGISTRY_DIR", store.Path().c_str()};
    std::array<std::shared_ptr<S136Camera>, 2> devices;
    std::array<int, 2> index{-1, -1};
    // Written by each reader for its own camera, read by the first after both loops ended.
    std::array<double, 2> seconds{};
    std::array<int, 2> failures{};
    std::array<simulator::usb::PipeStats, 2> before{};
    std::array<int, 2> droppedBefore{};
    std::array<int, 2> droppedAfter{};
    std::array<simulator::usb::PipeStats, 2> after{};
};

Rig* g_rig = nullptr;

void TwoCamerasInRealTime(benchmark::State& state) {
    const int k = state.thread_index();
    if (k == 0) {
        g_rig = new Rig;
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::RealTime);
        g_rig->devices[0] =
            Bus::Instance().Add<S136Camera>(DeviceInfo(platform::usb::product::kS136MC_A));
        g_rig->devices[1] =
            Bus::Instance().Add<S136Camera>(DeviceInfo(platform::usb::product::kS136MC_B));
        DuvixGetNumOfConnectedCameras();
        g_rig->index = {host_open::FindCameraByName("Grelva Omk136MC-A"),
                        host_open::FindCameraByName("Grelva Omk136MC-B")};
        for (int index : g_rig->index)
            if (index < 0 || host_open::OpenLikeTheSensor(index) != Duvix_OK)
                state.SkipWithError("a camera did not open");
    }
    // The second reader may get here before the first has made the cameras: it looks at them
    // only inside the loop, which both enter together.
    std::vector<unsigned char> frame(kFrameBytes);
    int index = -1;
    int read = 0;
    std::chrono::steady_clock::time_point start;
    for (auto _ : state) {
        if (index < 0) {
            index = g_rig->index[k];
            g_rig->before[k] = g_rig->devices[k]->Stats();
            DuvixGetDroppedFrames(index, &g_rig->droppedBefore[k]);
            start = std::chrono::steady_clock::now();
        }
        if (DuvixGetVideoData(index, frame.data(), kFrameBytes, 25000) != Duvix_OK)
            ++g_rig->failures[k];
        benchmark::DoNotOptimize(frame.data());
        // Taken at this reader's last frame: the other may still be reading, and a camera
        // nobody reads drops what comes.
        if (++read == kFrames) {
            g_rig->seconds[k] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            DuvixGetDroppedFrames(index, &g_rig->droppedAfter[k]);
            g_rig->after[k] = g_rig->devices[k]->Stats();
        }
    }
    if (k != 0) return;
    // Both loops have ended here: the first reader reports for both cameras and closes them.
    for (int c = 0; c < 2; ++c) {
        const auto& before = g_rig->before[c];
        const auto& after = g_rig->after[c];
        const std::string name = c == 0 ? "A" : "B";
        state.counters["fps_" + name] =
            static_cast<double>(kFrames - g_rig->failures[c]) / g_rig->seconds[c];
        state.counters["dropped_" + name] = g_rig->droppedAfter[c] - g_rig->droppedBefore[c];
        state.counters["lost_" + name] =
            static_cast<double>((after.produced - before.produced) - (after.sent - before.sent));
        state.counters["failed_" + name] = g_rig->failures[c];
    }
    for (int i : g_rig->index) DuvixCloseCamera(i);
    Bus::Instance().Clear();
    delete g_rig;
    g_rig = nullptr;
}

BENCHMARK(TwoCamerasInRealTime)->Threads(2)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
