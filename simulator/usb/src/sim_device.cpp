/*
 * Models one device on the simulated bus. Vendor control requests go to handlers registered per
 * request code, including those of attached parts, and each request is logged with its reply. Bulk
 * transfers and frame production go through a BulkPipe. A generation counter rises on each unplug
 * and port cycle, and every host entry point checks it together with the attached flag, so handles
 * opened earlier fail. One mutex guards the state; the bus drives time through NextDue and RunDue
 * and is told of new due times through Rescheduled. In paced mode it also gets the device's
 * streaming and host state through DeviceChanged.
 */
#include "simulator/usb/sim_device.h"

#include <algorithm>

#include "bulk_pipe.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/device_part.h"

namespace simulator::usb {

namespace {
using platform::usb::backend::Status;
}

// m_groupGiven records whether the caller chose a group before a computed one fills it in, so
// SetProductId knows whether to recompute.
SimDevice::SimDevice(DeviceInfo info)
    : m_info(std::move(info)),
      m_groupGiven(m_info.group.has_value()),
      m_pipe(std::make_unique<BulkPipe>(m_faults)) {
    if (!m_groupGiven) m_info.group = platform::usb::GroupOf(m_info.vendorId, m_info.productId);
}

SimDevice::~SimDevice() = default;

DeviceInfo SimDevice::Info() const {
    std::lock_guard lock(m_mutex);
    return m_info;
}

bool SimDevice::Attached() const {
    std::lock_guard lock(m_mutex);
    return m_attached;
}

bool SimDevice::Streaming() const {
    std::lock_guard lock(m_mutex);
    return m_pipe->Streaming();
}

// For callers that already hold m_mutex; Streaming() would lock it a second time.
bool SimDevice::StreamingLocked() const {
    return m_pipe->Streaming();
}

PipeStats SimDevice::Stats() const {
    std::lock_guard lock(m_mutex);
    return m_pipe->Stats();
}

FaultPlan& SimDevice::Faults() {
    return m_faults;
}

std::vector<LoggedRequest> SimDevice::RequestLog() const {
    std::lock_guard lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

void SimDevice::ClearRequestLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

std::vector<HostReset> SimDevice::HostResets() const {
    std::lock_guard lock(m_mutex);
    return {m_hostResets.begin(), m_hostResets.end()};
}

// The limit is at least 1, and the oldest entries are dropped at once: asking for 0 keeps only the
// newest entry.
void SimDevice::SetRequestLogLimit(std::size_t entries) {
    std::lock_guard lock(m_mutex);
    m_logLimit = std::max<std::size_t>(entries, 1);
    while (m_log.size() > m_logLimit) m_log.pop_front();
}

// Replaces any handler already registered for the same request code.
void SimDevice::OnRequest(std::uint8_t request, Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handlers[request] = std::move(handler);
}

// Requests with no registered handler are refused here.
bool SimDevice::UnhandledRequest(VendorCall&) {
    return false;
}

// Parts are kept by raw pointer and are called on every reset and port cycle, so each part must
// outlive the device.
void SimDevice::AddPart(DevicePart& part) {
    std::lock_guard lock(m_mutex);
    part.m_device = this;
    m_parts.push_back(&part);
    part.RegisterRequests();
}

// Does not take m_mutex itself. Port 3 gets frames on the period boundary and port 4 half a period
// later, so the two never land on the same instant. Stopping passes a zero period.
void SimDevice::SetStreaming(bool on) {
    // On a paced bus, frame times follow the bus clock alone; the devices on odd and even
    // ports take turns.
    FrameGrid grid = FrameGrid::Free;
    if (m_bus && m_bus->Mode() == ClockMode::Paced)
        grid = m_port.ports[0] % 2 == 1 ? FrameGrid::OnPeriod : FrameGrid::HalfPeriodLate;
    m_pipe->SetStreaming(on, Now(), on ? FramePeriod() : Duration{}, grid);
    ScheduleChanged();
    HostChanged();
}

void SimDevice::StreamOneFrame(Duration after) {
    m_pipe->StreamOneFrame(Now(), after);
    ScheduleChanged();
    HostChanged();
}

// The bus needs one due time: the next frame while attached, otherwise the pending replug time,
// which may be empty.
void SimDevice::ScheduleChanged() {
    if (!m_bus) return;
    m_bus->Rescheduled(m_attached ? m_pipe->NextFrameAt() : m_replugAt);
}

// hostMoved is true only when the submitted count changed since the last report, and the count is
// stored each time, so each host move is reported once.
void SimDevice::HostChanged() {
    if (!m_bus || m_bus->Mode() != ClockMode::Paced) return;
    const PipeStats& stats = m_pipe->Stats();
    PacedDeviceState state;
    state.productId = m_info.productId;
    state.streaming = m_attached && m_pipe->Streaming();
    state.behind = m_attached && m_pipe->HostBehind();
    state.hostMoved = stats.submitted != m_submittedSeen;
    m_submittedSeen = stats.submitted;
    state.period = state.streaming ? FramePeriod() : Duration{};
    state.capacityFrames = state.behind ? m_pipe->CapacityFrames() : 0;
    state.framesSent = stats.sent;
    m_bus->DeviceChanged(*this, state);
}

void SimDevice::SetFrameSource(FrameSource* source) {
    m_pipe->SetSource(source);
}

// A reset stops the frame stream; queued transfers are not failed here.
void SimDevice::OnDeviceReset() {
    m_pipe->Stop();
}

void SimDevice::OnPortCycle() {
    OnDeviceReset();
}

// With no group given, the group is computed again from the vendor id and the new product id.
void SimDevice::SetProductId(std::uint16_t productId) {
    m_info.productId = productId;
    // The driver that takes the device follows its ids, unless a test placed it.
    if (!m_groupGiven) m_info.group = platform::usb::GroupOf(m_info.vendorId, productId);
}

// With no bus, time stays at the default Time.
Time SimDevice::Now() const {
    return m_bus ? m_bus->Now() : Time{};
}

std::unique_lock<std::mutex> SimDevice::Lock() const {
    return std::unique_lock(m_mutex);
}

// While detached, the device only waits for its replug time. While attached, each frame produced
// counts toward a planned unplug. The loop stops once unplugged: if 3 frames are made and the
// unplug fires on the second, the third is not counted.
void SimDevice::RunDue(Time now) {
    std::lock_guard lock(m_mutex);
    if (!m_attached) {
        if (m_replugAt && *m_replugAt <= now) {
            m_replugAt.reset();
            m_attached = true;
            OnReplug();
        }
        return;
    }
    int made = m_pipe->ProduceDue(now, FramePeriod());
    for (int i = 0; i < made && m_attached; ++i)
        if (auto unplug = m_faults.CountFrameForUnplug()) UnplugLocked(unplug->replugAfter);
    HostChanged();
}

std::optional<Time> SimDevice::NextDue() const {
    std::lock_guard lock(m_mutex);
    if (!m_attached) return m_replugAt;
    return m_pipe->NextFrameAt();
}

// Attaching marks the device plugged. Removing the bus unplugs it with no replug and clears any
// pending replug before dropping the bus pointer.
void SimDevice::SetBus(Bus* bus) {
    std::lock_guard lock(m_mutex);
    if (bus) {
        m_bus = bus;
        m_attached = true;
        return;
    }
    if (m_attached) UnplugLocked(std::nullopt);
    m_replugAt.reset();
    m_bus = nullptr;
}

// Raising the generation makes every open handle stale. Queued transfers fail with NoDevice. The
// replug time is set only when a bus exists, and it is set before ScheduleChanged so the bus
// learns it.
void SimDevice::UnplugLocked(std::optional<Duration> replugAfter) {
    m_attached = false;
    ++m_generation;
    m_claimant = 0;
    m_pipe->Stop();
    m_pipe->FailQueued(Status::NoDevice);
    m_replugAt.reset();
    if (replugAfter && m_bus) m_replugAt = Now() + *replugAfter;
    OnUnplug();
    ScheduleChanged();
    HostChanged();
}

void SimDevice::Unplug(std::optional<Duration> replugAfter) {
    std::lock_guard lock(m_mutex);
    if (m_attached) UnplugLocked(replugAfter);
}

void SimDevice::Replug() {
    std::lock_guard lock(m_mutex);
    if (m_attached || !m_bus) return;
    m_replugAt.reset();
    m_attached = true;
    OnReplug();
    HostChanged();
}

// One claimant at a time; the same handle may claim again. 0 means no claimant, so handle ids must
// start above 0.
bool SimDevice::Claim(std::uint64_t handle, std::uint64_t generation) {
    std::lock_guard lock(m_mutex);
    if (!m_attached || generation != m_generation) return false;
    if (m_claimant != 0 && m_claimant != handle) return false;
    m_claimant = handle;
    return true;
}

// A release from any handle other than the claimant is ignored.
void SimDevice::Release(std::uint64_t handle) {
    std::lock_guard lock(m_mutex);
    if (m_claimant != handle) return;
    m_claimant = 0;
    // A paced clock no longer waits for a host that closed the device.
    m_pipe->ForgetHost();
    HostChanged();
}

// For Out requests the log keeps the bytes sent before the handler runs. For In requests the reply
// is clipped to the buffer: a reply length of 4 into a 2-byte buffer returns 2 bytes, and a
// refusal returns 0. An injected failure skips the handler and counts as a refusal.
bool SimDevice::Control(std::uint64_t generation, const platform::usb::VendorRequest& request,
                        std::uint8_t* data, std::size_t& length) {
    std::lock_guard lock(m_mutex);
    if (!m_attached || generation != m_generation) return false;
    LoggedRequest entry{
        request.direction, request.request, request.value, request.index, {}, false, Now()};
    if (request.direction == Direction::Out) entry.data.assign(data, data + length);
    VendorCall call{request.direction,
                    request.request,
                    request.value,
                    request.index,
                    std::span<std::uint8_t>(data, length),
                    length};
    bool accepted = false;
    if (!m_faults.TakeRequestFailure(request.request)) {
        Handler& handler = m_handlers[request.request];
        accepted = handler ? handler(call) : UnhandledRequest(call);
    }
    if (request.direction == Direction::In) {
        length = accepted ? std::min(call.replyLength, length) : 0;
        entry.data.assign(data, data + length);
    }
    entry.accepted = accepted;
    m_log.push_back(std::move(entry));
    // Keeps the log within m_logLimit by dropping the oldest entry.
    if (m_log.size() > m_logLimit) m_log.pop_front();
    return accepted;
}

bool SimDevice::Submit(std::uint64_t generation, platform::usb::Transfer& transfer) {
    std::lock_guard lock(m_mutex);
    if (!m_attached || generation != m_generation) return false;
    const bool submitted = m_pipe->Submit(transfer);
    HostChanged();
    return submitted;
}

void SimDevice::Cancel(platform::usb::Transfer& transfer) {
    std::lock_guard lock(m_mutex);
    m_pipe->Cancel(transfer);
    HostChanged();
}

// Records an endpoint reset for tests to inspect.
bool SimDevice::ClearHalt(std::uint64_t generation) {
    std::lock_guard lock(m_mutex);
    if (!m_attached || generation != m_generation) return false;
    m_pipe->ClearHalt();
    RecordHostReset(HostReset::Endpoint);
    HostChanged();
    return true;
}

// Clears injected stalls, resets the parts and then the device. The generation is unchanged, so
// open handles stay valid.
bool SimDevice::Reset(std::uint64_t generation) {
    std::lock_guard lock(m_mutex);
    if (!m_attached || generation != m_generation) return false;
    m_faults.ClearStall();
    for (DevicePart* part : m_parts) part->OnDeviceReset();
    OnDeviceReset();
    RecordHostReset(HostReset::Device);
    HostChanged();
    return true;
}

// Only the newest 256 resets are kept.
void SimDevice::RecordHostReset(HostReset reset) {
    constexpr std::size_t kKept = 256;
    m_hostResets.push_back(reset);
    if (m_hostResets.size() > kKept) m_hostResets.pop_front();
}

// Returns the new generation; the cycling handle must store it, or it goes stale like the others.
std::optional<std::uint64_t> SimDevice::CyclePort(std::uint64_t generation) {
    std::lock_guard lock(m_mutex);
    if (!m_attached || generation != m_generation) return std::nullopt;
    // Re-enumeration: every handle but the cycling one goes stale, the claim is gone.
    m_pipe->FailQueued(Status::NoDevice);
    ++m_generation;
    m_claimant = 0;
    m_faults.ClearStall();
    for (DevicePart* part : m_parts) part->OnPortCycle();
    OnPortCycle();
    HostChanged();
    return m_generation;
}

bool SimDevice::Current(std::uint64_t generation) const {
    std::lock_guard lock(m_mutex);
    return m_attached && generation == m_generation;
}

std::uint64_t SimDevice::Generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

platform::usb::backend::PortPath SimDevice::Port() const {
    std::lock_guard lock(m_mutex);
    return m_port;
}

void SimDevice::SetPort(const platform::usb::backend::PortPath& port) {
    std::lock_guard lock(m_mutex);
    m_port = port;
}

}  // namespace simulator::usb
