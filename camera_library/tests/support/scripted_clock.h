#pragma once
// The library's clock for tests that act at a chosen sleep: it moves only by the sleeps asked
// of it, records them, and calls a hook with each one (on the sleeping thread, which holds no
// camera lock while it sleeps).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

class ScriptedClock final : public platform::clock::TimeSource {
  public:
    std::chrono::nanoseconds Monotonic() override { return std::chrono::nanoseconds(m_ns.load()); }
    platform::clock::WallTime Wall() override { return std::chrono::system_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override {
        std::function<void(std::chrono::milliseconds, int)> hook;
        int count = 0;
        {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(duration);
            count = static_cast<int>(m_sleeps.size());
            hook = m_hook;
        }
        m_ns += std::chrono::nanoseconds(duration).count();
        if (hook) hook(duration, count);
        std::this_thread::yield();
    }

    // Called with each sleep and the number of sleeps so far.
    void OnSleep(std::function<void(std::chrono::milliseconds, int)> hook) {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }
    std::vector<std::chrono::milliseconds> Sleeps() const {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    std::size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_sleeps.size();
    }
    void Forget() {
        std::lock_guard lock(m_mutex);
        m_sleeps.clear();
    }

  private:
    std::atomic<std::int64_t> m_ns{std::int64_t{1} << 40};
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::function<void(std::chrono::milliseconds, int)> m_hook;
};
