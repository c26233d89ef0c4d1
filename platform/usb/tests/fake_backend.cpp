/*
 * Simulates devices kept in a map by port, with one mutex guarding all state. Plug, Unplug and
 * SendFrame change that map. A FakeHandle refers to its device by port and generation, so a handle
 * from before a replug finds nothing. Submit queues a transfer and Pump fills queued transfers
 * from the device's pending frame, calling Complete with the mutex held on whichever thread fed
 * it. Cancel moves the transfer to m_cancelled, and the reaper thread completes it later with
 * Cancelled.
 */
#include "fake_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "usb_contract.h"

namespace usb_fake {

namespace backend = platform::usb::backend;
using Access = backend::TransferAccess;
using platform::usb::Transfer;

namespace {
// Bus 2 with the test port as the single hub port, so each test port gets its own path; Open
// matches devices by this path.
backend::PortPath PortOf(int port) {
    backend::PortPath path;
    path.bus = 2;
    path.depth = 1;
    path.ports[0] = static_cast<std::uint8_t>(port);
    return path;
}
// Ids start at 1 because a claimant of 0 means the device is unclaimed.
std::atomic<std::uint64_t> g_nextHandle{1};
}  // namespace

class FakeHandle final : public backend::Handle {
  public:
    FakeHandle(FakeBackend& fake, int port, std::uint64_t generation)
        : m_fake(fake), m_port(port), m_generation(generation) {}

    // Releases the claim only if this handle holds it on the same generation of the device.
    ~FakeHandle() override {
        std::lock_guard lock(m_fake.m_mutex);
        if (auto* d = m_fake.Find(m_port, m_generation); d && d->claimant == m_id) d->claimant = 0;
    }

    // Fails once the device is gone or replugged, or when another handle holds it; claiming again
    // with the same handle succeeds.
    bool Claim() override {
        std::lock_guard lock(m_fake.m_mutex);
        auto* d = m_fake.Find(m_port, m_generation);
        if (!d || (d->claimant && d->claimant != m_id)) return false;
        d->claimant = m_id;
        return true;
    }

    // Works even on a denied device, since Deny only affects Open. A read returns at most what was
    // stored: with 4 bytes stored and 16 asked for, length becomes 4.
    bool Control(const platform::usb::VendorRequest& request, std::uint8_t* data,
                 std::size_t& length) override {
        std::lock_guard lock(m_fake.m_mutex);
        auto* d = m_fake.Find(m_port, m_generation);
        if (!d) return false;
        if (request.request == usb_contract::kWriteScratch &&
            request.direction == platform::usb::Direction::Out) {
            d->scratch.assign(data, data + length);
            return true;
        }
        if (request.request == usb_contract::kReadScratch &&
            request.direction == platform::usb::Direction::In) {
            length = std::min(length, d->scratch.size());
            std::copy_n(d->scratch.begin(), length, data);
            return true;
        }
        return false;
    }

    std::size_t MaxPacketSize() const override { return 1024; }

    bool Submit(Transfer& transfer) override {
        std::lock_guard lock(m_fake.m_mutex);
        auto* d = m_fake.Find(m_port, m_generation);
        // A Transfer already queued on any device, or still waiting for its reap, is refused, so
        // one Transfer is never in flight twice.
        if (!d || m_fake.InFlightAnywhere(transfer)) return false;  // libusb: busy
        d->queue.push_back({&transfer, Access::Buffer(transfer), Access::Length(transfer)});
        // A frame already waiting fills and completes the transfer before Submit returns.
        m_fake.Pump(*d);
        return true;
    }

    // Searches every device, not only this handle's. A transfer that has already completed is not
    // found, and nothing happens.
    void Cancel(Transfer& transfer) override {
        std::lock_guard lock(m_fake.m_mutex);
        for (auto& [port, d] : m_fake.m_devices) {
            auto it = std::find_if(
                d.queue.begin(), d.queue.end(),
                [&](const FakeBackend::InFlight& f) { return f.transfer == &transfer; });
            if (it == d.queue.end()) continue;
            m_fake.m_cancelled.push_back(*it);
            d.queue.erase(it);
            m_fake.m_reapWake.notify_all();
            return;
        }
    }

    // These three only report whether the opened device is still present; the queue and the frame
    // stay as they are.
    bool ClearHalt() override {
        std::lock_guard lock(m_fake.m_mutex);
        return m_fake.Find(m_port, m_generation) != nullptr;
    }

    bool Reset() override { return ClearHalt(); }
    bool CyclePort() override { return ClearHalt(); }

  private:
    FakeBackend& m_fake;
    int m_port;
    std::uint64_t m_generation;
    std::uint64_t m_id = g_nextHandle++;
};

// The comma expression runs Install exactly once, on the first call.
FakeBackend& FakeBackend::Instance() {
    static FakeBackend fake;
    static bool installed = (backend::Install(&fake), true);
    (void)installed;
    return fake;
}

// m_reaper is the last member declared, so the mutex, the condition variable and the queues exist
// before Reap starts.
FakeBackend::FakeBackend() : m_reaper([this] { Reap(); }) {}

// m_stop is set under the lock so the reaper's wait sees it. The reaper first drains any cancels
// still pending, and only then ends.
FakeBackend::~FakeBackend() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_reapWake.notify_all();
    }
    m_reaper.join();
}

