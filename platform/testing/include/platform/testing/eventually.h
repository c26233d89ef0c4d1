#pragma once
// Waiting in tests for something another thread or process does.
#include <chrono>
#include <thread>

namespace platform::testing {

// Polls `condition` until it holds or `limit` has passed, and returns the last poll's result.
// The limit only keeps a broken test from hanging: it is never what a test measures.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace platform::testing
