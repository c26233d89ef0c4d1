// The sensor's two camera objects on two simulated S136 cameras ("-A" and "-B") in real time:
// started as the main window starts them (the camera pair, with their default settings),
// their capture loops read and track frames for 10 s on their pinned threads.
//
// Reported per camera (_main, _side), over the same 10 s:
// - made: frames the device made while streaming; lost_bus: of those, the ones never sent
//   whole (replaced, skipped or thrown away on the bus), late_bus: of the lost, the ones the
//   bus's pump fell too far behind to make at all; received: sent whole to the camera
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
#include <string>
#include <thread>

#include "two_camera_run.h"

namespace {

using bench_run::Bus;

constexpr auto kRunTime = std::chrono::seconds(10);

void TwoCameraLoopsForTenSeconds(benchmark::State& state) {
    GetMilliseconds();
    for (auto _ : state) {
        bench_run::TwoCameras cameras;
        if (!cameras.Start()) {
            state.SkipWithError("a camera did not open");
            break;
        }
        const bench_run::Look before[2] = {cameras.LookAt(0), cameras.LookAt(1)};
        const simulator::usb::Time busStart = Bus::Instance().Now();
        std::this_thread::sleep_for(kRunTime);
        const double busSeconds =
            std::chrono::duration<double>(Bus::Instance().Now() - busStart).count();
        for (int k = 0; k < 2; ++k) {
            const bench_run::FrameCounts c = bench_run::Between(before[k], cameras.LookAt(k));
            const std::string suffix = bench_run::TwoCameras::kSuffix[k];
            bench_run::ReportFrameCounts(state, c, suffix, busSeconds);
            state.counters["fps_read" + suffix] = (c.received - c.droppedInRing) / busSeconds;
            state.counters["fps_loop" + suffix] = cameras.Camera(k).m_fpsForFrame2Frame.load();
        }
    }
}

BENCHMARK(TwoCameraLoopsForTenSeconds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
