#pragma once
// Events, counting semaphores and critical sections with the semantics of their Windows
// namesakes, which the capture workers and the frame ring rely on.
//
// Every Wait takes milliseconds: kInfinite (0xFFFFFFFF, what -1 becomes) waits without
// limit, any other value is an upper bound (0 only tests). Wait returns true when it took
// the signal or the count, false when the time ran out. Waits measure real monotonic time;
// they do not follow the injectable clock of clock.h.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/timeout.h"

namespace platform {

// Auto-reset (manualReset false): Set releases one waiter, or, when none waits, lets the next
// Wait through; either way the event is unsignalled again afterwards. Setting a signalled
// event changes nothing (two Sets before a Wait release one Wait).
// Manual-reset (manualReset true): Set releases every waiter and every later Wait until
// Reset. A thread already waiting when Set is called is released even if Reset follows at
// once.
class Event {
  public:
    explicit Event(bool manualReset, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool Wait(std::uint32_t timeoutMs);
    bool IsSet() const;

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    const bool m_manualReset;
    bool m_set;
    std::uint64_t m_setCount = 0;  // lets a manual-reset waiter see a Set that a Reset hid
};

// A counting semaphore between 0 and a maximum. Release fails, changing nothing, when it
// would take the count above the maximum or is asked to release fewer than 1.
// The constructor clamps its arguments: maximum at least 1, initial count 0 .. maximum.
class Semaphore {
  public:
    Semaphore(int initialCount, int maximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // On success the count before the release goes to *previousCount when given.
    bool Release(int count = 1, int* previousCount = nullptr);
    // Takes one from the count, waiting for it to be above 0.
    bool Wait(std::uint32_t timeoutMs);
    int Count() const;
    int Maximum() const { return m_maximum; }

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    const int m_maximum;
    int m_count;
};

// A recursive lock: the owning thread may enter again and must leave as often as it
// entered. Also a standard Lockable, for std::lock_guard and std::unique_lock.
class CriticalSection {
  public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

  private:
    std::recursive_mutex m_mutex;
};

}  // namespace platform
