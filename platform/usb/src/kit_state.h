#pragma once
// The kit's own state behind the public device, endpoint and transfer objects.
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/usb/backend.h"
#include "platform/usb/device.h"

namespace platform::usb {

enum class Phase : std::uint8_t { Idle, Pending, Done };

struct BulkInEndpoint::State {
    // Guards every Transfer::State bound to this endpoint and the list below.
    mutable std::mutex mutex;
    std::condition_variable changed;   // a transfer ended or was unpinned
    Transfer::State* bound = nullptr;  // slots begun here and not yet finished
    std::uint64_t abortEpoch = 0;
    std::size_t transferSize = 0;
    int timeoutMs = 1000;
    bool deviceGone = false;  // a transfer ended with "no device"
};

struct Transfer::State {
    Transfer* owner = nullptr;
    BulkInEndpoint::State* endpoint = nullptr;  // set from Begin until Finish
    backend::Handle* handle = nullptr;          // what it was submitted on
    std::uint8_t* buffer = nullptr;
    std::size_t length = 0;
    std::size_t received = 0;
    Phase phase = Phase::Idle;
    backend::Status status = backend::Status::Error;
    // While pinned, a thread is inside the backend's Cancel for this slot, so the slot must
    // not be released or begun again.
    int pins = 0;
    bool cancelWanted = false;    // an Abort still has to cancel it
    std::uint64_t abortMark = 0;  // the latest Abort that waits for it
    Transfer::State* boundNext = nullptr;
    Transfer::State* boundPrev = nullptr;
    Transfer* backendNext = nullptr;
    Transfer* backendPrev = nullptr;
    std::unique_ptr<backend::TransferData> data;
};

struct Device::State {
    backend::Backend* backend = nullptr;
    Guid group;
    std::vector<backend::DeviceRecord> devices;  // the last count, in order
    bool counted = false;
    int index = -1;  // the device chosen by Open, or -1
    backend::DeviceRecord chosen;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool hardware = false;

    std::mutex handleMutex;  // the handle is made on first use when Open could not
    std::unique_ptr<backend::Handle> handle;

    BulkInEndpoint::State bulk;
};

namespace detail {
// The backend that serves this process, chosen on first call; null when none could start.
backend::Backend* ActiveBackend();

// The handle of the chosen device when it is open, without opening it.
backend::Handle* CurrentHandle(Device::State& device);
// The handle of the chosen device, opened now when Open could not; null when none.
backend::Handle* OpenedHandle(Device::State& device);
// As OpenedHandle, with the interface claimed; null when the claim fails.
backend::Handle* ClaimedHandle(Device::State& device);

bool AbortEndpoint(BulkInEndpoint::State& endpoint);
// Cancels, reaps and releases every slot bound to the endpoint (the device is closing).
void UnbindAll(BulkInEndpoint::State& endpoint);
}  // namespace detail

}  // namespace platform::usb
