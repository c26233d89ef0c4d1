#pragma once
// The process-wide simulated USB bus: the devices tests and the rig plug in, and the clock
// that paces their frames. The camera library reaches it through platform/usb, which this
// library serves as soon as it is loaded (linked into a test, or loaded by platform/usb for
// OCELLAN_USB=sim).
//
// Clock modes:
// - RealTime (the default): frames come by themselves, paced by each device's frame period
//   on the monotonic clock, from a pump thread of the bus.
// - Virtual: time stands still until a test calls Advance; everything due until then is
//   made at once, in time order, on the caller's thread.
// Bus time never runs backwards, also across a change of mode.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "simulator/usb/sim_device.h"

namespace simulator::usb {

enum class ClockMode { RealTime, Virtual };

class Bus {
  public:
    static Bus& Instance();

    // Plugs `device` in at `port` of bus 1 (0: the next free port). The port, or 0 when it
    // is taken or the device is already on the bus.
    int Attach(std::shared_ptr<SimDevice> device, int port = 0);
    // Makes a device of type T and plugs it in at the next free port.
    template <class T, class... Args>
    std::shared_ptr<T> Add(Args&&... args) {
        static_assert(std::is_base_of_v<SimDevice, T>);
        auto device = std::make_shared<T>(std::forward<Args>(args)...);
        Attach(device);
        return device;
    }
    // Takes the device off the bus for good: handles to it fail from now on.
    void Remove(SimDevice& device);
    // Removes every device (tests start from an empty bus).
    void Clear();

    // Pulls the plug: pending transfers end with "no device", handles to it go stale.
    void Unplug(SimDevice& device);
    // Plugs it in again at its port; the host must open it anew.
    void Replug(SimDevice& device);

    std::vector<std::shared_ptr<SimDevice>> Devices() const;

    void SetClockMode(ClockMode mode);
    ClockMode Mode() const;
    Time Now() const;
    // Virtual mode: moves the clock on by `step` and makes everything due by then. Ignored
    // in real-time mode.
    void Advance(Duration step);

  private:
    friend class SimDevice;
    // Never destroyed: a host may leave capture threads running into process exit, and
    // they must still find the bus. The pump thread is stopped and joined at exit.
    Bus();
    ~Bus() = delete;
    // A device's schedule changed: the pump looks again.
    void Wake();
    void RunUntil(Time until);
    void Snapshot(std::vector<std::shared_ptr<SimDevice>>& out) const;
    void StartPump();
    void StopPump();
    void PumpLoop();

    mutable std::mutex m_mutex;  // the device list
    std::vector<std::shared_ptr<SimDevice>> m_devices;

    // The clock is read by devices under their own locks, so it takes none: real time is
    // the monotonic clock less m_originNs; virtual time is m_virtualNs. Both change only
    // under m_runMutex.
    std::atomic<bool> m_virtual{false};
    std::atomic<std::int64_t> m_originNs{0};
    std::atomic<std::int64_t> m_virtualNs{0};

    std::mutex m_runMutex;  // one RunUntil or change of mode at a time
    std::vector<std::shared_ptr<SimDevice>> m_runList;

    std::mutex m_pumpControl;  // serialises starting and stopping the pump
    std::mutex m_pumpMutex;    // a leaf: held only to wait or to wake
    std::condition_variable m_pumpWake;
    bool m_pumpStop = false;
    bool m_pumpWoken = false;
    std::thread m_pump;
};

}  // namespace simulator::usb
