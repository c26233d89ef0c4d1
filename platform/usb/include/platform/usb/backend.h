#pragma once
// The seam under the device kit: what a backend (libusb, the simulated bus, a test fake)
// provides, and how it reports transfers back.
//
// The kit keeps the transfer state machine (begin, wait, finish, cancel-and-reap, abort) in
// one place above this seam; a backend only submits, cancels and completes.
//
// Rules a backend follows:
// - Complete() is called exactly once for every Submit that returned true, from any thread,
//   also from inside Submit or Cancel. It is never called for a Submit that returned false.
// - Cancel asks for an early end and returns without waiting; the completion still comes
//   through Complete (with Status::Cancelled, or Completed when the data won the race).
//   Cancel of a transfer that has already completed does nothing.
// - The kit never holds its own locks while it calls into a backend, so a backend may
//   complete transfers while holding its locks.
// - A Handle is destroyed only after every transfer submitted on it has completed.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb/device.h"
#include "platform/usb/driver_groups.h"

namespace platform::usb::backend {

// Where a device is plugged in: bus number, then the port numbers from the root hub down.
// Devices are ordered by it, and a device that re-enumerates is found again by it.
struct PortPath {
    std::uint8_t bus = 0;
    std::uint8_t depth = 0;
    std::array<std::uint8_t, 7> ports{};

    friend constexpr auto operator<=>(const PortPath&, const PortPath&) = default;
};

struct DeviceRecord {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::optional<Guid> group;  // the driver group it binds to; none: not a device of ours
    PortPath port;
    // A physical device (not a simulated or test one): the camera library will not load
    // stand-in controller programs into it.
    bool hardware = false;
};

enum class Status : std::uint8_t {
    Completed,  // full, or short at the end of the device's data
    Cancelled,
    Stall,
    NoDevice,
    Error,
};

enum class OpenResult : std::uint8_t { Ok, NotFound, Denied, Error };

// Backend data a transfer slot carries across transfers (a libusb transfer record, say).
class TransferData {
  public:
    virtual ~TransferData() = default;
};

class Handle {
  public:
    virtual ~Handle() = default;
    // Claims the device's interface for this handle; cheap when already claimed.
    virtual bool Claim() = 0;
    virtual bool Control(const VendorRequest& request, std::uint8_t* data, std::size_t& length) = 0;
    virtual std::size_t MaxPacketSize() const = 0;
    virtual bool Submit(Transfer& transfer) = 0;
    virtual void Cancel(Transfer& transfer) = 0;
    virtual bool ClearHalt() = 0;
    // Device reset; the handle stays usable (reopened at the same port when needed).
    virtual bool Reset() = 0;
    // Port cycle; the handle follows the device that appears at the same port.
    virtual bool CyclePort() = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;
    virtual std::string_view Name() const = 0;
    // Why the backend serves no device (it could not start), or empty.
    virtual std::string Problem() const { return {}; }
    // Every attached device, in any order (the kit sorts and filters).
    virtual void List(std::vector<DeviceRecord>& out) = 0;
    virtual std::unique_ptr<Handle> Open(const DeviceRecord& device, OpenResult& result) = 0;
    // The real-time priority its own completion thread should run at, 0 for normal scheduling
    // (completion_priority.h). A backend that completes on the submitters' threads or on a
    // pump of its own has nothing to do.
    virtual void SetCompletionPriority(int /*realtimePriority*/) {}
};

// What a backend may see of a transfer slot while it is submitted.
struct TransferAccess {
    static std::uint8_t* Buffer(Transfer& t);
    static std::size_t Length(const Transfer& t);
    static std::unique_ptr<TransferData>& Data(Transfer& t);
    // Two links for the backend's own queue of submitted transfers.
    static Transfer*& Next(Transfer& t);
    static Transfer*& Prev(Transfer& t);
};

void Complete(Transfer& transfer, Status status, std::size_t bytes);

// Makes `backend` serve every device object created from now on, for the rest of the
// process (it must live that long). The simulated bus installs itself when it is loaded.
void Install(Backend* backend);

// The libusb backend (started on first use).
Backend& Libusb();

}  // namespace platform::usb::backend
