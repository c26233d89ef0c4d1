// The six S174 product ids through the C interface on the simulated bus: each one enumerates,
// tells its name, opens by its open ordinal, streams frames whose period on the device is the
// frame time the sensor's rules give, and closes. And a cooled twin's cooler thread reading
// the sensor's temperature and steering the cooler, on the bus's virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/testing/eventually.h"
#include "s174_support.h"
#include "simulator/usb/testing/bus_clock.h"
#include "support/interface_run.h"

namespace {

using namespace s174_test;
using namespace std::chrono_literals;
using platform::testing::Eventually;

constexpr int kHeight = kInterfaceRunHeight;
constexpr std::int32_t kExposureUs = 200;  // shorter than a frame of the region

// The frame time of a short exposure as the sensor's rules give it: the region's rows and 38
// lines of HMAX x clkDiv cycles at the clock, and 13.73 us (in single precision).
std::int64_t RuleFrameUs(int rows, int hmax, int clockKHz) {
    const int clkDiv = clockKHz / 74250;
    const auto lineUs = static_cast<float>(hmax * clkDiv * 1000.0 / clockKHz);
    return static_cast<std::int64_t>(static_cast<float>(rows + 38) * lineUs + 13.73f);
}

TEST_F(S174Test, EverySixProductIdsStreamThroughTheInterface) {
    for (auto c : {InterfaceCamera{0x174B, "Grelva Omk174MM", false, false, 1936},
                   InterfaceCamera{0x174E, "Grelva Omk174MM-A", false, false, 1936},
                   InterfaceCamera{0x174F, "Grelva Omk174MM-B", false, false, 1936},
                   InterfaceCamera{0x174D, "Grelva Omk174MM COOL", false, true, 1936},
                   InterfaceCamera{0x174A, "Grelva Omk174MC", true, false, 1936},
                   InterfaceCamera{0x174C, "Grelva Omk174MC COOL", true, true, 1936}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        ResetLibraryAndBus();
        Plug(c.productId);
        auto device = Plug(c.productId);
        RunThroughInterface(c, kExposureUs, [&](CCameraBase&) {
            const auto periodUs = std::chrono::duration_cast<std::chrono::microseconds>(
                device->ProgrammedFramePeriod());
            EXPECT_EQ(device->FrameLength(), kHeight + 38);
            EXPECT_EQ(periodUs.count(),
                      RuleFrameUs(kHeight, device->LineLength(), device->ClockKHz()));
        });
        EXPECT_FALSE(device->Streaming());
        if (c.cooled) {
            EXPECT_EQ(device->CoolerDrive(), 255);
        }
    }
}

class S174CoolerThread : public S174Test {
  protected:
    void SetUp() override {
        S174Test::SetUp();
        Bus::Instance().SetClockMode(simulator::usb::ClockMode::Virtual);
        device = Plug(0x174C);
        ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
        opened = Bus::Instance().Now();
        ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
        openEnded = Bus::Instance().Now();
    }
    void TearDown() override {
        DuvixCloseCamera(0);  // ends the thread before the clock goes
        S174Test::TearDown();
    }

    std::vector<simulator::usb::Time> ReadingTimes() const {
        std::vector<simulator::usb::Time> times;
        for (const auto& r : device->RequestLog())
            if (r.request == 0xB3) times.push_back(r.time);
        return times;
    }
    std::int32_t Temperature() {
        std::int32_t value = 0;
        Duvix_BOOL isAuto = Duvix_TRUE;
        EXPECT_EQ(DuvixGetControlValue(0, Duvix_TEMPERATURE, &value, &isAuto), Duvix_OK);
        return value;
    }

    simulator::usb::testing::BusClock clock;
    platform::clock::ScopedTimeSource time{clock};
    std::shared_ptr<S174Camera> device;
    simulator::usb::Time opened{};
    // By then the open's own pauses have all moved the bus clock.
    simulator::usb::Time openEnded{};
};

TEST_F(S174CoolerThread, ReadsTheSensorsTemperatureEvery1790Ms) {
    // The open's pauses after the thread started move the same clock, and the thread may run
    // ahead of the open by several readings: only readings after the open are 1790 ms apart.
    const auto afterOpen = [&] {
        std::vector<simulator::usb::Time> times;
        for (auto t : ReadingTimes())
            if (t >= openEnded) times.push_back(t);
        return times;
    };
    ASSERT_TRUE(Eventually([&] { return afterOpen().size() >= 3; }));
    const auto times = ReadingTimes();
    // The first after 200 + 200 ms of the thread (the open's own pauses may fall in between),
    // then one every 20 + 159 slices of 10 ms.
    EXPECT_GE(times[0] - opened, 400ms);
    EXPECT_LE(times[0] - opened, 500ms);
    const auto later = afterOpen();
    for (std::size_t i = 1; i < later.size(); ++i) EXPECT_EQ(later[i] - later[i - 1], 1790ms) << i;
    // The interface reads the thread's value, in tenths of a degree: the board settled at
    // -12.5, then at 3 degrees, each seen at the next reading.
    for (auto [celsius, tenths] : {std::pair{-12.5, -125}, std::pair{3.0, 30}}) {
        SCOPED_TRACE(celsius);
        device->SetCoolerAmbient(celsius);
        device->SetCoolerTemperature(celsius);
        const std::size_t seen = ReadingTimes().size();
        ASSERT_TRUE(Eventually([&] { return ReadingTimes().size() > seen + 1; }));
        EXPECT_EQ(Temperature(), tenths);
    }
}

TEST_F(S174CoolerThread, SteersTheCoolerTowardTheTarget) {
    ASSERT_EQ(DuvixSetControlValue(0, Duvix_TARGETTEMP, -5, Duvix_FALSE), Duvix_OK);
    ASSERT_EQ(DuvixSetControlValue(0, Duvix_COOLER_ON, 1, Duvix_FALSE), Duvix_OK);
    // Warmer than the target: the PID steps raise the power, the board gets a stronger drive
    // and the sensor the thread reads cools down.
    ASSERT_TRUE(Eventually([&] { return device->CoolerDrive() < 200; }));
    ASSERT_TRUE(Eventually([&] { return Temperature() < 150; }));
    ASSERT_EQ(DuvixSetControlValue(0, Duvix_COOLER_ON, 0, Duvix_FALSE), Duvix_OK);
    EXPECT_EQ(device->CoolerDrive(), 255);
}

}  // namespace
