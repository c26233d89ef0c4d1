#include "core/CFrameRing.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

CFrameRing::CFrameRing(int slotSize) : m_slotSize(slotSize > 0 ? slotSize : 0) {
    for (auto& slot : m_slot)
        slot = ZeroedBuffer<unsigned char>(static_cast<std::size_t>(m_slotSize));
}

CFrameRing::~CFrameRing() {
    Close();
    std::unique_lock lock(m_lock);
    {
        const Waiting waiting(m_waiters);
        m_changed.wait(lock, [this] { return m_readersInside == 0 && !m_writing; });
    }
    lock.unlock();
    // A writer that has left may still be sending its wake-up: a few instructions.
    while (m_notifying.load(std::memory_order_acquire) > 0) std::this_thread::yield();
}

void CFrameRing::NotifyWaiters() {
    // Most changes find nobody waiting (the reader takes a frame that is already queued, or
    // its read ends with nothing behind it): the wake-up is spared then.
    if (m_waiters > 0) m_changed.notify_all();
}

template <class Fill>
bool CFrameRing::Write(int length, Fill fill) {
    if (length < 0 || length > m_slotSize) return false;
    ZeroedBuffer<unsigned char>* slot;
    {
        std::lock_guard lock(m_lock);
        if (m_closed || m_writing || m_readyCount >= 2) return false;
        m_writing = true;
        slot = &m_slot[m_writeIndex];
    }
    // The reader never touches this slot while fewer than two frames are queued.
    fill(*slot);
    bool wake;
    {
        std::lock_guard lock(m_lock);
        m_writing = false;
        m_writeIndex = (m_writeIndex + 1) % 2;
        ++m_readyCount;
        m_reader.Added(m_readyCount);
        // Also wakes a Clear or the destructor waiting for this copy to end. The wake-up goes
        // out once the lock is left, so that the woken reader does not find it still held and
        // sleep a second time; the destructor waits until the wake-up is out.
        wake = m_waiters > 0;
        if (wake) m_notifying.fetch_add(1, std::memory_order_relaxed);
    }
    if (wake) {
        m_changed.notify_all();
        m_notifying.fetch_sub(1, std::memory_order_release);
    }
    return true;
}

bool CFrameRing::WriteFrame(const unsigned char* frame, int length) {
    if (frame == nullptr) return false;
    return Write(length, [&](ZeroedBuffer<unsigned char>& slot) {
        std::memcpy(slot.get(), frame, static_cast<std::size_t>(length));
    });
}

bool CFrameRing::WriteFrame(ZeroedBuffer<unsigned char>& frame, int length) {
    if (!Exchangeable(frame)) return WriteFrame(frame.get(), length);
    return Write(length, [&](ZeroedBuffer<unsigned char>& slot) { std::swap(slot, frame); });
}

bool CFrameRing::WaitForFrame(std::unique_lock<std::mutex>& lock, unsigned long timeoutMs) {
    const auto available = [this] { return m_readyCount > 0 && !m_reading; };
    const auto ready = [&] { return m_closed || m_sourceGone || available(); };
    // The reader comes for the next frame: it works on none meanwhile.
    if (m_readyCount == 0 && !m_closed) m_reader.Waits();
    const Waiting waiting(m_waiters);
    if (timeoutMs >= kWaitForever)
        m_changed.wait(lock, ready);
    else if (timeoutMs > 0)
        platform::clock::WaitFor(m_changed, lock, std::chrono::milliseconds(timeoutMs), ready);
    // What was queued before the source went is still taken.
    return !m_closed && available();
}

bool CFrameRing::PeekFrame(unsigned char* dst, int length, unsigned long timeoutMs) {
    if (length < 0 || length > m_slotSize || (dst == nullptr && length > 0)) return false;
    std::unique_lock lock(m_lock);
    ++m_readersInside;
    // The writer leaves the oldest queued slot alone: the copy is made under the lock, as a
    // look at a frame's first bytes is short.
    const bool available = WaitForFrame(lock, timeoutMs);
    if (available) std::memcpy(dst, m_slot[m_readIndex].get(), static_cast<std::size_t>(length));
    --m_readersInside;
    NotifyWaiters();
    return available;
}

template <class Drain>
bool CFrameRing::Read(int length, unsigned long timeoutMs, Drain drain) {
    if (length < 0 || length > m_slotSize) return false;
    std::unique_lock lock(m_lock);
    ++m_readersInside;
    if (!WaitForFrame(lock, timeoutMs)) {
        --m_readersInside;
        NotifyWaiters();
        return false;
    }
    m_reading = true;
    ZeroedBuffer<unsigned char>& slot = m_slot[m_readIndex];
    lock.unlock();
    // The writer leaves this slot alone until the read index moves past it.
    drain(slot);
    lock.lock();
    m_reading = false;
    m_readIndex = (m_readIndex + 1) % 2;
    m_readyCount = m_readyCount > 0 ? m_readyCount - 1 : 0;
    m_reader.Took(m_readyCount);
    --m_readersInside;
    // Notified under the lock: once it is released the destructor may free the ring.
    NotifyWaiters();
    return true;
}

bool CFrameRing::ReadFrame(unsigned char* dst, int length, unsigned long timeoutMs) {
    if (dst == nullptr && length > 0) return false;
    return Read(length, timeoutMs, [&](const ZeroedBuffer<unsigned char>& slot) {
        std::memcpy(dst, slot.get(), static_cast<std::size_t>(length));
    });
}

bool CFrameRing::ReadFrame(ZeroedBuffer<unsigned char>& dst, int length, unsigned long timeoutMs) {
    if (!Exchangeable(dst)) return ReadFrame(dst.get(), length, timeoutMs);
    return Read(length, timeoutMs,
                [&](ZeroedBuffer<unsigned char>& slot) { std::swap(slot, dst); });
}

void CFrameRing::Clear() {
    std::unique_lock lock(m_lock);
    const Waiting waiting(m_waiters);
    m_changed.wait(lock, [this] { return !m_reading && !m_writing; });
    m_writeIndex = 0;
    m_readIndex = 0;
    m_readyCount = 0;
    m_reader.Clear();
}

void CFrameRing::LetReaderGo() {
    std::lock_guard lock(m_lock);
    m_reader.Clear();
}

void CFrameRing::Close() {
    std::lock_guard lock(m_lock);
    m_closed = true;
    // Nothing waits for a closed ring's frames.
    m_reader.Clear();
    NotifyWaiters();
}

void CFrameRing::SetSourceGone(bool gone) {
    std::lock_guard lock(m_lock);
    m_sourceGone = gone;
    NotifyWaiters();
}

bool CFrameRing::IsSourceGone() const {
    std::lock_guard lock(m_lock);
    return m_sourceGone;
}

bool CFrameRing::IsClosed() const {
    std::lock_guard lock(m_lock);
    return m_closed;
}

int CFrameRing::ReadersInside() const {
    std::lock_guard lock(m_lock);
    return m_readersInside;
}
