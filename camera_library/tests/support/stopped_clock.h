#pragma once
// The library's clock for a long exposure of an early USB2 camera: a manual clock that moves
// only by the sleeps asked of it and counts the milliseconds slept while the watched device's
// sensor clock is stopped.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/testing/manual_clock.h"
#include "simulator/usb/early_usb2_camera.h"

class StoppedClockCount {
  public:
    using Device = simulator::usb::EarlyUsb2Camera;
    explicit StoppedClockCount(const std::atomic<const Device*>& device) {
        m_clock.OnSleep([this, &device](std::chrono::milliseconds duration, std::size_t) {
            const Device* watched = device;
            if (watched != nullptr && !watched->SensorClockRunning())
                m_stoppedMs += duration.count();
        });
    }
    // What the test installs as the process's clock.
    platform::testing::ManualClock& Clock() { return m_clock; }
    std::int64_t StoppedMs() const { return m_stoppedMs; }

  private:
    std::atomic<std::int64_t> m_stoppedMs{0};
    platform::testing::ManualClock m_clock{{.pause = platform::testing::ManualClock::Pause::Yield}};
};
