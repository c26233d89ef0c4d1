/*
 * Event and Semaphore are built from a mutex and a condition variable. Waits are limited in
 * milliseconds, or unlimited with kInfinite. A manual-reset Event wakes every waiter and stays set
 * until Reset; an auto-reset one wakes one waiter and clears itself when it releases that waiter.
 * The semaphore count stays between 0 and the maximum.
 */
#include "platform/sync.h"

#include <algorithm>
#include <chrono>

namespace platform {

namespace {

// Waits on `cv` until `ready` holds, for at most timeoutMs (kInfinite: no limit).
template <typename Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
             std::uint32_t timeoutMs, Ready ready) {
    if (timeoutMs == kInfinite) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet)
    : m_manualReset(manualReset), m_set(initiallySet) {}

void Event::Set() {
    {
        std::lock_guard lock(m_mutex);
        if (m_set) return;
        m_set = true;
        ++m_setCount;
    }
    if (m_manualReset)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void Event::Reset() {
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::Wait(std::uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    // A manual event that is set and reset before the waiter wakes still releases it. For example,
    // the count starts at 5, Set makes it 6, Reset clears m_set, and since 6 != 5 the waiter goes
    // on.
    const std::uint64_t setCountAtStart = m_setCount;
    bool released = WaitFor(m_changed, lock, timeoutMs, [&] {
        return m_set || (m_manualReset && m_setCount != setCountAtStart);
    });
    if (released && !m_manualReset) m_set = false;
    return released;
}

bool Event::IsSet() const {
    std::lock_guard lock(m_mutex);
    return m_set;
}

// The maximum is at least 1, and the start count is clamped into range: (5, 3) gives 3, and (-1,
// 0) gives 0 with a maximum of 1.
Semaphore::Semaphore(int initialCount, int maximumCount)
    : m_maximum(std::max(maximumCount, 1)), m_count(std::clamp(initialCount, 0, m_maximum)) {}

bool Semaphore::Release(int count, int* previousCount) {
    {
        std::lock_guard lock(m_mutex);
        // A release that would pass the maximum changes nothing; for example, with maximum 3 and
        // count 2, Release(2) is refused.
        if (count < 1 || count > m_maximum - m_count) return false;
        if (previousCount) *previousCount = m_count;
        m_count += count;
    }
    if (count == 1)
        m_released.notify_one();
    else
        m_released.notify_all();
    return true;
}

bool Semaphore::Wait(std::uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (!WaitFor(m_released, lock, timeoutMs, [&] { return m_count > 0; })) return false;
    --m_count;
    return true;
}

int Semaphore::Count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

}  // namespace platform
