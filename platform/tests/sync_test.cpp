/*
 * Checks the platform Event, Semaphore and CriticalSection wrappers through their public calls,
 * using real threads wherever waking or exclusion is being tested. For Event, the first
 * constructor argument picks manual reset: with false, a successful wait consumes the signal; with
 * true, the signal stays until Reset. Wait bounds are in milliseconds, and kInfinite or the
 * all-ones 32-bit value waits without limit. Cross-thread expectations go through Eventually, so a
 * slow scheduler delays a test instead of failing it.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using platform::CriticalSection;
using platform::Event;
using platform::kInfinite;
using platform::Semaphore;

namespace {

// Polls a condition for up to ten seconds; the bound only keeps a broken test from hanging.
template <typename Condition>
bool Eventually(Condition condition) {
    // The loop stops as soon as the condition holds, so a passing test waits only as long as it
    // has to.
    for (int i = 0; i < 10000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The condition is evaluated once more after the loop, so the result reflects the state at the
    // end of the bound.
    return condition();
}

}  // namespace

TEST(Event, AutoResetReleasesOneWaitPerSignalledState) {
    // false selects auto-reset, so one successful Wait clears the signal.
    Event event(false);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set();  // setting a set event changes nothing
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSet());
    // With the signal consumed, even a 10 ms wait times out.
    EXPECT_FALSE(event.Wait(10));

    // The second argument starts the event signalled; the first zero wait takes that signal, so
    // the next one fails.
    Event initially(false, true);
    EXPECT_TRUE(initially.Wait(0));
    EXPECT_FALSE(initially.Wait(0));

    event.Set();
    // Reset clears a pending signal before any waiter can take it.
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutoResetSetWakesExactlyOneOfTwoWaiters) {
    Event event(false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(kInfinite)) ++woken;
        });
    event.Set();
    // This only shows that one waiter woke; the sleep that follows gives a wrongly woken second
    // waiter time to show up before the count is checked.
    ASSERT_TRUE(Eventually([&] { return woken == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(event.IsSet());  // the release used the signal up
    // This second Set releases the remaining waiter; without it the join below would block
    // forever.
    event.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, 2);
}

TEST(Event, ManualResetStaysSetForEveryWaiterUntilReset) {
    // true selects manual reset, so one Set can release several waiters.
    Event event(true);
    EXPECT_FALSE(event.Wait(0));
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(kInfinite)) ++woken;
        });
    // One Set releases all three waiters, and the zero waits afterwards still succeed because
    // nothing cleared the signal.
    event.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, 3);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.Wait(10));
}

TEST(Event, BoundedWaitsEndAndMinusOneMeansNoLimit) {
    Event event(false);
    EXPECT_FALSE(event.Wait(25));  // returns, unsignalled
    std::atomic<bool> released{false};
    // The cast gives 4294967295; the test expects that value to mean no limit rather than a bound
    // of about 49.7 days.
    std::thread waiter([&] { released = event.Wait(static_cast<std::uint32_t>(-1)); });
    // After 30 ms the waiter must still be blocked, showing the value was not taken as a short
    // bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(released);
    event.Set();
    waiter.join();
    EXPECT_TRUE(released);
}

TEST(Semaphore, AReleasePastTheMaximumFailsAndChangesNothing) {
    struct Case {
        int initial, maximum, release;
        bool ok;
        int countAfter;
    };
    // Each case gives the initial count, the maximum, the release amount, whether Release
    // succeeds, and the count afterwards. For example, 1/2 +2 would reach 3, which is past 2, so
    // it fails and the count stays 1. Releases of 0 and -1 also fail.
    for (auto c : {Case{0, 1, 1, true, 1}, Case{1, 1, 1, false, 1}, Case{0, 2, 2, true, 2},
                   Case{1, 2, 2, false, 1}, Case{0, 3, 0, false, 0}, Case{0, 3, -1, false, 0},
                   Case{5, 2, 1, false, 2} /* initial clamped to the maximum */}) {
        SCOPED_TRACE(testing::Message() << c.initial << "/" << c.maximum << " +" << c.release);
        Semaphore semaphore(c.initial, c.maximum);
        // -7 is a sentinel that no case produces, so an unchanged value shows a failed Release did
        // not write previous.
        int previous = -7;
        EXPECT_EQ(semaphore.Release(c.release, &previous), c.ok);
        EXPECT_EQ(semaphore.Count(), c.countAfter);
        if (c.ok) {
            // On success, previous holds the count before the release, which is the initial count
            // after clamping.
            EXPECT_EQ(previous, std::min(c.initial, c.maximum));
        } else {
            EXPECT_EQ(previous, -7);
        }
    }
}

TEST(Semaphore, WaitTakesOneCountAndTimesOutAtZero) {
    Semaphore semaphore(2, 2);
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Wait(kInfinite));
    // Both counts are taken, so zero and 10 ms waits fail and leave the count at 0.
    EXPECT_FALSE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(10));
    EXPECT_EQ(semaphore.Count(), 0);
}

TEST(Semaphore, AsAFrameRingSignalItWakesTheReaderOncePerRelease) {
    // Maximum 1: a writer that releases while the reader has not yet taken the count loses
    // nothing the reader needs (it rechecks its own count), and never overflows.
    Semaphore ready(0, 1);
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop)
            if (ready.Wait(5)) ++taken;
    });
    int accepted = 0;
    for (int i = 0; i < 1000; ++i)
        if (ready.Release()) ++accepted;
    // Waiting for the count to drain to zero makes sure the reader took the last accepted release
    // before stop is set.
    ASSERT_TRUE(Eventually([&] { return ready.Count() == 0; }));
    stop = true;
    reader.join();
    EXPECT_EQ(taken, accepted);
    // The count starts at 0, so the first release cannot fail.
    EXPECT_GE(accepted, 1);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CriticalSection section;
    section.Enter();
    section.Enter();
    // TryEnter has to come from another thread, because the owning thread would succeed on this
    // recursive section.
    auto tryFromOtherThread = [&] {
        bool entered = false;
        std::thread other([&] {
            entered = section.TryEnter();
            if (entered) section.Leave();
        });
        other.join();
        return entered;
    };
    EXPECT_FALSE(tryFromOtherThread());
    section.Leave();
    EXPECT_FALSE(tryFromOtherThread());  // still held once
    section.Leave();
    EXPECT_TRUE(tryFromOtherThread());

    // lock_guard compiles only with lock and unlock members; nesting two guards exercises
    // recursion through that interface.
    std::lock_guard lock(section);  // a standard Lockable
    std::lock_guard again(section);
}
