#pragma once
// The library's time as the simulated bus's virtual time: every sleep of a library thread
// moves the bus clock on by as much, so a cooled board cools and a device's frames come as
// the threads sleep, as fast as they can run. It counts the sleeps that begin once a watched
// stop flag is clear, and calls a hook (when set) with each sleep before it passes.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "simulator/usb/bus.h"

class BusClock final : public platform::clock::TimeSource {
  public:
    std::chrono::nanoseconds Monotonic() override {
        return std::chrono::hours(1) + simulator::usb::Bus::Instance().Now();
    }
    platform::clock::WallTime Wall() override {
        return platform::clock::WallTime{} +
               std::chrono::duration_cast<platform::clock::WallTime::duration>(Monotonic());
    }
    void Sleep(std::chrono::milliseconds duration) override {
        const std::atomic<bool>* running = watched.load();
        if (running != nullptr && !running->load()) ++sleepsAfterStop;
        std::function<void(std::chrono::milliseconds)> hook;
        {
            std::lock_guard lock(m_hookMutex);
            hook = m_hook;
        }
        if (hook) hook(duration);
        simulator::usb::Bus::Instance().Advance(duration);
        if (yieldEachSleep) std::this_thread::yield();
    }
    void OnSleep(std::function<void(std::chrono::milliseconds)> hook) {
        std::lock_guard lock(m_hookMutex);
        m_hook = std::move(hook);
    }

    std::atomic<const std::atomic<bool>*> watched{nullptr};
    // A yield lets the threads that wait for the clock run between two sleeps; beside busy
    // processes it costs a whole time slice per sleep, too much for a thread that sleeps
    // through minutes of board time in 10 ms slices.
    std::atomic<bool> yieldEachSleep{true};
    std::atomic<int> sleepsAfterStop{0};

  private:
    std::mutex m_hookMutex;
    std::function<void(std::chrono::milliseconds)> m_hook;
};
