#pragma once
// The bus clock in paced mode: it runs with the monotonic wall clock, never faster, and stands
// still while a streaming camera's next frame could not be taken as a real camera's would:
// while the bus's pump has not yet made what was due (the frontier), while a device's host has
// not queued again the transfers it keeps queued (the device is "behind"), while the thread that
// reads a device's frames on the host has one waiting or works on one (a consumer of the process
// clock, named by the device's product id), and while a test has paused it. Time that stood
// still never counts, so to the host a paused bus looks like a camera that simply streams on,
// and every time its readers read while they work is the time of the frame they work on.
//
// A hold that sees no progress from its host for a long while (a host that stopped reading
// but left the stream on) is given up: the clock runs on, and the hold comes back at the
// host's next move.
//
// What a live camera would have lost meanwhile is counted per device: the frames that would
// have come while its own host kept it waiting, beyond what the device and the queued
// transfers hold (lost on the bus), or beyond what the reader's queue holds (two frames, less
// what waited when the wait began: lost in the host's queue).
//
// Reading the time takes no lock; everything else takes the pacer's lock, a leaf: devices
// call in under their own locks, and the pacer never calls out while it holds it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "simulator/usb/bus.h"

namespace simulator::usb {

class Pacer {
  public:
    using WallClock = std::chrono::steady_clock;

    Pacer();

    // Lock-free, never runs backwards.
    Time Now() const;

    // Paced mode starts with the bus at `from` (time carried over from the mode before), or
    // ends; holds are kept either way but only stop the clock while it runs.
    void Start(Time from);
    void Stop();
    bool Running() const { return m_running.load(std::memory_order_acquire); }

    // The pump's next event: the clock does not pass it until the pump has run it. `epoch`
    // is Epoch() from before the pump looked at the devices: a device that scheduled an
    // earlier event since then keeps its bound.
    std::uint64_t Epoch() const;
    void SetFrontier(std::optional<Time> next, std::uint64_t epoch);
    // A device scheduled an event at `at`: the clock does not pass it from now on.
    void Scheduled(Time at);

    using DeviceState = PacedDeviceState;
    void Report(const SimDevice* device, const DeviceState& state);
    // The device left the bus.
    void Forget(const SimDevice* device);
    // A consumer of the process clock changed (platform::clock::Consumer).
    void SetConsumer(const void* owner, std::uint32_t tag, platform::clock::Consumer::Change change,
                     int waiting);
    // A test stops the clock and lets it go again; never given up.
    void Pause(bool paused);

    // Gives up holds whose host has not moved for a long while. The wall time by which the
    // next hold would be given up, if any.
    std::optional<WallClock::time_point> GiveUpStale();
    // The wall time at which the clock reaches `time` if nothing holds it, or nullopt while
    // it is held or stuck at its bound.
    std::optional<WallClock::time_point> WallTimeOf(Time time) const;

    // Sleeps for `duration` of bus time.
    void Sleep(Duration duration);

    std::vector<PaceReport> Reports() const;
    // Forgets every device and its counts (the bus was cleared).
    void ClearReports();

  private:
    struct DeviceRecord {
        const SimDevice* device = nullptr;
        DeviceState state;
        bool onBus = true;
        // The current wait on this device's host, if any.
        std::optional<WallClock::time_point> behindSince;
        int capacityAtStart = 0;
        WallClock::time_point lastMove{};
        bool givenUp = false;
        PaceReport counts;  // what it waited for so far
    };
    struct ConsumerRecord {
        const void* owner = nullptr;
        std::uint32_t tag = 0;
        int waiting = 0;
        bool seen = false;  // the thread has come for work since the consumer was cleared
        bool idle = false;  // it waits for work
        std::optional<WallClock::time_point> waitStart;  // the clock waits for it
        int waitingAtStart = 0;
        WallClock::time_point lastMove{};
        bool givenUp = false;

        bool Busy() const { return seen && (waiting > 0 || !idle); }
    };

    static std::int64_t WallNs();
    std::int64_t Unbounded() const;
    // Under m_mutex.
    DeviceRecord* Find(const SimDevice* device);
    DeviceRecord* StreamingWithProduct(std::uint32_t tag);
    bool HeldLocked();
    void Apply();
    void EndDeviceWait(DeviceRecord& record, WallClock::time_point now);
    void EndConsumerWait(ConsumerRecord& consumer, WallClock::time_point now);

    // Bus time = wall ns - m_originNs, at most m_limitNs, never below m_lastNs.
    std::atomic<std::int64_t> m_originNs;
    std::atomic<std::int64_t> m_limitNs;
    mutable std::atomic<std::int64_t> m_lastNs{0};
    std::atomic<bool> m_running{false};

    mutable std::mutex m_mutex;
    std::int64_t m_frontierNs;
    std::optional<std::int64_t> m_heldAtNs;
    std::uint64_t m_epoch = 0;
    bool m_paused = false;
    std::vector<DeviceRecord> m_devices;
    std::vector<ConsumerRecord> m_consumers;

    // Sleepers wait here while the clock stands; woken whenever its bound rises.
    mutable std::mutex m_sleepMutex;
    mutable std::condition_variable m_risen;
    std::uint64_t m_rises = 0;  // under m_sleepMutex
};

}  // namespace simulator::usb
