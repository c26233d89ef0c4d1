#pragma once
// The library's clock for a long exposure of an early USB2 camera: it moves only by the sleeps
// asked of it and counts those slept while the device's sensor clock is stopped.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/clock.h"
#include "simulator/usb/early_usb2_camera.h"

class StoppedClockCount final : public platform::clock::TimeSource {
  public:
    using Device = simulator::usb::EarlyUsb2Camera;
    explicit StoppedClockCount(const std::atomic<const Device*>& device) : m_device(device) {}
    std::chrono::nanoseconds Monotonic() override { return std::chrono::nanoseconds(m_ns.load()); }
    platform::clock::WallTime Wall() override { return std::chrono::system_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override {
        m_ns += std::chrono::nanoseconds(duration).count();
        const Device* device = m_device;
        if (device != nullptr && !device->SensorClockRunning()) m_stoppedMs += duration.count();
        std::this_thread::yield();
    }
    std::int64_t StoppedMs() const { return m_stoppedMs; }

  private:
    const std::atomic<const Device*>& m_device;
    std::atomic<std::int64_t> m_ns{std::int64_t{1} << 40};
    std::atomic<std::int64_t> m_stoppedMs{0};
};
