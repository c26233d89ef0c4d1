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

}  // namespace platform::testing
