#include "simulator/usb/bus.h"

#include <pthread.h>

#include <algorithm>

namespace simulator::usb {

namespace {

using platform::usb::backend::PortPath;

PortPath BusPort(int port) {
    PortPath path;
    path.bus = 1;
    path.depth = 1;
    path.ports[0] = static_cast<std::uint8_t>(port);
    return path;
}

// Joins the pump thread when the process ends; the bus itself stays.
struct PumpStopper {
    Bus* bus;
    ~PumpStopper();
};

}  // namespace

Bus& Bus::Instance() {
    static Bus* bus = new Bus;
    static PumpStopper stopper{bus};
    return *bus;
}

namespace {
PumpStopper::~PumpStopper() {
    bus->SetClockMode(ClockMode::Virtual);
}
}  // namespace

namespace {
std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

Bus::Bus() : m_originNs(SteadyNs()) {
    m_runList.reserve(16);
}

int Bus::Attach(std::shared_ptr<SimDevice> device, int port) {
    if (!device || port < 0 || port > 255) return 0;
    bool realTime = false;
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end()) return 0;
        auto taken = [&](int p) {
            return std::any_of(m_devices.begin(), m_devices.end(),
                               [&](const auto& d) { return d->Port() == BusPort(p); });
        };
        if (port == 0) {
            port = 1;
            while (port <= 255 && taken(port)) ++port;
            if (port > 255) return 0;
        } else if (taken(port)) {
            return 0;
        }
        device->SetPort(BusPort(port));
        device->SetBus(this);
        m_devices.push_back(device);
        realTime = !m_virtual.load();
    }
    if (realTime) StartPump();
    Wake();
    return port;
}

void Bus::Remove(SimDevice& device) {
    std::shared_ptr<SimDevice> keep;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_devices.begin(), m_devices.end(),
                               [&](const auto& d) { return d.get() == &device; });
        if (it == m_devices.end()) return;
        keep = *it;
        m_devices.erase(it);
    }
    keep->SetBus(nullptr);
}

void Bus::Clear() {
    std::vector<std::shared_ptr<SimDevice>> devices;
    {
        std::lock_guard lock(m_mutex);
        devices.swap(m_devices);
    }
    for (auto& d : devices) d->SetBus(nullptr);
}

void Bus::Unplug(SimDevice& device) {
    device.Unplug();
}

void Bus::Replug(SimDevice& device) {
    device.Replug();
    Wake();
}

std::vector<std::shared_ptr<SimDevice>> Bus::Devices() const {
    std::lock_guard lock(m_mutex);
    return m_devices;
}

void Bus::Snapshot(std::vector<std::shared_ptr<SimDevice>>& out) const {
    std::lock_guard lock(m_mutex);
    out.assign(m_devices.begin(), m_devices.end());
}

ClockMode Bus::Mode() const {
    return m_virtual.load() ? ClockMode::Virtual : ClockMode::RealTime;
}

Time Bus::Now() const {
    if (m_virtual.load()) return Time{m_virtualNs.load()};
    return Time{SteadyNs() - m_originNs.load()};
}

void Bus::SetClockMode(ClockMode mode) {
    bool toVirtual = mode == ClockMode::Virtual;
    {
        std::lock_guard run(m_runMutex);
        if (toVirtual == m_virtual.load()) return;
        // Carry the time over, so that it never runs backwards.
        if (toVirtual)
            m_virtualNs = SteadyNs() - m_originNs.load();
        else
            m_originNs = SteadyNs() - m_virtualNs.load();
        m_virtual = toVirtual;
    }
    if (toVirtual)
        StopPump();
    else
        StartPump();
}

void Bus::Advance(Duration step) {
    if (!m_virtual.load()) return;
    RunUntil(Time{m_virtualNs.load()} + std::max(step, Duration{}));
}

void Bus::RunUntil(Time until) {
    std::lock_guard run(m_runMutex);
    bool virtualClock = m_virtual.load();
    for (;;) {
        // The earliest event first, so that two devices interleave as they would in time.
        Snapshot(m_runList);
        std::shared_ptr<SimDevice> next;
        Time nextAt{};
        for (auto& d : m_runList) {
            auto due = d->NextDue();
            if (due && *due <= until && (!next || *due < nextAt)) {
                next = d;
                nextAt = *due;
            }
        }
        m_runList.clear();
        if (!next) break;
        // A device may have been due since before the present (it was scheduled while off
        // the bus): it runs at the present, not in the past.
        Time now = std::max(nextAt, Now());
        if (virtualClock) m_virtualNs = now.count();
        next->RunDue(now);
    }
    if (virtualClock) m_virtualNs = std::max(Now(), until).count();
}

void Bus::Wake() {
    std::lock_guard lock(m_pumpMutex);
    m_pumpWoken = true;
    m_pumpWake.notify_all();
}

void Bus::StartPump() {
    std::lock_guard control(m_pumpControl);
    if (m_pump.joinable()) return;
    {
        std::lock_guard lock(m_pumpMutex);
        m_pumpStop = false;
    }
    m_pump = std::thread([this] { PumpLoop(); });
}

void Bus::StopPump() {
    std::lock_guard control(m_pumpControl);
    {
        std::lock_guard lock(m_pumpMutex);
        m_pumpStop = true;
        m_pumpWake.notify_all();
    }
    if (m_pump.joinable()) m_pump.join();
}

void Bus::PumpLoop() {
    // Named, so that a look at the process's threads tells the bus's pump from the others.
    pthread_setname_np(pthread_self(), "usb-sim-pump");
    std::vector<std::shared_ptr<SimDevice>> devices;
    devices.reserve(16);
    for (;;) {
        // In virtual mode (a change of mode racing a start) the pump only waits.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        bool realTime = Mode() == ClockMode::RealTime;
        if (realTime) {
            RunUntil(Now());
            std::optional<Time> next;
            Snapshot(devices);
            for (auto& d : devices)
                if (auto due = d->NextDue(); due && (!next || *due < *next)) next = due;
            devices.clear();
            if (next)
                deadline = std::chrono::steady_clock::time_point(
                    std::chrono::nanoseconds(m_originNs.load()) + *next);
        }
        std::unique_lock lock(m_pumpMutex);
        auto woken = [&] { return m_pumpStop || m_pumpWoken; };
        if (deadline)
            m_pumpWake.wait_until(lock, *deadline, woken);
        else
            m_pumpWake.wait(lock, woken);
        m_pumpWoken = false;
        if (m_pumpStop) return;
    }
}

}  // namespace simulator::usb
