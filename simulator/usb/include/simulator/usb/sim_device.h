#pragma once
// The base of every simulated USB device: identity, a vendor-request dispatcher, ordered logs
// of the requests it received and of the resets the host asked for, a bulk IN pipe that fills
// the host's queued transfers from a frame source, and a fault plan.
//
// A personality (a camera model, a flash, a cooler board) derives from SimDevice, registers
// its request handlers in its constructor, tells the pipe when it streams and how long a
// frame takes, and renders its frames (or hands a FrameSource of its own). Handlers, the
// frame source and every protected hook run with the device lock held, so a personality's
// state (its register files) needs no lock of its own; its public test accessors take the
// lock with Lock().
//
// The bulk pipe: while the device streams, a frame is produced every FramePeriod() on the
// bus clock. Its bytes fill the queued transfers in order; a transfer completes when it is
// full, or short when the frame ends in it. A frame that finds no transfer waits in the
// device; a newer frame replaces it while none of it has been sent, and is dropped while a
// part of it has. Clearing the endpoint's halt discards a part-sent frame.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/usb/backend.h"
#include "simulator/usb/fault_plan.h"

namespace simulator::usb {

using Direction = platform::usb::Direction;
using Duration = std::chrono::nanoseconds;
// Time on the bus clock, from the moment the bus was made.
using Time = std::chrono::nanoseconds;

struct DeviceInfo {
    DeviceInfo() = default;
    explicit DeviceInfo(std::uint16_t product) : productId(product) {}
    DeviceInfo& InGroup(const platform::usb::Guid& g) {
        group = g;
        return *this;
    }
    DeviceInfo& OfVendor(std::uint16_t vendor) {
        vendorId = vendor;
        return *this;
    }
    DeviceInfo& OnUsb2Port() {
        usb3Host = false;
        return *this;
    }
    // Tells the host it is physical hardware (as a device found through libusb would).
    DeviceInfo& AsHardware() {
        hardware = true;
        return *this;
    }

    std::uint16_t vendorId = platform::usb::kCameraVendorId;
    std::uint16_t productId = 0;
    // The driver group it binds to; by default the one its ids bind to (none for an
    // unknown product id, so the device is not counted).
    std::optional<platform::usb::Guid> group;
    // Plugged into a USB3 port (packets of 1024 bytes) rather than a USB2 one (512).
    bool usb3Host = true;
    bool hardware = false;
};

// One vendor request as a handler sees it.
struct VendorCall {
    Direction direction = Direction::Out;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    // Out: the data the host sent. In: room for the reply.
    std::span<std::uint8_t> data;
    // In: the size of the reply (starts at data.size()); a handler that replies less sets it.
    std::size_t replyLength = 0;
};

struct LoggedRequest {
    Direction direction = Direction::Out;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::vector<std::uint8_t> data;  // out: what was sent; in: the reply
    bool accepted = false;           // false: the device stalled the request
    Time time{};
};

struct PipeStats {
    std::uint64_t produced = 0;   // frames the device made while streaming
    std::uint64_t sent = 0;       // frames sent whole
    std::uint64_t dropped = 0;    // replaced or dropped before they were sent whole
    std::uint64_t late = 0;       // of those, never made: the bus's pump fell too far behind
    std::uint64_t skipped = 0;    // never sent by a fault plan
    std::uint64_t discarded = 0;  // part-sent frames thrown away (halt cleared, stop, reset)
    std::uint64_t submitted = 0;  // transfers the host queued
    std::uint64_t queued = 0;     // transfers queued now
};

// What the host reset, in the order it came: the bulk endpoint (its halt cleared) or the
// device.
enum class HostReset { Endpoint, Device };

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Size in bytes of the frame the device would send now.
    virtual std::size_t FrameBytes() = 0;
    // Fills `frame` (FrameBytes() bytes) with frame number `sequence`, made at `time`.
    virtual void RenderFrame(std::span<std::uint8_t> frame, std::uint64_t sequence, Time time) = 0;
};

class Bus;
class SimHandle;
class DevicePart;

class SimDevice {
  public:
    explicit SimDevice(DeviceInfo info);
    virtual ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    DeviceInfo Info() const;
    bool Attached() const;
    // Where it is plugged in (bus 1, one port).
    platform::usb::backend::PortPath Port() const;
    bool Streaming() const;
    PipeStats Stats() const;

    FaultPlan& Faults();