// Ports are copied first because Unplug takes the non-recursive mutex itself and erases map
// entries.
void FakeBackend::Clear() {
    std::vector<int> ports;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [port, d] : m_devices) ports.push_back(port);
    }
    for (int port : ports) Unplug(port);
}

// Replaces any device at the port and gives it a new generation. The group is empty when the
// product is unknown and none was given.
void FakeBackend::Plug(int port, std::uint16_t productId,
                       std::optional<platform::usb::Guid> group) {
    std::lock_guard lock(m_mutex);
    FakeDevice d;
    d.record = {platform::usb::kCameraVendorId, productId,
                group ? group : platform::usb::GroupOf(platform::usb::kCameraVendorId, productId),
                PortOf(port)};
    d.generation = m_nextGeneration++;
    m_devices[port] = std::move(d);
}

void FakeBackend::Unplug(int port) {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(port);
    if (it == m_devices.end()) return;
    // Queued transfers end with NoDevice and 0 bytes; cancelled ones are still reaped as
    // Cancelled.
    for (auto& f : it->second.queue) backend::Complete(*f.transfer, backend::Status::NoDevice, 0);
    m_devices.erase(it);
}

void FakeBackend::SendFrame(int port, std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(port);
    if (it == m_devices.end()) return;
    FakeDevice& d = it->second;
    // The sequence number is used up even when the frame is dropped. If frame 3 is half sent,
    // frame 4 is lost and the next frame carries 5.
    std::uint64_t sequence = d.nextSequence++;
    // A waiting frame that has no bytes sent yet is replaced outright.
    if (d.frame && d.frame->sent > 0) return;  // busy sending: the new frame is lost
    d.frame = Frame{sequence, bytes, 0};
    Pump(d);
}

void FakeBackend::Deny(int port, bool denied) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_devices.find(port); it != m_devices.end()) it->second.denied = denied;
}

// Each transfer takes the next piece of the current frame and never crosses into the next frame. A
// 2500-byte frame against 1024-byte transfers completes them with 1024, 1024 and 452 bytes. A
// zero-byte frame completes one transfer with 0 bytes. Transfers still queued wait for the next
// SendFrame.
void FakeBackend::Pump(FakeDevice& d) {
    while (d.frame && !d.queue.empty()) {
        InFlight t = d.queue.front();
        d.queue.pop_front();
        Frame& f = *d.frame;
        std::size_t n = std::min(t.length, f.size - f.sent);
        std::uint8_t* out = t.buffer;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = usb_contract::FrameByte(f.sequence, f.sent + i);
        f.sent += n;
        if (f.sent == f.size) d.frame.reset();
        backend::Complete(*t.transfer, backend::Status::Completed, n);
    }
}

// The caller must hold m_mutex.
bool FakeBackend::InFlightAnywhere(const Transfer& transfer) const {
    auto is = [&](const InFlight& f) { return f.transfer == &transfer; };
    for (auto& [port, d] : m_devices)
        if (std::any_of(d.queue.begin(), d.queue.end(), is)) return true;
    return std::any_of(m_cancelled.begin(), m_cancelled.end(), is);
}

FakeBackend::FakeDevice* FakeBackend::Find(int port, std::uint64_t generation) {
    auto it = m_devices.find(port);
    if (it == m_devices.end() || it->second.generation != generation) return nullptr;
    return &it->second;
}

void FakeBackend::List(std::vector<backend::DeviceRecord>& out) {
    std::lock_guard lock(m_mutex);
    for (auto& [port, d] : m_devices) out.push_back(d.record);
}

std::unique_ptr<backend::Handle> FakeBackend::Open(const backend::DeviceRecord& device,
                                                   backend::OpenResult& result) {
    std::lock_guard lock(m_mutex);
    for (auto& [port, d] : m_devices) {
        if (d.record.port != device.port) continue;
        if (d.denied) {
            result = backend::OpenResult::Denied;
            return nullptr;
        }
        result = backend::OpenResult::Ok;
        return std::make_unique<FakeHandle>(*this, port, d.generation);
    }
    result = backend::OpenResult::NotFound;
    return nullptr;
}

// The entry stays in m_cancelled while the lock is dropped, so a resubmission is refused until the
// reap. The 0xCC bytes go through the buffer captured at submission. A 512-byte transfer gets 16
// bytes scribbled and completes as Cancelled with 16; an 8-byte one gets 8.
void FakeBackend::Reap() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_reapWake.wait(lock, [&] { return m_stop || !m_cancelled.empty(); });
        // Only reached after a stop, with nothing left to reap.
        if (m_cancelled.empty()) return;
        InFlight t = m_cancelled.front();
        lock.unlock();
        // The cancel takes a while to come back, and the transfer was caught mid-flight.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::size_t n = std::min<std::size_t>(t.length, 16);
        std::memset(t.buffer, 0xCC, n);
        lock.lock();
        m_cancelled.pop_front();
        lock.unlock();
        // Unlike Pump, this completion runs with the mutex released.
        backend::Complete(*t.transfer, backend::Status::Cancelled, n);
        lock.lock();
    }
}

}  // namespace usb_fake
