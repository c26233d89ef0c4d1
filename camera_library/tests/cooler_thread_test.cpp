// The cooler thread on a virtual clock: its periods, the PID loop holding a target on the
// simulated cooler board for minutes of board time, and its stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/cooler_board.h"
#include "simulator/usb/testing/bus_clock.h"
#include "support/cooled_camera_fixture.h"

namespace {

using namespace std::chrono_literals;
using platform::testing::Eventually;
using platform::testing::EventuallyWhileMoving;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::CoolerBoard;
using simulator::usb::LoggedRequest;
using simulator::usb::Time;

class CoolerThread : public CooledCameraTest {
  protected:
    void BeforeOpen() override { Bus::Instance().SetClockMode(ClockMode::Virtual); }

    void CoolTo(int target) {
        ASSERT_EQ(DuvixSetControlValue(0, Duvix_TARGETTEMP, target, Duvix_FALSE), Duvix_OK);
        ASSERT_EQ(DuvixSetControlValue(0, Duvix_COOLER_ON, 1, Duvix_FALSE), Duvix_OK);
        switchedOn = Bus::Instance().Now();
    }
    // Waits (in real time) until the thread has run the bus clock on to `sinceOn` after the
    // cooler was switched on. The thread runs ahead meanwhile: it does not wait for the test,
    // and on a busy machine it takes longer, so only a clock that stops moving fails.
    bool RunUntil(std::chrono::nanoseconds sinceOn) {
        return EventuallyWhileMoving([&] { return Bus::Instance().Now() >= switchedOn + sinceOn; },
                                     [] { return Bus::Instance().Now(); });
    }
    std::vector<Time> TimesOf(std::uint8_t request) const {
        std::vector<Time> times;
        for (const LoggedRequest& r : RequestsOf(*device, request)) times.push_back(r.time);
        return times;
    }
    double Reading() { return Value(Duvix_TEMPERATURE) / 10.0; }

    // Installed before the open starts the thread, removed after the close has ended it. The
    // thread sleeps through minutes of board time: no yield at each of its sleeps.
    simulator::usb::testing::BusClock clock{{.yieldEachStep = false}};
    platform::clock::ScopedTimeSource time{clock};
    Time switchedOn{};
};

TEST_F(CoolerThread, ReadsEvery1790MsAndStepsEvery3580Ms) {
    // A target the board cannot reach: every step moves the power until it is full.
    CoolTo(-30);
    ASSERT_TRUE(RunUntil(60s));
    cooled->StopAutoTempThr();

    const std::vector<Time> reads = TimesOf(CoolerBoard::kReadingRequest);
    ASSERT_GE(reads.size(), 30u);
    EXPECT_EQ(reads.front() - opened, 400ms);
    for (std::size_t i = 1; i < reads.size(); ++i) EXPECT_EQ(reads[i] - reads[i - 1], 1790ms) << i;

    // The thread's sends, between the open's power 0 and the stop's.
    std::vector<Time> steps = TimesOf(CoolerBoard::kPowerRequest);
    ASSERT_GE(steps.size(), 6u);
    steps.erase(steps.begin());
    steps.pop_back();
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i] - steps[i - 1], 3580ms) << i;
}

TEST_F(CoolerThread, HoldsTheTargetOnTheBoard) {
    CoolTo(0);
    // The board starts at 25 degrees and takes 40 s to move most of the way.
    for (auto check : {15min, 20min, 25min}) {
        ASSERT_TRUE(RunUntil(check));
        SCOPED_TRACE(testing::Message() << "after " << check.count() << " min");
        EXPECT_NEAR(Reading(), 0.0, 1.0);
        EXPECT_NEAR(device->Temperature(), 0.0, 1.0);
    }
    EXPECT_GT(Value(Duvix_COOLPOWERPERC), 20);
    EXPECT_LT(Value(Duvix_COOLPOWERPERC), 80);
}

TEST_F(CoolerThread, StopsWithinOneSliceAndLeavesTheCoolerOff) {
    CoolTo(-30);
    ASSERT_TRUE(RunUntil(20s));
    ASSERT_LT(device->Drive(), 255);
    // Once its flag is clear the thread sleeps one slice at the most.
    std::atomic<int> sleepsAfterStop{0};
    clock.BeforeStep([&](std::chrono::milliseconds) {
        if (!cooled->m_coolerThreadRunning) ++sleepsAfterStop;
    });
    cooled->StopAutoTempThr();
    EXPECT_LE(sleepsAfterStop, 1);
    clock.BeforeStep(nullptr);
    EXPECT_TRUE(Eventually([&] { return cooled->m_coolerThread.Ended(); }));
    EXPECT_FALSE(cooled->IsAutoTempWorking());
    EXPECT_EQ(device->Drive(), 255);
    EXPECT_EQ(cooled->GetPowerPerc(), 0);
    // No thread keeps the reading fresh: the temperature comes from the board itself now.
    device->SetTemperature(12.0);
    EXPECT_NEAR(Reading(), 12.0, 0.5);

    // And it starts again.
    ASSERT_TRUE(cooled->StartAutoTempThr());
    EXPECT_TRUE(cooled->IsAutoTempWorking());
}

}  // namespace