    // The requests received so far, oldest first (at most RequestLogLimit() of the newest).
    std::vector<LoggedRequest> RequestLog() const;
    void ClearRequestLog();
    void SetRequestLogLimit(std::size_t entries);
    // The endpoint and device resets the host asked for, oldest first (the newest 256).
    std::vector<HostReset> HostResets() const;

  protected:
    using Handler = std::function<bool(VendorCall&)>;

    // Registers the handler of one request code (in the constructor). A handler returns
    // false to stall the request.
    void OnRequest(std::uint8_t request, Handler handler);
    // Requests without a handler; the default stalls them.
    virtual bool UnhandledRequest(VendorCall& call);
    // Composes a reusable piece (a flash, a controller; see device_part.h) into this device:
    // it registers its handlers now and hears of device resets and port cycles before the
    // device's own hooks. The part must live as long as the device; add it after the
    // device's own handlers, so that a part sharing a request code can pass on what it does
    // not take.
    void AddPart(DevicePart& part);

    // Frame pacing: how long one frame takes now. Read when a frame is scheduled.
    virtual Duration FramePeriod() = 0;
    // Starts or stops the stream. Stopping discards the frame in flight.
    void SetStreaming(bool on);
    // Makes one frame `after` from now, then stops the stream (the frame is still sent), as a
    // sensor that reads out once when told to. SetStreaming ends it as any stream.
    void StreamOneFrame(Duration after);
    // Where frames come from (not owned; may be the device itself). None: no frames.
    void SetFrameSource(FrameSource* source);

    // A device reset by the host; the default stops streaming and discards the frame.
    virtual void OnDeviceReset();
    // The host cycled the port; the device re-enumerates. The default is a device reset.
    virtual void OnPortCycle();
    virtual void OnUnplug() {}
    virtual void OnReplug() {}

    // What Info() and Streaming() tell, for handlers and hooks (the lock is held already).
    const DeviceInfo& InfoLocked() const { return m_info; }
    bool StreamingLocked() const;

    // The device shows a new product id from now on (a controller that renumerates).
    void SetProductId(std::uint16_t productId);
    // The bus clock (0 while not on a bus).
    Time Now() const;

    // For a personality's own public accessors.
    std::unique_lock<std::mutex> Lock() const;

  private:
    friend class Bus;
    friend class SimHandle;
    friend class BulkPipe;
    friend class DevicePart;

    // Called by the bus with no lock held. Produces what is due at `now`.
    void RunDue(Time now);
    std::optional<Time> NextDue() const;
    void SetBus(Bus* bus);
    // Tells the bus what its clock must know after a change of the stream, the schedule or
    // the host's transfers (lock held).
    void ScheduleChanged();
    void HostChanged();
    void RecordHostReset(HostReset reset);  // lock held
    void UnplugLocked(std::optional<Duration> replugAfter);
    void Unplug(std::optional<Duration> replugAfter = std::nullopt);
    void Replug();

    // Host side, through a handle of the simulated backend.
    bool Claim(std::uint64_t handle, std::uint64_t generation);
    void Release(std::uint64_t handle);
    bool Control(std::uint64_t generation, const platform::usb::VendorRequest& request,
                 std::uint8_t* data, std::size_t& length);
    bool Submit(std::uint64_t generation, platform::usb::Transfer& transfer);
    void Cancel(platform::usb::Transfer& transfer);
    bool ClearHalt(std::uint64_t generation);
    bool Reset(std::uint64_t generation);
    // Re-enumerates; the new generation, or nullopt when the device is gone.
    std::optional<std::uint64_t> CyclePort(std::uint64_t generation);
    bool Current(std::uint64_t generation) const;
    std::uint64_t Generation() const;
    void SetPort(const platform::usb::backend::PortPath& port);

    mutable std::mutex m_mutex;
    DeviceInfo m_info;
    bool m_groupGiven;
    Bus* m_bus = nullptr;
    platform::usb::backend::PortPath m_port;
    bool m_attached = false;
    std::uint64_t m_generation = 1;
    std::uint64_t m_claimant = 0;
    std::optional<Time> m_replugAt;
    std::array<Handler, 256> m_handlers;
    std::vector<DevicePart*> m_parts;
    std::deque<LoggedRequest> m_log;
    std::size_t m_logLimit = 65536;
    std::deque<HostReset> m_hostResets;
    FaultPlan m_faults;
    std::unique_ptr<BulkPipe> m_pipe;
    std::uint64_t m_submittedSeen = 0;  // the pipe's submitted count at the last HostChanged
};

}  // namespace simulator::usb
