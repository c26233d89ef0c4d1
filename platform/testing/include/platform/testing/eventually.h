#pragma once
// Waiting in tests for something another thread or process does.
#include <chrono>
#include <thread>

namespace platform::testing {

// Polls `condition` every `every` until it holds or `limit` has passed, and returns the last
// poll's result. The limit only keeps a broken test from hanging: it is never what a test
// measures. A poll that costs much (one that starts programs) asks less often.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60),
                std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(every);
    }
    return true;
}

// The same for a condition that a thread reaches through a long stretch of work at whatever
// speed the machine gives it (minutes of simulated time, say): polls until `condition` holds
// and gives up only once `progress()` has not changed for `stall`, so a slow machine only
// takes longer while a thread that stopped still fails.
template <typename Condition, typename Progress>
bool EventuallyWhileMoving(Condition condition, Progress progress,
                           std::chrono::milliseconds stall = std::chrono::seconds(60)) {
    auto last = progress();
    auto end = std::chrono::steady_clock::now() + stall;
    while (!condition()) {
        const auto now = std::chrono::steady_clock::now();
        if (const auto seen = progress(); seen != last) {
            last = seen;
            end = now + stall;
        } else if (now >= end) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace platform::testing
