#pragma once
// The process-wide simulated USB bus: the devices tests and the rig plug in, and the clock
// that paces their frames. The camera library reaches it through platform/usb, which this
// library serves as soon as it is loaded (linked into a test, or loaded by platform/usb for
// OCELLAN_USB=sim).
//
// Clock modes:
// - Paced (the default): frames come by themselves from a pump thread of the bus, paced by
//   each device's frame period, and the bus's time runs with the monotonic clock but never
//   faster; it stands still while a streaming device's next frame could not be taken as a
//   real camera's would: while the pump has not yet made what was due, while a device's host
//   has not queued again the transfers it keeps queued, and while the host's reader of its
//   frames has one waiting or works on one (a consumer of the process clock, see
//   platform/clock.h). The bus's time is then the process's clock (platform::clock reads it),
//   so a host that falls behind sees a camera that simply streams on and loses no frame,
//   however loaded the machine. Frames fall on each device's period grid from bus time 0, the
//   devices on even ports half a period late, so that two runs see the same frame times and
//   two cameras' frames come one after the other. What a live camera would have lost
//   meanwhile is counted (PaceReports).
// - RealTime: as Paced, but the bus's time is the monotonic clock, whatever the host does:
//   frames the host is too slow for are lost, as a live camera's are. For benchmarks that
//   measure keeping up; the process clock stays the system's.
// - Virtual: time stands still until a test calls Advance; everything due until then is
//   made at once, in time order, on the caller's thread.
// The mode at start is Paced, or what OCELLAN_SIM_CLOCK says ("paced", "realtime").
// Bus time never runs backwards, also across a change of mode.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "simulator/usb/sim_device.h"

namespace simulator::usb {

enum class ClockMode { Paced, RealTime, Virtual };

class Pacer;

// What a device tells the paced clock after each change of its stream or of its host's
// transfers.
struct PacedDeviceState {
    std::uint16_t productId = 0;
    bool streaming = false;
    bool behind = false;     // its host has not queued again the transfers it keeps queued
    bool hostMoved = false;  // the host queued a transfer since the last report
    Duration period{};
    int capacityFrames = 0;  // the frames its own buffer and the queued transfers hold
    std::uint64_t framesSent = 0;
};

// What the paced clock saw of one device on the bus.
struct PaceReport {
    std::uint16_t productId = 0;
    std::uint64_t framesSent = 0;
    // Frames a live camera would have lost while the clock waited on its host: beyond what
    // the device and the queued transfers hold while the host had not queued its transfers
    // again (on the bus), beyond the one more frame the host's queue holds while frames
    // waited for their reader (in the host's queue).
    std::uint64_t lostOnBus = 0;
    std::uint64_t lostInQueue = 0;
    std::uint64_t waits = 0;    // how often the clock waited on this device's host
    std::uint64_t giveUps = 0;  // waits given up: the host did not move for seconds
    Duration longestWait{};     // on the wall clock
    bool waitingNow = false;    // the clock waits on this device's host at this moment
};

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
    // The mode a process starts in (OCELLAN_SIM_CLOCK), which tests put back after changing it.
    static ClockMode DefaultMode();
    Time Now() const;
    // Virtual mode: moves the clock on by `step` and makes everything due by then. Ignored
    // in the other modes.
    void Advance(Duration step);

    // Paced mode: stops the clock until called with false, as a host that fell behind would;
    // a test looks at the host meanwhile.
    void PauseClock(bool paused);
    // Paced mode: from now on the process's clock reads a whole tenth of a second at bus time
    // `at`, moved on by less than that (never back). A driver whose script starts at `at` then
    // has its host read the same clock values in every run (the sensor draws numbers from its
    // milliseconds), however long the host took to get there.
    void AlignProcessClock(Time at);
    // Paced mode: each device's waits on its host so far, devices on the bus in port order.
    std::vector<PaceReport> PaceReports() const;

    // The pump is test equipment: a bench that measures whether the host keeps up runs it at
    // real-time priority `priority` (1 to 99) above every thread of the host, so that a frame
    // made late counts only what the host caused. 0 puts it back to normal scheduling. Kept
    // for the pump's later starts too; SORVANE_NO_REALTIME (the host's switch) does not apply.
    // False when the system refuses it (no CAP_SYS_NICE or rtprio allowance): the pump keeps
    // the scheduling it had. While no pump runs, the system is asked for a thread of the
    // caller's; a pump that is refused at its start runs at normal scheduling.
    bool SetPumpPriority(int priority);
    // The real-time priority the pump runs at, as the system has it now (0: normal
    // scheduling); nothing while no pump runs.
    std::optional<int> PumpPriority();

  private:
    friend class SimDevice;
    class ProcessClock;
    // Never destroyed: a host may leave capture threads running into process exit, and
    // they must still find the bus. The pump thread is stopped and joined at exit.
    Bus();
    ~Bus() = delete;
    // A device's schedule changed: the pump looks again. `next`: its next event, which the
    // paced clock must not pass before the pump has run it.
    void Wake();
    void Rescheduled(std::optional<Time> next);
    // A device's stream or its host's transfers changed (paced mode's holds).
    void DeviceChanged(const SimDevice& device, const PacedDeviceState& state);
    void RunUntil(Time until);
    void Snapshot(std::vector<std::shared_ptr<SimDevice>>& out) const;
    void StartPump();
    void StopPump();
    void PumpLoop();

    mutable std::mutex m_mutex;  // the device list
    std::vector<std::shared_ptr<SimDevice>> m_devices;

    std::optional<Time> NextDue();

    // The clock is read by devices under their own locks, so it takes none: real time is
    // the monotonic clock less m_originNs; virtual time is m_virtualNs; paced time is the
    // pacer's. They change only under m_runMutex.
    std::atomic<ClockMode> m_mode;
    std::atomic<std::int64_t> m_originNs{0};
    std::atomic<std::int64_t> m_virtualNs{0};
    std::unique_ptr<Pacer> m_pacer;
    std::unique_ptr<ProcessClock> m_processClock;

    std::mutex m_runMutex;  // one RunUntil or change of mode at a time
    std::vector<std::shared_ptr<SimDevice>> m_runList;

    std::mutex m_pumpControl;  // serialises starting and stopping the pump
    std::mutex m_pumpMutex;    // a leaf: held only to wait or to wake
    std::condition_variable m_pumpWake;
    bool m_pumpStop = false;
    bool m_pumpWoken = false;
    int m_pumpPriority = 0;  // under m_pumpControl
    std::thread m_pump;
};

}  // namespace simulator::usb
