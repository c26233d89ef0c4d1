// Device objects: the group's devices in port order, identification by descriptor, and the
// handle that is opened and claimed only when the device is really used.
#include <algorithm>

#include "kit_state.h"

namespace platform::usb {

namespace detail {

// Reads the handle as it stands and never opens one. It is null before a successful open and after
// Close. The lock keeps this read from racing OpenedHandle, which may store a handle from
// whichever thread uses the device first.
backend::Handle* CurrentHandle(Device::State& device) {
    std::lock_guard lock(device.handleMutex);
    return device.handle.get();
}

// Opens the chosen device on first use when Open got no handle (for example a refused open), and
// tries again on each later use while a device is chosen. Holding handleMutex across the backend's
// Open means threads that race on first use open it only once. The open result is not looked at
// here: a null handle is the failure.
backend::Handle* OpenedHandle(Device::State& device) {
    std::lock_guard lock(device.handleMutex);
    if (!device.handle && device.index >= 0 && device.backend) {
        backend::OpenResult result;
        device.handle = device.backend->Open(device.chosen, result);
    }
    return device.handle.get();
}

// The claim is asked for on every use. A failed claim fails only this use and leaves the opened
// handle in place.
backend::Handle* ClaimedHandle(Device::State& device) {
    backend::Handle* handle = OpenedHandle(device);
    return handle && handle->Claim() ? handle : nullptr;
}

}  // namespace detail

// The backend is fixed for the object's life. When there is none, DeviceCount yields 0 and no
// device is opened.
Device::Device(const Guid& group) : m_state(std::make_unique<State>()), m_bulkIn(*this) {
    m_state->group = group;
    m_state->backend = detail::ActiveBackend();
    if (DeviceCount() > 0) Open(0);
}

Device::~Device() {
    Close();
}

const Guid& Device::Group() const {
    return m_state->group;
}

// Rebuilds the list on every call and marks it counted even without a backend, so Open does not
// count again. The count is capped at 255: with 300 devices of the group it returns 255, and Open
// accepts only 0 to 254.
std::uint8_t Device::DeviceCount() {
    State& s = *m_state;
    s.devices.clear();
    s.counted = true;
    if (!s.backend) return 0;
    s.backend->List(s.devices);
    std::erase_if(s.devices, [&](const backend::DeviceRecord& d) { return d.group != s.group; });
    std::sort(s.devices.begin(), s.devices.end(),
              [](const auto& a, const auto& b) { return a.port < b.port; });
    return static_cast<std::uint8_t>(std::min<std::size_t>(s.devices.size(), 255));
}

bool Device::Open(int n) {
    // The identity is cleared before the range check, so an Open that fails on range or NotFound
    // leaves VendorId and ProductId at 0.
    Close();
    State& s = *m_state;
    if (!s.counted) DeviceCount();
    s.vendorId = s.productId = 0;
    s.hardware = false;
    {
        std::lock_guard lock(s.bulk.mutex);
        s.bulk.deviceGone = false;
    }
    if (n < 0 || n >= static_cast<int>(std::min<std::size_t>(s.devices.size(), 255))) return false;
    backend::OpenResult result = backend::OpenResult::Error;
    std::unique_ptr<backend::Handle> handle = s.backend->Open(s.devices[n], result);
    // The index stays -1 here, so OpenedHandle will not try this device on a later use.
    if (result == backend::OpenResult::NotFound) return false;  // gone since the count
    // Any other failure still records the device, so its ids are readable and OpenedHandle retries
    // the open at the next use. The result is then false because the handle is null.
    s.index = n;
    s.chosen = s.devices[n];
    s.vendorId = s.chosen.vendorId;
    s.productId = s.chosen.productId;
    s.hardware = s.chosen.hardware;
    std::lock_guard lock(s.handleMutex);
    s.handle = std::move(handle);
    return s.handle != nullptr;
}

void Device::Close() {
    State& s = *m_state;
    // Every slot is unbound before the handle is destroyed, so no backend Cancel can reach a freed
    // handle. The ids are kept until the next Open.
    if (detail::CurrentHandle(s)) detail::AbortEndpoint(s.bulk);
    detail::UnbindAll(s.bulk);
    std::lock_guard lock(s.handleMutex);
    s.handle.reset();
    s.index = -1;
}

bool Device::IsOpen() const {
    return detail::CurrentHandle(*m_state) != nullptr;
}

std::uint16_t Device::VendorId() const {
    return m_state->vendorId;
}
std::uint16_t Device::ProductId() const {
    return m_state->productId;
}

bool Device::IsHardware() const {
    return m_state->hardware;
}

bool Device::Reset() {
    // Only opened, not claimed. Pending bulk transfers are aborted before the reset.
    backend::Handle* handle = detail::OpenedHandle(*m_state);
    if (!handle) return false;
    detail::AbortEndpoint(m_state->bulk);
    return handle->Reset();
}

bool Device::CyclePort() {
    backend::Handle* handle = detail::OpenedHandle(*m_state);
    if (!handle) return false;
    detail::AbortEndpoint(m_state->bulk);
    return handle->CyclePort();
}

bool Device::VendorTransfer(const VendorRequest& request, std::uint8_t* data, std::size_t& length) {
    std::size_t wanted = length;
    length = 0;
    // Rejected before any claim. For example, a length of 5000 returns false and leaves length at
    // 0.
    if (wanted > kMaxControlData || (wanted > 0 && !data)) return false;
    backend::Handle* handle = detail::ClaimedHandle(*m_state);
    if (!handle) return false;
    length = wanted;
    if (handle->Control(request, data, length)) return true;
    length = 0;
    return false;
}

BulkInEndpoint& Device::BulkIn() {
    return m_bulkIn;
}

}  // namespace platform::usb
