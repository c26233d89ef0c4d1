// The simulated bulk pipe delivering 102,400-byte frames (a 320 x 320 region) through the
// device kit, as a capture worker collects them: frames per second and CPU per frame.
// A real camera at 396 fps leaves 2525 us per frame; the simulator must cost far less.
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "platform/usb/camera_products.h"
#include "platform/usb/device.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/pattern_device.h"

namespace {

using namespace std::chrono_literals;
using platform::usb::Device;
using platform::usb::Transfer;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::DeviceInfo;
using simulator::usb::PatternDevice;

constexpr std::size_t kFrameBytes = 102400;
constexpr auto k396Fps = std::chrono::nanoseconds(1'000'000'000 / 396);

// A worker's ring of queued slots, one frame each.
class Worker {
  public:
    Worker(Device& device, int slots)
        : m_device(device),
          m_slots(slots),
          m_buffers(slots, std::vector<std::uint8_t>(kFrameBytes)) {
        for (int i = 0; i < slots; ++i)
            m_device.BulkIn().Begin(m_slots[i], m_buffers[i].data(), kFrameBytes);
    }
    ~Worker() {
        m_device.BulkIn().Abort();
        for (auto& slot : m_slots) {
            std::size_t received = 0;
            m_device.BulkIn().Finish(slot, received);
        }
    }
    // Collects the next frame and queues its slot again; the bytes received.
    std::size_t Next(int waitMs) {
        Transfer& slot = m_slots[m_next];
        m_device.BulkIn().Wait(slot, waitMs);
        std::size_t received = 0;
        m_device.BulkIn().Finish(slot, received);
        m_device.BulkIn().Begin(slot, m_buffers[m_next].data(), kFrameBytes);
        m_next = (m_next + 1) % static_cast<int>(m_slots.size());
        return received;
    }

  private:
    Device& m_device;
    std::vector<Transfer> m_slots;
    std::vector<std::vector<std::uint8_t>> m_buffers;
    int m_next = 0;
};

struct Rig {
    explicit Rig(ClockMode mode, std::chrono::nanoseconds period) {
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(mode);
        camera = Bus::Instance().Add<PatternDevice>(DeviceInfo(platform::usb::product::kS136MC_A),
                                                    kFrameBytes, period);
        device = std::make_unique<Device>(platform::usb::kDefaultDriverGroup);
        camera->Stream(true);
    }
    ~Rig() {
        device.reset();
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::Virtual);
    }
    std::shared_ptr<PatternDevice> camera;
    std::unique_ptr<Device> device;
};

void Report(benchmark::State& state, std::int64_t frames, std::clock_t cpuStart) {
    double cpuUs = 1e6 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * static_cast<std::int64_t>(kFrameBytes));
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    // Process CPU: the pump thread's share included.
    state.counters["cpu_us_per_frame"] = frames ? cpuUs / static_cast<double>(frames) : 0;
}

// The cost of the pipe alone: the test's thread moves the virtual clock one frame on and
// collects the frame.
void BM_VirtualClockFrame(benchmark::State& state) {
    Rig rig(ClockMode::Virtual, k396Fps);
    Worker worker(*rig.device, 2);
    std::int64_t frames = 0;
    std::clock_t cpu = std::clock();
    for (auto _ : state) {
        Bus::Instance().Advance(k396Fps);
        frames += worker.Next(0) == kFrameBytes;
    }
    Report(state, frames, cpu);
}
BENCHMARK(BM_VirtualClockFrame);

// Real time at a camera's 396 fps: the pump thread paces, the worker waits as a capture
// worker does. CPU per frame is what the simulator adds to a run of the sensor.
void BM_RealTime396Fps(benchmark::State& state) {
    Rig rig(ClockMode::RealTime, k396Fps);
    Worker worker(*rig.device, 4);
    std::int64_t frames = 0;
    std::clock_t cpu = std::clock();
    for (auto _ : state) frames += worker.Next(1000) == kFrameBytes;
    Report(state, frames, cpu);
}
BENCHMARK(BM_RealTime396Fps)->Iterations(800)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Real time without pacing (a frame every microsecond): the most the pipe delivers across
// threads.
void BM_RealTimeUnpaced(benchmark::State& state) {
    Rig rig(ClockMode::RealTime, 1us);
    Worker worker(*rig.device, 4);
    std::int64_t frames = 0;
    std::clock_t cpu = std::clock();
    for (auto _ : state) frames += worker.Next(1000) == kFrameBytes;
    Report(state, frames, cpu);
}
BENCHMARK(BM_RealTimeUnpaced)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
