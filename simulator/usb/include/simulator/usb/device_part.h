#pragma once
// A reusable piece of a simulated device (a flash chip, a USB controller, a guide port) that
// a personality composes with SimDevice::AddPart instead of writing its requests again.
//
// A part registers its request handlers when it is added and may hear of device resets and
// port cycles. Handlers and hooks run with the device lock held, like the device's own; a
// part's public accessors for tests take that lock through Lock(), so they must not be called
// from inside a handler. A part belongs to one device and must outlive its use by it (make it
// a member of the personality).
#include <cstdint>
#include <functional>
#include <mutex>

#include "simulator/usb/sim_device.h"

namespace simulator::usb {

class DevicePart {
  public:
    DevicePart() = default;
    virtual ~DevicePart() = default;
    DevicePart(const DevicePart&) = delete;
    DevicePart& operator=(const DevicePart&) = delete;

  protected:
    using Handler = std::function<bool(VendorCall&)>;

    // Called once by AddPart: the place to Handle() the part's requests.
    virtual void RegisterRequests() = 0;
    virtual void OnDeviceReset() {}
    virtual void OnPortCycle() {}

    // Takes a request code and gives back the handler that had it before (empty when none),
    // for a part that serves only some meanings of a code and passes the rest on.
    Handler Handle(std::uint8_t request, Handler handler);

    // The device's lock for the part's accessors (not held while the part is not added).
    std::unique_lock<std::mutex> Lock() const;
    // From handlers and hooks only (the lock is held there).
    void SetProductId(std::uint16_t productId);
    Time Now() const;

  private:
    friend class SimDevice;
    SimDevice* m_device = nullptr;
};

// A fault shared by the parts that are read back after writing: the next reads come back
// with one byte changed, as a marginal cell or a disturbed transfer would.
class ReadBackFaults {
  public:
    void CorruptNext(int reads) { m_remaining = reads; }
    int Remaining() const { return m_remaining; }
    // Changes the middle byte of a read reply while faults remain.
    void Apply(std::span<std::uint8_t> reply);

  private:
    int m_remaining = 0;
};

}  // namespace simulator::usb
