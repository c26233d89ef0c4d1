#include "simulator/usb/bus.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pacer.h"
#include "platform/clock.h"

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

// The process's clock while the bus is paced: its time, so that every frame time, wait and
// sleep of the host follows the frames; the system's in the other modes. Never runs
// backwards across a change of mode: paced time goes on from where the system's was.
class Bus::ProcessClock final : public platform::clock::TimeSource {
  public:
    explicit ProcessClock(Bus& bus) : m_bus(bus) {}

    // Entering paced mode at bus time `now`.
    void Anchor(Time now) {
        m_monotonicOffsetNs = SteadyNs() - now.count();
        m_wallOffset = std::chrono::system_clock::now() -
                       std::chrono::duration_cast<platform::clock::WallTime::duration>(now);
    }

    void AlignAt(Time at) {
        constexpr std::int64_t kUnit = 100'000'000;
        const std::int64_t reading = m_monotonicOffsetNs.load() + at.count();
        const std::int64_t ahead = ((kUnit - reading % kUnit) % kUnit + kUnit) % kUnit;
        m_monotonicOffsetNs += ahead;
    }

    std::chrono::nanoseconds Monotonic() override {
        const std::int64_t t =
            Paced() ? m_monotonicOffsetNs.load() + m_bus.m_pacer->Now().count() : SteadyNs();
        std::int64_t last = m_lastNs.load();
        while (t > last && !m_lastNs.compare_exchange_weak(last, t)) {
        }
        return std::chrono::nanoseconds(std::max(t, last));
    }
    platform::clock::WallTime Wall() override {
        if (!Paced()) return std::chrono::system_clock::now();
        return m_wallOffset.load() +
               std::chrono::duration_cast<platform::clock::WallTime::duration>(
                   m_bus.m_pacer->Now());
    }
    void Sleep(std::chrono::milliseconds duration) override {
        if (Paced())
            m_bus.m_pacer->Sleep(duration);
        else if (duration.count() == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(duration);
    }
    bool TimesWaits() override { return Paced(); }
    void ConsumerChanged(const platform::clock::Consumer& consumer, std::uint32_t tag, int change,
                         int waiting) override {
        m_bus.m_pacer->SetConsumer(&consumer, tag,
                                   static_cast<platform::clock::Consumer::Change>(change), waiting);
        // Only a paced pump waits for the consumers; a wake-up at every frame read would
        // cost the reader's thread a system call for nothing. A change of mode wakes the
        // pump itself, after the consumer's state above.
        if (Paced()) m_bus.Wake();
    }

  private:
    bool Paced() const { return m_bus.Mode() == ClockMode::Paced; }

    Bus& m_bus;
    std::atomic<std::int64_t> m_monotonicOffsetNs{0};
    std::atomic<platform::clock::WallTime> m_wallOffset{};
    std::atomic<std::int64_t> m_lastNs{0};
};

ClockMode Bus::DefaultMode() {
    static const ClockMode mode = [] {
        const char* value = std::getenv("OCELLAN_SIM_CLOCK");
        if (!value || !*value || std::strcmp(value, "paced") == 0) return ClockMode::Paced;
        if (std::strcmp(value, "realtime") == 0) return ClockMode::RealTime;
        std::fprintf(stderr,
                     "simulated bus: OCELLAN_SIM_CLOCK=%s is neither \"paced\" nor "
                     "\"realtime\"; the clock is paced\n",
                     value);
        return ClockMode::Paced;
    }();
    return mode;
}

Bus::Bus()
    : m_mode(DefaultMode()),
      m_originNs(SteadyNs()),
      m_pacer(std::make_unique<Pacer>()),
      m_processClock(std::make_unique<ProcessClock>(*this)) {
    m_runList.reserve(16);
    if (m_mode == ClockMode::Paced) {
        m_pacer->Start(Time{});
        m_processClock->Anchor(Time{});
    }
    platform::clock::SetDefaultSource(m_processClock.get());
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
        realTime = m_mode.load() != ClockMode::Virtual;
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
    m_pacer->Forget(keep.get());
    Wake();
}

void Bus::Clear() {
    std::vector<std::shared_ptr<SimDevice>> devices;
    {
        std::lock_guard lock(m_mutex);
        devices.swap(m_devices);
    }
    for (auto& d : devices) d->SetBus(nullptr);
    m_pacer->ClearReports();
    m_pacer->Pause(false);
    Wake();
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
    return m_mode.load();
}

Time Bus::Now() const {
    switch (m_mode.load()) {
        case ClockMode::Virtual:
            return Time{m_virtualNs.load()};
        case ClockMode::Paced:
            return m_pacer->Now();
        case ClockMode::RealTime:
            break;
    }
    return Time{SteadyNs() - m_originNs.load()};
}

void Bus::SetClockMode(ClockMode mode) {
    {
        std::lock_guard run(m_runMutex);
        const ClockMode from = m_mode.load();
        if (mode == from) return;
        // Carry the time over, so that it never runs backwards.
        const Time now = Now();
        if (from == ClockMode::Paced) m_pacer->Stop();
        switch (mode) {
            case ClockMode::Virtual:
                m_virtualNs = now.count();
                break;
            case ClockMode::RealTime:
                m_originNs = SteadyNs() - now.count();
                break;
            case ClockMode::Paced:
                m_pacer->Start(now);
                m_processClock->Anchor(now);
                break;
        }
        m_mode = mode;
    }
    if (mode == ClockMode::Virtual)
        StopPump();
    else
        StartPump();
    Wake();
}

void Bus::Advance(Duration step) {
    if (m_mode.load() != ClockMode::Virtual) return;
    RunUntil(Time{m_virtualNs.load()} + std::max(step, Duration{}));
}

void Bus::AlignProcessClock(Time at) {
    if (m_mode.load() == ClockMode::Paced) m_processClock->AlignAt(at);
}

void Bus::PauseClock(bool paused) {
    m_pacer->Pause(paused);
    Wake();
}

std::vector<PaceReport> Bus::PaceReports() const {
    return m_pacer->Reports();
}

void Bus::RunUntil(Time until) {
    std::lock_guard run(m_runMutex);
    const ClockMode mode = m_mode.load();
    for (;;) {
        // A paced clock may stop after any event (its host fell behind): what is due is what
        // is due now.
        const Time bound = mode == ClockMode::Paced ? std::min(until, Now()) : until;
        // The earliest event first, so that two devices interleave as they would in time.
        Snapshot(m_runList);
        std::shared_ptr<SimDevice> next;
        Time nextAt{};
        for (auto& d : m_runList) {
            auto due = d->NextDue();
            if (due && *due <= bound && (!next || *due < nextAt)) {
                next = d;
                nextAt = *due;
            }
        }
        m_runList.clear();
        if (!next) break;
        // A device may have been due since before the present (it was scheduled while off
        // the bus): it runs at the present, not in the past.
        Time now = std::max(nextAt, Now());
        if (mode == ClockMode::Virtual) m_virtualNs = now.count();
        next->RunDue(now);
    }
    if (mode == ClockMode::Virtual) m_virtualNs = std::max(Now(), until).count();
}

std::optional<Time> Bus::NextDue() {
    std::optional<Time> next;
    Snapshot(m_runList);
    for (auto& d : m_runList)
        if (auto due = d->NextDue(); due && (!next || *due < *next)) next = due;
    m_runList.clear();
    return next;
}

void Bus::Wake() {
    std::lock_guard lock(m_pumpMutex);
    m_pumpWoken = true;
    m_pumpWake.notify_all();
}

void Bus::Rescheduled(std::optional<Time> next) {
    if (next) m_pacer->Scheduled(*next);
    Wake();
}

void Bus::DeviceChanged(const SimDevice& device, const PacedDeviceState& state) {
    m_pacer->Report(&device, state);
    Wake();
}

namespace {

// Real-time at `priority`, or normal scheduling for 0.
bool ApplyPumpPriority(pthread_t thread, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return ::pthread_setschedparam(thread, priority > 0 ? SCHED_FIFO : SCHED_OTHER, &param) == 0;
}

// Whether the system gives a thread of this process `priority`: asked for a thread of its own
// (made by the caller, so with the caller's rights), which ends at once.
bool PriorityGiven(int priority) {
    if (priority == 0) return true;
    bool given = false;
    std::thread probe([&] { given = ApplyPumpPriority(::pthread_self(), priority); });
    probe.join();
    return given;
}

}  // namespace

void Bus::StartPump() {
    std::lock_guard control(m_pumpControl);
    if (m_pump.joinable()) return;
    {
        std::lock_guard lock(m_pumpMutex);
        m_pumpStop = false;
    }
    m_pump = std::thread([this] { PumpLoop(); });
    // A thread starts in its creator's class: a real-time caller's pump must not keep it
    // unasked, nor when the priority asked is refused now.
    if (!ApplyPumpPriority(m_pump.native_handle(), m_pumpPriority))
        ApplyPumpPriority(m_pump.native_handle(), 0);
}

bool Bus::SetPumpPriority(int priority) {
    std::lock_guard control(m_pumpControl);
    priority = std::clamp(priority, 0, 99);
    const bool given = m_pump.joinable() ? ApplyPumpPriority(m_pump.native_handle(), priority)
                                         : PriorityGiven(priority);
    if (!given) return false;
    m_pumpPriority = priority;
    return true;
}

std::optional<int> Bus::PumpPriority() {
    std::lock_guard control(m_pumpControl);
    if (!m_pump.joinable()) return std::nullopt;
    int policy = SCHED_OTHER;
    sched_param param{};
    if (::pthread_getschedparam(m_pump.native_handle(), &policy, &param) != 0) return std::nullopt;
    return policy == SCHED_FIFO || policy == SCHED_RR ? param.sched_priority : 0;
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
    for (;;) {
        // In virtual mode (a change of mode racing a start) the pump only waits.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        auto sooner = [&](std::optional<std::chrono::steady_clock::time_point> at) {
            if (at && (!deadline || *at < *deadline)) deadline = at;
        };
        const ClockMode mode = Mode();
        if (mode == ClockMode::RealTime) {
            RunUntil(Now());
            std::lock_guard run(m_runMutex);
            if (const std::optional<Time> next = NextDue())
                deadline = std::chrono::steady_clock::time_point(
                    std::chrono::nanoseconds(m_originNs.load()) + *next);
        } else if (mode == ClockMode::Paced) {
            const std::uint64_t epoch = m_pacer->Epoch();
            RunUntil(Now());
            std::optional<Time> next;
            {
                std::lock_guard run(m_runMutex);
                next = NextDue();
            }
            // The clock does not pass what the pump has not made yet.
            m_pacer->SetFrontier(next, epoch);
            sooner(m_pacer->GiveUpStale());
            if (next) sooner(m_pacer->WallTimeOf(*next));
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
