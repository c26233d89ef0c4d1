// The transfer state machine: begin, wait, finish, cancel-and-reap and abort, the same for
// every backend.
//
// A slot is Idle until Begin binds it to an endpoint (Pending), the backend's completion
// makes it Done, and Finish releases it (Idle again). A slot is released only once its
// transfer has ended, so the backend can never write into a buffer that was handed back.
#include <algorithm>
#include <chrono>

#include "kit_state.h"

namespace platform::usb {

namespace {

using Lock = std::unique_lock<std::mutex>;

void LinkBound(BulkInEndpoint::State& ep, Transfer::State& t) {
    t.boundPrev = nullptr;
    t.boundNext = ep.bound;
    if (ep.bound) ep.bound->boundPrev = &t;
    ep.bound = &t;
}

void UnlinkBound(BulkInEndpoint::State& ep, Transfer::State& t) {
    if (t.boundPrev)
        t.boundPrev->boundNext = t.boundNext;
    else
        ep.bound = t.boundNext;
    if (t.boundNext) t.boundNext->boundPrev = t.boundPrev;
    t.boundNext = t.boundPrev = nullptr;
}

// Asks the backend to end a pending slot and waits until it has ended and no other thread
// is still cancelling it. Called with the endpoint lock held; drops it around the backend.
void CancelAndReap(BulkInEndpoint::State& ep, Transfer::State& t, Lock& lock) {
    if (t.phase == Phase::Pending) {
        ++t.pins;
        backend::Handle* handle = t.handle;
        lock.unlock();
        handle->Cancel(*t.owner);
        lock.lock();
        --t.pins;
        ep.changed.notify_all();
        ep.changed.wait(lock, [&] { return t.phase != Phase::Pending; });
    }
    ep.changed.wait(lock, [&] { return t.pins == 0; });
}

// Ends whatever the slot is bound to and makes it Idle.
void Release(Transfer::State& t) {
    BulkInEndpoint::State* ep = t.endpoint;
    if (!ep) return;
    Lock lock(ep->mutex);
    CancelAndReap(*ep, t, lock);
    UnlinkBound(*ep, t);
    t.endpoint = nullptr;
    t.handle = nullptr;
    t.phase = Phase::Idle;
}

}  // namespace

namespace detail {

bool AbortEndpoint(BulkInEndpoint::State& ep) {
    Lock lock(ep.mutex);
    std::uint64_t epoch = ++ep.abortEpoch;
    for (auto* t = ep.bound; t; t = t->boundNext) {
        if (t->phase == Phase::Pending) {
            t->abortMark = epoch;
            t->cancelWanted = true;
        }
    }
    // The backend is called without the lock, so the list may change meanwhile: start over
    // after every cancel. A pinned slot cannot be released or begun again under our feet.
    for (;;) {
        Transfer::State* next = nullptr;
        for (auto* t = ep.bound; t && !next; t = t->boundNext)
            if (t->cancelWanted) next = t;
        if (!next) break;
        next->cancelWanted = false;
        if (next->phase != Phase::Pending) continue;
        ++next->pins;
        backend::Handle* handle = next->handle;
        lock.unlock();
        handle->Cancel(*next->owner);
        lock.lock();
        --next->pins;
        ep.changed.notify_all();
    }
    ep.changed.wait(lock, [&] {
        for (auto* t = ep.bound; t; t = t->boundNext)
            if (t->phase == Phase::Pending && t->abortMark >= epoch) return false;
        return true;
    });
    return true;
}

void UnbindAll(BulkInEndpoint::State& ep) {
    Lock lock(ep.mutex);
    while (ep.bound) {
        Transfer::State& t = *ep.bound;
        CancelAndReap(ep, t, lock);
        UnlinkBound(ep, t);
        t.endpoint = nullptr;
        t.handle = nullptr;
        t.phase = Phase::Idle;
    }
}

}  // namespace detail

Transfer::Transfer() : m_state(std::make_unique<State>()) {
    m_state->owner = this;
}

Transfer::~Transfer() {
    Release(*m_state);
}

BulkInEndpoint::BulkInEndpoint(Device& device) : m_device(device) {}

void BulkInEndpoint::SetTransferSize(std::size_t bytes) {
    backend::Handle* handle = detail::CurrentHandle(*m_device.m_state);
    std::size_t packet = handle ? handle->MaxPacketSize() : 512;
    if (packet == 0) packet = 512;
    std::lock_guard lock(m_device.m_state->bulk.mutex);
    m_device.m_state->bulk.transferSize = (bytes + packet - 1) / packet * packet;
}

std::size_t BulkInEndpoint::TransferSize() const {
    std::lock_guard lock(m_device.m_state->bulk.mutex);
    return m_device.m_state->bulk.transferSize;
}

void BulkInEndpoint::SetTimeout(int ms) {
    std::lock_guard lock(m_device.m_state->bulk.mutex);
    m_device.m_state->bulk.timeoutMs = ms;
}

int BulkInEndpoint::Timeout() const {
    std::lock_guard lock(m_device.m_state->bulk.mutex);
    return m_device.m_state->bulk.timeoutMs;
}

bool BulkInEndpoint::Abort() {
    if (!detail::CurrentHandle(*m_device.m_state)) return false;
    return detail::AbortEndpoint(m_device.m_state->bulk);
}

bool BulkInEndpoint::Reset() {
    backend::Handle* handle = detail::ClaimedHandle(*m_device.m_state);
    return handle && handle->ClearHalt();
}

bool BulkInEndpoint::Begin(Transfer& slot, std::uint8_t* buffer, std::size_t length) {
    Transfer::State& t = *slot.m_state;
    BulkInEndpoint::State& ep = m_device.m_state->bulk;
    Release(t);
    backend::Handle* handle = detail::ClaimedHandle(*m_device.m_state);
    {
        std::lock_guard lock(ep.mutex);
        t.endpoint = &ep;
        t.handle = handle;
        t.buffer = buffer;
        t.length = length;
        t.received = 0;
        t.abortMark = 0;
        t.cancelWanted = false;
        t.status = backend::Status::Error;
        t.phase = handle ? Phase::Pending : Phase::Done;
        LinkBound(ep, t);
    }
    if (!handle) return false;
    if (handle->Submit(slot)) return true;
    std::lock_guard lock(ep.mutex);
    t.phase = Phase::Done;
    t.status = backend::Status::Error;
    t.received = 0;
    ep.changed.notify_all();
    return false;
}

bool BulkInEndpoint::Wait(Transfer& slot, int timeoutMs) {
    Transfer::State& t = *slot.m_state;
    BulkInEndpoint::State& ep = m_device.m_state->bulk;
    Lock lock(ep.mutex);
    if (t.endpoint != &ep) return false;
    auto ended = [&] { return t.phase != Phase::Pending; };
    if (timeoutMs < 0)
        ep.changed.wait(lock, ended);
    else
        ep.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
    return ended();
}

bool BulkInEndpoint::IsPending(const Transfer& slot) const {
    const Transfer::State& t = *slot.m_state;
    BulkInEndpoint::State& ep = m_device.m_state->bulk;
    std::lock_guard lock(ep.mutex);
    return t.endpoint == &ep && t.phase == Phase::Pending;
}

bool BulkInEndpoint::Finish(Transfer& slot, std::size_t& received) {
    received = 0;
    Transfer::State& t = *slot.m_state;
    BulkInEndpoint::State& ep = m_device.m_state->bulk;
    Lock lock(ep.mutex);
    if (t.endpoint != &ep) return false;
    CancelAndReap(ep, t, lock);
    received = t.received;
    bool ok = t.status == backend::Status::Completed;
    UnlinkBound(ep, t);
    t.endpoint = nullptr;
    t.handle = nullptr;
    t.phase = Phase::Idle;
    return ok;
}

bool BulkInEndpoint::DeviceGone() const {
    BulkInEndpoint::State& ep = m_device.m_state->bulk;
    std::lock_guard lock(ep.mutex);
    return ep.deviceGone;
}

bool BulkInEndpoint::Read(std::uint8_t* buffer, std::size_t& length) {
    Transfer slot;
    std::size_t wanted = length;
    length = 0;
    if (!Begin(slot, buffer, wanted)) {
        Finish(slot, length);
        return false;
    }
    Wait(slot, Timeout());
    return Finish(slot, length);
}

namespace backend {

std::uint8_t* TransferAccess::Buffer(Transfer& t) {
    return t.m_state->buffer;
}
std::size_t TransferAccess::Length(const Transfer& t) {
    return t.m_state->length;
}
std::unique_ptr<TransferData>& TransferAccess::Data(Transfer& t) {
    return t.m_state->data;
}
Transfer*& TransferAccess::Next(Transfer& t) {
    return t.m_state->backendNext;
}
Transfer*& TransferAccess::Prev(Transfer& t) {
    return t.m_state->backendPrev;
}

void Complete(Transfer& transfer, Status status, std::size_t bytes) {
    Transfer::State& t = *transfer.m_state;
    // Stable while the transfer is pending: Begin set it before submitting.
    BulkInEndpoint::State* ep = t.endpoint;
    if (!ep) return;
    std::lock_guard lock(ep->mutex);
    if (t.phase != Phase::Pending) return;
    t.status = status;
    if (status == Status::NoDevice) ep->deviceGone = true;
    t.received = std::min(bytes, t.length);
    t.phase = Phase::Done;
    // Under the lock: once a waiter sees Done it may free the device, endpoint included.
    ep->changed.notify_all();
}

}  // namespace backend

}  // namespace platform::usb
