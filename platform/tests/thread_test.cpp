/*
 * Exercises platform::Thread with real threads. Each test starts a body with ThreadSettings (name,
 * priority, processor mask), then checks two things: what the system reports from inside the body
 * about name, scheduling policy and affinity, and, from outside, the Start result fields and Join
 * behaviour. Join takes a millisecond bound; it returns false while the thread still runs, and
 * true once the thread is joined or when there is nothing to join. Real-time tests set
 * SORVANE_NO_REALTIME through ScopedEnv, and because permission to use SCHED_FIFO varies by host,
 * expectations branch on the reported PriorityResult.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"

namespace {

using platform::Event;
using platform::kInfinite;
using platform::ProcessorMask;
using platform::Thread;
using platform::ThreadPriority;
using platform::ThreadSettings;

std::string CurrentThreadName() {
    char name[16] = {};
    // Linux thread names fit in 16 bytes including the terminator; if the call fails, the buffer
    // stays empty.
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

int CurrentPolicy() {
    int policy = -1;
    sched_param param{};
    // policy stays -1 if the query fails, which matches no real policy.
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

ProcessorMask AllProcessors() {
    ProcessorMask all;
    // Adds indexes 0 to count-1, the mask a thread is expected to report when no affinity was
    // applied to it.
    for (int k = 0; k < static_cast<int>(platform::GetProcessorCount()); ++k) all.Add(k);
    return all;
}

}  // namespace

TEST(Thread, TimedJoinReportsARunningThreadAndLeavesItJoinable) {
    // Manual reset, so the single Set later releases the body however late it reaches its wait.
    Event release(true);
    Thread thread;
    ASSERT_TRUE(thread.Start({"worker"}, [&] { release.Wait(kInfinite); }).started);

    // A 20 ms join on a blocked thread times out without giving up the thread.
    EXPECT_FALSE(thread.Join(20));
    EXPECT_TRUE(thread.Joinable());
    EXPECT_FALSE(thread.Ended());
    EXPECT_FALSE(thread.Join(0));

    release.Set();
    EXPECT_TRUE(thread.Join(kInfinite));
    EXPECT_FALSE(thread.Joinable());
    EXPECT_TRUE(thread.Ended());
    EXPECT_TRUE(thread.Join(0));  // nothing left to join
}

TEST(Thread, DestructorStillJoinsAThreadWhoseTimedJoinFailed) {
    // The thread uses an object that dies right after the Thread: it must be joined first.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        struct Worker {
            Event go{true};
            std::atomic<int> used{0};
            Thread thread;  // last member: destroyed, and so joined, before the others
        } worker;
        ASSERT_TRUE(worker.thread
                        .Start({"user"},
                               [&worker, finished] {
                                   worker.go.Wait(kInfinite);
                                   std::this_thread::sleep_for(std::chrono::milliseconds(30));
                                   worker.used = 1;
                                   *finished = true;
                               })
                        .started);
        // The failed timed join must leave the thread joinable, so destroying worker still joins
        // it before go and used are destroyed. The 30 ms sleep makes the body outlive the end of
        // the scope.
        EXPECT_FALSE(worker.thread.Join(5));
        worker.go.Set();
    }
    // finished is shared, so it outlives worker; true here shows that destruction waited for the
    // body.
    EXPECT_TRUE(*finished);
}

TEST(Thread, JoinFromTheThreadItselfFailsInsteadOfDeadlocking) {
    Thread thread;
    std::atomic<int> selfJoin{-1};
    Event started(true);
    ASSERT_TRUE(thread
                    .Start({"self"},
                           [&] {
                               started.Wait(kInfinite);
                               // A self-join has to return false rather than block; selfJoin stays
                               // -1 until the body reports.
                               selfJoin = thread.Join(kInfinite) ? 1 : 0;
                           })
                    .started);
    started.Set();
    // This outer join can finish only because the self-join returned.
    EXPECT_TRUE(thread.Join(kInfinite));
    EXPECT_EQ(selfJoin, 0);
}

TEST(Thread, StartRefusesWhileAThreadIsHeldAndMoveAssignmentJoinsFirst) {
    Event release(true);
    std::atomic<bool> firstEnded{false};
    Thread thread;
    ASSERT_TRUE(thread
                    .Start({"first"},
                           [&] {
                               release.Wait(kInfinite);
                               firstEnded = true;
                           })
                    .started);
    // Start on a Thread that still holds a running thread fails with device_or_resource_busy.
    auto second = thread.Start({"second"}, [] {});
    EXPECT_FALSE(second.started);
    EXPECT_EQ(second.error, std::errc::device_or_resource_busy);

    Thread replacement;
    ASSERT_TRUE(replacement.Start({"replacement"}, [] {}).started);
    release.Set();
    thread = std::move(replacement);  // waits for "first"
    // firstEnded being true straight after the assignment shows the old thread was joined before
    // the new one was taken over.
    EXPECT_TRUE(firstEnded);
    // This joins the moved-in replacement thread.
    EXPECT_TRUE(thread.Join(kInfinite));
}

TEST(Thread, NameAndSwitchedOffRealtimeAreAppliedBeforeTheBodyRuns) {
    // The value 1 switches real-time off, so kTimeCritical is reported as kSwitchedOff and the
    // body runs under SCHED_OTHER.
    platform::testing::ScopedEnv noRealtime("SORVANE_NO_REALTIME", "1");
    std::string name;
    int policy = -1;
    Thread thread;
    ThreadSettings settings{"a-very-long-thread-name", ThreadPriority::kTimeCritical, {}};
    auto start = thread.Start(settings, [&] {
        // These are read inside the body, so they show settings that were in place before it ran.
        name = CurrentThreadName();
        policy = CurrentPolicy();
    });
    ASSERT_TRUE(start.started);
    EXPECT_EQ(start.priority, platform::PriorityResult::kSwitchedOff);
    ASSERT_TRUE(thread.Join(kInfinite));
    EXPECT_EQ(name, "a-very-long-thr");  // the system keeps 15 bytes
    EXPECT_EQ(policy, SCHED_OTHER);
}

TEST(Thread, AffinityIsInPlaceFromTheFirstInstructionOfTheBody) {
    const int n = static_cast<int>(platform::GetProcessorCount());
    struct Case {
        ProcessorMask mask;
        bool applied;
    };
    // Single(n-1) and Single(0) name real processors. Single(n) is past the last one, Single(-1)
    // is negative, and an empty mask names none; each of the last three is expected to be refused
    // with invalid_argument.
    for (const auto& c :
         {Case{ProcessorMask::Single(n - 1), true}, Case{ProcessorMask::Single(0), true},
          Case{ProcessorMask::Single(n), false},   // no such processor
          Case{ProcessorMask::Single(-1), false},  // n-3 on a two-processor host
          Case{ProcessorMask(), false}}) {
        SCOPED_TRACE(testing::Message() << "mask of " << c.mask.Members().size() << " members");
        // -2 differs from sched_getcpu's error value of -1, so a cpu the body never set stays
        // recognisable.
        int cpu = -2;
        ProcessorMask seen;
        Thread thread;
        auto start = thread.Start({"pinned", ThreadPriority::kNormal, c.mask}, [&] {
            cpu = sched_getcpu();
            std::error_code error;
            seen = platform::host::CurrentThreadAffinity(error);
        });
        ASSERT_TRUE(start.started);  // a refused affinity never stops the thread
        ASSERT_TRUE(thread.Join(kInfinite));
        EXPECT_EQ(start.affinityApplied, c.applied);
        if (c.applied) {
            // Mask members are platform indexes; SystemProcessorId maps the first one to the id
            // that sched_getcpu reports.
            EXPECT_EQ(cpu, platform::SystemProcessorId(c.mask.Members()[0]));
            EXPECT_EQ(seen, c.mask);
        } else {
            EXPECT_EQ(start.affinityError, std::errc::invalid_argument);
            // When the mask is refused, the thread keeps the full set of processors.
            EXPECT_EQ(seen, AllProcessors());
        }
    }
}

TEST(Thread, ANewThreadGetsTheProcessAffinityNotItsPinnedCreators) {
    Thread creator;
    ProcessorMask childSees;
    ASSERT_TRUE(creator
                    .Start({"creator", ThreadPriority::kNormal, ProcessorMask::Single(0)},
                           [&] {
                               Thread child;
                               child.Start({"child"}, [&] {
                                   std::error_code error;
                                   childSees = platform::host::CurrentThreadAffinity(error);
                               });
                           })
                    .started);
    ASSERT_TRUE(creator.Join(kInfinite));
    // The creator is pinned to processor 0, yet its child sees every processor, so Start does not
    // pass the creator's pinning on.
    EXPECT_EQ(childSees, AllProcessors());
}

TEST(Thread, RealtimeIsReportedTruthfullyAndNotHandedDownToNormalThreads) {
    // Real-time for a body of a few instructions only, so the host is not disturbed.
    platform::testing::ScopedEnv allowRealtime("SORVANE_NO_REALTIME", "0");
    int policy = -1, childPolicy = -1;
    platform::PriorityResult childResult = platform::PriorityResult::kNotPermitted;
    Thread thread;
    auto start = thread.Start({"critical", ThreadPriority::kTimeCritical}, [&] {
        policy = CurrentPolicy();
        Thread child;
        childResult = child.Start({"normal"}, [&] { childPolicy = CurrentPolicy(); }).priority;
    });
    ASSERT_TRUE(start.started);
    // The default Join bound is used here.
    ASSERT_TRUE(thread.Join());
    // With real-time allowed, the result is either applied or refused for lack of permission, but
    // not kSwitchedOff; the policy check follows whichever was reported.
    ASSERT_NE(start.priority, platform::PriorityResult::kSwitchedOff);
    EXPECT_EQ(policy,
              start.priority == platform::PriorityResult::kApplied ? SCHED_FIFO : SCHED_OTHER);
    // A normal child started from a SCHED_FIFO thread reports kApplied and runs under SCHED_OTHER.
    EXPECT_EQ(childResult, platform::PriorityResult::kApplied);
    EXPECT_EQ(childPolicy, SCHED_OTHER);
}

TEST(Thread, ARunningThreadIsGivenItsRealtimeClassFromOutside) {
    platform::testing::ScopedEnv allowRealtime("SORVANE_NO_REALTIME", "0");
    // The thread reports its own view of its scheduling each time it is asked.
    Event ask(false), answered(false);
    std::atomic<int> seenPriority{-1};
    std::atomic<int> seenPolicy{-1};
    std::atomic<bool> done{false};
    Thread thread;
    ASSERT_TRUE(thread
                    .Start({"served"},
                           [&] {
                               // Each Set of ask produces one answer; setting done before ask lets
                               // the loop exit.
                               while (ask.Wait(kInfinite) && !done) {
                                   seenPriority = platform::CurrentThreadRealtimePriority();
                                   seenPolicy = CurrentPolicy();
                                   answered.Set();
                               }
                           })
                    .started);
    // ask and answered are auto-reset, so each call makes exactly one round trip to the body.
    const auto lookFromInside = [&] {
        ask.Set();
        ASSERT_TRUE(answered.Wait(kInfinite));
    };

    // kTimeCriticalPriority + 1 checks that a value other than the preset passes through as given.
    const platform::PriorityResult raised =
        thread.SetRealtimePriority(platform::kTimeCriticalPriority + 1);
    // The body is released and joined before skipping, so the Thread is not destroyed while its
    // thread still waits.
    if (raised == platform::PriorityResult::kNotPermitted) {
        done = true;
        ask.Set();
        thread.Join();
        GTEST_SKIP() << "this process is not permitted real-time priority (no CAP_SYS_NICE or "
                        "rtprio allowance)";
    }
    struct Case {
        const char* switchedOff;
        int asked;
        platform::PriorityResult result;
        int wantPriority;  // 0: normal scheduling
    };
    ASSERT_EQ(raised, platform::PriorityResult::kApplied);
    lookFromInside();
    EXPECT_EQ(seenPolicy, SCHED_FIFO);
    EXPECT_EQ(seenPriority, platform::kTimeCriticalPriority + 1);
    // Asking for 0 or -3 gives normal scheduling, and 150 is held to 99. With real-time switched
    // off, asking for 30 returns kSwitchedOff and leaves the thread under SCHED_OTHER.
    for (const Case& c : {
             Case{"0", 0, platform::PriorityResult::kApplied, 0},
             Case{"0", 150, platform::PriorityResult::kApplied, 99},  // held to the range
             Case{"0", -3, platform::PriorityResult::kApplied, 0},
             // Switched off: real-time is refused, normal scheduling is always given.
             Case{"1", 30, platform::PriorityResult::kSwitchedOff, 0},
         }) {
        SCOPED_TRACE(testing::Message() << c.switchedOff << " " << c.asked);
        // This override is restored when the iteration ends, so the next case starts from the
        // outer setting.
        platform::testing::ScopedEnv realtime("SORVANE_NO_REALTIME", c.switchedOff);
        EXPECT_EQ(thread.SetRealtimePriority(c.asked), c.result);
        lookFromInside();
        EXPECT_EQ(seenPriority, c.wantPriority);
        EXPECT_EQ(seenPolicy, c.wantPriority > 0 ? SCHED_FIFO : SCHED_OTHER);
    }
    done = true;
    ask.Set();
    ASSERT_TRUE(thread.Join());
    // After a join, and on a Thread that was never started, the call reports kNoThread.
    EXPECT_EQ(thread.SetRealtimePriority(platform::kTimeCriticalPriority),
              platform::PriorityResult::kNoThread);
    EXPECT_EQ(Thread().SetRealtimePriority(0), platform::PriorityResult::kNoThread);
}

TEST(Thread, TheCallingThreadReadsItsOwnRealtimePriority) {
    platform::testing::ScopedEnv allowRealtime("SORVANE_NO_REALTIME", "0");
    int normal = -1, critical = -1;
    Thread normalThread, criticalThread;
    ASSERT_TRUE(
        normalThread.Start({"normal"}, [&] { normal = platform::CurrentThreadRealtimePriority(); })
            .started);
    const auto start = criticalThread.Start({"critical", ThreadPriority::kTimeCritical}, [&] {
        critical = platform::CurrentThreadRealtimePriority();
    });
    ASSERT_TRUE(normalThread.Join());
    ASSERT_TRUE(criticalThread.Join());
    // A normal thread reads 0, and the time-critical one reads kTimeCriticalPriority only if Start
    // reported it as applied.
    EXPECT_EQ(normal, 0);
    EXPECT_EQ(critical, start.priority == platform::PriorityResult::kApplied
                            ? platform::kTimeCriticalPriority
                            : 0);
}
