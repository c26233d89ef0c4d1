#pragma once
// A default source of the process's clock for tests: it records what the consumers of the
// clock tell it, its time stands until the test moves it, and it times waits when told to.
// It takes the default's place for its lifetime and puts the one before back after.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace platform::testing {

struct ConsumerChange {
    std::uint32_t tag;
    platform::clock::Consumer::Change change;
    int waiting;
    bool operator==(const ConsumerChange&) const = default;
};

class RecordingDefaultClock final : public platform::clock::TimeSource {
  public:
    RecordingDefaultClock() : m_before(platform::clock::SetDefaultSource(this)) {}
    ~RecordingDefaultClock() override { platform::clock::SetDefaultSource(m_before); }
    RecordingDefaultClock(const RecordingDefaultClock&) = delete;
    RecordingDefaultClock& operator=(const RecordingDefaultClock&) = delete;

    std::chrono::nanoseconds Monotonic() override { return m_now.load(); }
    platform::clock::WallTime Wall() override {
        return platform::clock::WallTime(
            std::chrono::duration_cast<platform::clock::WallTime::duration>(m_now.load()));
    }
    void Sleep(std::chrono::milliseconds duration) override { Advance(duration); }
    bool TimesWaits() override { return m_timesWaits.load(); }
    void ConsumerChanged(const platform::clock::Consumer&, std::uint32_t tag, int change,
                         int waiting) override {
        std::lock_guard lock(m_mutex);
        m_changes.push_back({tag, static_cast<platform::clock::Consumer::Change>(change), waiting});
    }

    void Advance(std::chrono::nanoseconds by) { m_now = m_now.load() + by; }
    void SetTimesWaits(bool on) { m_timesWaits = on; }
    std::vector<ConsumerChange> Changes() const {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }

  private:
    platform::clock::TimeSource* m_before;
    std::atomic<std::chrono::nanoseconds> m_now{std::chrono::hours(1)};
    std::atomic<bool> m_timesWaits{false};
    mutable std::mutex m_mutex;
    std::vector<ConsumerChange> m_changes;
};

}  // namespace platform::testing
