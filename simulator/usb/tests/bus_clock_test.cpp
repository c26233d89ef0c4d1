// The tests' bus clock: each sleep of the host is a step of the virtual bus, which the hooks
// see before and after; with sleeps that move nothing the bus waits for the test alone.
#include "simulator/usb/testing/bus_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/clock.h"
#include "simulator/usb/bus.h"

namespace {

using namespace std::chrono_literals;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::Time;
using simulator::usb::testing::BusClock;
namespace clk = platform::clock;

class OnTheBusClock : public testing::Test {
  protected:
    void SetUp() override {
        Bus::Instance().Clear();
        Bus::Instance().SetClockMode(ClockMode::Virtual);
    }
    void TearDown() override { Bus::Instance().SetClockMode(Bus::DefaultMode()); }
};

TEST_F(OnTheBusClock, EachSleepMovesTheBusBetweenTheHooksOrLeavesItToTheTest) {
    struct Case {
        bool sleepsMoveTheBus;
        Time after;  // the bus after the two sleeps, beside its start
    };
    for (auto c : {Case{true, 50ms}, Case{false, Time{}}}) {
        SCOPED_TRACE(c.sleepsMoveTheBus);
        BusClock clock({.sleepsMoveTheBus = c.sleepsMoveTheBus});
        clk::ScopedTimeSource use(clock);
        const Time start = Bus::Instance().Now();
        std::vector<Time> before, after;
        clock.BeforeStep(
            [&](std::chrono::milliseconds) { before.push_back(Bus::Instance().Now()); });
        clock.AfterStep([&](std::chrono::milliseconds) { after.push_back(Bus::Instance().Now()); });
        clk::Sleep(20);
        clk::Sleep(30);
        const Time moved = c.sleepsMoveTheBus ? 20ms : Time{};
        EXPECT_EQ(before, (std::vector<Time>{start, start + moved}));
        EXPECT_EQ(after, (std::vector<Time>{start + moved, start + c.after}));
        // The process's clock reads the bus, and only the bus.
        EXPECT_EQ(clk::MonotonicNow(), 1h + start + c.after);
        Bus::Instance().Advance(5ms);
        EXPECT_EQ(clk::MonotonicNow(), 1h + start + c.after + 5ms);
    }
}

}  // namespace
