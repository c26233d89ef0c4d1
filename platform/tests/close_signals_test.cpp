// The signals that ask the program to end: taken to its close path once, outside the handler,
// and a second one ends the program at once.
#include "platform/close_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/testing/eventually.h"

namespace {

using platform::ScopedCloseSignals;
using platform::testing::Eventually;

class CloseSignalsTest : public testing::TestWithParam<int> {};

TEST_P(CloseSignalsTest, TheFirstAsksForTheCloseOnceOnAThreadOfItsOwn) {
    std::mutex mutex;
    std::vector<int> asked;
    std::thread::id askedOn;
    {
        ScopedCloseSignals signals([&](int signal) {
            std::lock_guard lock(mutex);
            asked.push_back(signal);
            askedOn = std::this_thread::get_id();
            return true;
        });
        ASSERT_TRUE(signals.Installed());
        ASSERT_EQ(::raise(GetParam()), 0);
        EXPECT_TRUE(Eventually([&] {
            std::lock_guard lock(mutex);
            return !asked.empty();
        }));
    }
    EXPECT_EQ(asked, std::vector<int>{GetParam()});
    EXPECT_NE(askedOn, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(EachSignal, CloseSignalsTest, testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(CloseSignals, ARequestNotTakenIsAskedAgainUntilItIs) {
    std::atomic<int> asks{0};
    ScopedCloseSignals signals([&](int) { return asks.fetch_add(1) + 1 >= 3; });
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(Eventually([&] { return asks.load() >= 3; }));
}

// Under nohup, or as a background job, a signal is ignored from the start and stays so: the
// program must not close when its terminal goes.
TEST(CloseSignals, ASignalIgnoredAtStartStaysIgnored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    std::mutex mutex;
    std::vector<int> asked;
    {
        ScopedCloseSignals signals([&](int signal) {
            std::lock_guard lock(mutex);
            asked.push_back(signal);
            return true;
        });
        ASSERT_EQ(::raise(SIGHUP), 0);
        // The pipe keeps the order: a SIGHUP taken would be asked for before this SIGTERM.
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(Eventually([&] {
            std::lock_guard lock(mutex);
            return !asked.empty();
        }));
    }
    ::sigaction(SIGHUP, &before, nullptr);
    EXPECT_EQ(asked, std::vector<int>{SIGTERM});
}

TEST(CloseSignals, TheEarlierDispositionsComeBack) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
    {
        ScopedCloseSignals signals([](int) { return true; });
        struct sigaction during {};
        ::sigaction(SIGHUP, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(CloseSignalsDeathTest, ASecondOneWhileTheCloseHangsEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> closing{false};
            ScopedCloseSignals signals([&](int) {
                closing = true;
                return true;  // and the close never ends
            });
            ::raise(SIGTERM);
            Eventually([&] { return closing.load(); });
            ::raise(SIGINT);
            std::_Exit(7);  // not reached
        },
        testing::KilledBySignal(SIGINT), "");
}

}  // namespace
