#pragma once
// A clock for the library that moves only when the test moves it: tick counts stand still
// until Advance, and sleeps pause a moment in real time and move nothing, so waits of seconds
// inside the library pass at once and waits that run out on the clock never do.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/clock.h"

class ManualClock final : public platform::clock::TimeSource {
  public:
    std::chrono::nanoseconds Monotonic() override { return std::chrono::nanoseconds(m_ns.load()); }
    platform::clock::WallTime Wall() override { return std::chrono::system_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(std::min(duration, std::chrono::milliseconds(1)));
    }
    void Advance(std::chrono::nanoseconds step) { m_ns += step.count(); }

  private:
    std::atomic<std::int64_t> m_ns{std::int64_t{1} << 40};
};
