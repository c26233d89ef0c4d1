#pragma once
// The USB device kit: device objects by driver group, the control endpoint for vendor
// requests and the bulk IN endpoint with overlapped transfers.
//
// What callers may rely on:
// - Devices of a group appear in a stable order (bus, then port path), the same for every
//   device object, so an enumeration and a later open by number name the same device.
// - Open(n) always yields device n's vendor and product id, read from its descriptor, even
//   while another object holds that device. The interface is claimed only when the device
//   is really used (its first control or bulk transfer); a claim that fails fails that use,
//   never the identification.
// - A transfer whose wait failed is cancelled and reaped by Finish before the transfer or its
//   buffer can be used again: no stale transfer ever writes into a re-armed buffer.
// - Abort returns only when every transfer that was pending has ended; waiters wake at once.
// - Every operation reports failure by its result; nothing throws and nothing is logged.
//
// Threads: Open, Close and destruction must not overlap other calls on the same object.
// Everything else may be called from several threads at once (a capture worker waiting on
// its transfers while another thread sends vendor requests or aborts the endpoint).
// A Transfer is used by one thread at a time, except that Abort may end it from another.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/usb/driver_groups.h"

namespace platform::usb {

enum class Direction : std::uint8_t { Out, In };

// One vendor request to the device (request type vendor, recipient device).
struct VendorRequest {
    Direction direction = Direction::Out;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    int timeoutMs = 500;
};

// The largest data stage a vendor request may carry.
inline constexpr std::size_t kMaxControlData = 4096;

class Device;
class BulkInEndpoint;
class Transfer;
namespace backend {
struct TransferAccess;
enum class Status : std::uint8_t;
void Complete(Transfer& transfer, Status status, std::size_t bytes);
}  // namespace backend

// One overlapped transfer slot: the record a transfer is begun on, waited for and finished
// with. Owned by the caller, reused for transfer after transfer; nothing is allocated per
// transfer. Destroying a slot whose transfer is still in flight cancels and reaps it first.
class Transfer {
  public:
    Transfer();
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    struct State;

  private:
    friend class BulkInEndpoint;
    friend struct backend::TransferAccess;
    friend void backend::Complete(Transfer&, backend::Status, std::size_t);
    std::unique_ptr<State> m_state;
};

class BulkInEndpoint {
  public:
    // The kit's buffer size for transfers, rounded up to whole packets of the endpoint
    // (packets of 512 bytes until a device is open). Transfers of any length may be begun.
    void SetTransferSize(std::size_t bytes);
    std::size_t TransferSize() const;

    // Time limit of the kit's own waits (Read), in ms; -1 waits without limit. Default 1000.
    void SetTimeout(int ms);
    int Timeout() const;

    // Cancels every pending transfer and returns when all of them have ended; their waiters
    // wake, and their Finish reports failure with whatever arrived. False when not open.
    bool Abort();
    // Clears a halt (stall) of the endpoint. False when not open or refused.
    bool Reset();

    // Begins a transfer of `length` bytes into `buffer` on `slot`. A slot still in flight
    // from an earlier Begin is cancelled and reaped first. On failure the slot is still
    // begun: its Wait succeeds at once and its Finish reports failure.
    bool Begin(Transfer& slot, std::uint8_t* buffer, std::size_t length);
    // Waits up to timeoutMs (-1: no limit, 0: poll) for the slot's transfer to end. True when
    // it has ended, successfully or not; false on a timeout or a slot not begun here.
    bool Wait(Transfer& slot, int timeoutMs);
    // True while the slot's transfer is begun here and has not ended.
    bool IsPending(const Transfer& slot) const;
    // Ends the slot's transfer and releases the slot: a transfer still in flight is cancelled
    // and reaped first. `received` is the number of bytes that arrived. True when the
    // transfer completed (also short); false when it failed, was cancelled or was not begun.
    bool Finish(Transfer& slot, std::size_t& received);
    // True once a transfer here has ended because the device is gone (unplugged, or lost
    // from the bus), until the device object opens a device again: a reader need not wait out
    // its timeout for a device that cannot send.
    bool DeviceGone() const;

    // One transfer begun, waited for up to Timeout() and finished. `length` in: buffer size;
    // out: bytes received.
    bool Read(std::uint8_t* buffer, std::size_t& length);

    struct State;

  private:
    friend class Device;
    explicit BulkInEndpoint(Device& device);
    Device& m_device;
};

class Device {
  public:
    // Creates the object on a driver group and opens device 0 when there is one.
    explicit Device(const Guid& group);
    // Closes first: pending transfers are cancelled and reaped.
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const Guid& Group() const;

    // Number of attached devices of the group (at most 255). Takes a fresh look at the bus;
    // Open numbers the devices as this count saw them.
    std::uint8_t DeviceCount();

    // Opens device n (0-based) of the last count (taken now when none was taken yet).
    // Afterwards VendorId and ProductId name device n, also when the result is false because
    // the device could not be opened for use (permissions); they are 0 when there is no
    // device n. Any device held before is closed first.
    bool Open(int n);
    // Releases the device and its endpoints; the object can be opened again.
    void Close();
    bool IsOpen() const;

    std::uint16_t VendorId() const;
    std::uint16_t ProductId() const;
    // Whether the device chosen by Open is physical hardware (the libusb backend) rather than
    // a simulated one; false when there is no device n.
    bool IsHardware() const;

    // Resets the device. Pending transfers are aborted first. When the device re-enumerates
    // it is found again at its port and reopened transparently.
    bool Reset();
    // Cycles the device's port: a reset after which the device is expected to re-enumerate
    // (for example with a new program). The object then uses the device found at the same
    // port, from its next use on.
    bool CyclePort();

    // One vendor request on the control endpoint. `length` in: bytes to send, or the reply
    // buffer's size (at most kMaxControlData); out: bytes transferred. On an in transfer the
    // buffer holds the reply.
    bool VendorTransfer(const VendorRequest& request, std::uint8_t* data, std::size_t& length);

    BulkInEndpoint& BulkIn();

    struct State;

  private:
    friend class BulkInEndpoint;
    std::unique_ptr<State> m_state;
    BulkInEndpoint m_bulkIn;
};

// Which backend serves this process: "libusb", "sim", or "none" when the chosen one could not
// be loaded. The choice is made once, at the first use: OCELLAN_USB=sim selects the
// simulated bus (loaded from libsimulator_usb.so beside this library, or from the path in
// OCELLAN_USB_SIM_LIBRARY); unset or "libusb" selects real devices through libusb. A process
// that contains the simulated bus already (a test linked with it) always uses it.
std::string_view BackendName();
// Why no device can be reached (no backend, or libusb did not start), or empty.
std::string BackendProblem();

}  // namespace platform::usb
