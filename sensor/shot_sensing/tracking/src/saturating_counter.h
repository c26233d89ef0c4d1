#pragma once
// The tracking's counters grow by a step every frame while the tee is idle; they stop at the
// largest int instead of overflowing into negative values, which would read as "just reset".
#include <atomic>
#include <climits>

// Adds a positive step. A write of another thread in between (the partner's or the main
// window's reset) is never lost: the addition applies before or after it, whole.
inline void AddSaturating(std::atomic<int>& counter, int step) {
    int value = counter.load(std::memory_order_relaxed);
    while (!counter.compare_exchange_weak(value, value > INT_MAX - step ? INT_MAX : value + step,
                                          std::memory_order_relaxed)) {
    }
}
