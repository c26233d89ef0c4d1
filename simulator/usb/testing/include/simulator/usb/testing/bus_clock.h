#pragma once
// The process's clock as the simulated bus's virtual time, for tests that run the bus in
// virtual mode (Bus::SetClockMode(ClockMode::Virtual)) and install this clock over the
// process's (platform::clock::ScopedTimeSource). The paced mode needs no clock of a test's: the
// bus itself is then the process's clock (see bus.h).
//
// Each sleep is a step of the bus: it moves the bus on by the duration asked for, so that a
// cooled board cools and a device's frames come as the host's threads sleep, as fast as they
// can run. A clock made with sleeps that move nothing leaves every step to the test, so that a
// wait for a frame runs out only when the bus moved on without one. Hooks hear of each sleep on
// the sleeping thread (which holds no camera lock while it sleeps), before the step and after.
// The wall clock stays the system's.
#include <chrono>
#include <functional>
#include <mutex>

#include "platform/clock.h"

namespace simulator::usb::testing {

class BusClock final : public platform::clock::TimeSource {
  public:
    struct Options {
        // False: a sleep pauses a moment (at most 1 ms) and moves nothing.
        bool sleepsMoveTheBus = true;
        // A yield after each step lets the threads that wait for the bus run between two
        // sleeps; beside busy processes it costs a whole time slice per sleep, too much for a
        // thread that sleeps through minutes of board time in 10 ms slices.
        bool yieldEachStep = true;
    };
    using Hook = std::function<void(std::chrono::milliseconds)>;

    BusClock();
    explicit BusClock(Options options);

    // One hour on from the bus's time: never 0, as callers take a tick of 0 for "not yet".
    std::chrono::nanoseconds Monotonic() override;
    platform::clock::WallTime Wall() override;
    void Sleep(std::chrono::milliseconds duration) override;

    // Called with each sleep before the bus moves on by it, and after; null removes a hook.
    void BeforeStep(Hook hook);
    void AfterStep(Hook hook);

  private:
    Hook HookOf(const Hook& hook);

    const Options m_options;
    std::mutex m_hookMutex;
    Hook m_before;
    Hook m_after;
};

}  // namespace simulator::usb::testing
