// The cooled camera base without its thread: the power and thermistor tables, the DA values
// it sends, the temperature it reads, one PID step at a time on a fake clock, and the
// interface's cooler answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/CCameraCool.h"
#include "core/CoolerTables.h"
#include "interface/CoolerControls.h"
#include "platform/clock.h"
#include "platform/testing/eventually.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/temp_env.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/cooler_board.h"
#include "support/cooled_camera_fixture.h"
#include "support/offline_camera.h"

namespace {

using namespace std::chrono_literals;
using simulator::usb::Bus;
using simulator::usb::CoolerBoard;
using simulator::usb::DeviceInfo;
using simulator::usb::LoggedRequest;

// A cooled test camera opened on the simulated bus without InitCamera, so no cooler thread
// runs and each test drives the cooler itself; the rate gate reads the fake clock.
class Cooler : public ::testing::Test {
  protected:
    void SetUp() override {
        Bus::Instance().Clear();
        device = Bus::Instance().Add<TestCoolCameraDevice>(DeviceInfo(kCooledProductId));
        camera =
            std::make_unique<CCameraCoolTest>(CooledIdentity(), std::make_shared<TestModelHooks>());
        ASSERT_TRUE(camera->OpenCamera(1));
    }
    void TearDown() override {
        camera.reset();
        Bus::Instance().Clear();
    }

    std::vector<int> SentDA() const { return ::SentDA(*device); }

    platform::testing::TempDir store;
    platform::testing::ScopedEnv storeDir{"OCELLAN_REGISTRY_DIR", store.Path().c_str()};
    platform::testing::ManualClock clock;
    platform::clock::ScopedTimeSource time{clock};
    std::shared_ptr<TestCoolCameraDevice> device;
    std::unique_ptr<CCameraCoolTest> camera;
};

TEST(CoolerTables, ThermistorRowsFallAndKeepTheMakersRows) {
    for (std::size_t i = 1; i < kThermistorRows; ++i)
        EXPECT_LT(kThermistorKOhm[i], kThermistorKOhm[i - 1]) << i;
    struct Row {
        int celsius;
        float kOhm;
    };
    for (Row row :
         {Row{-20, 97.6037f}, Row{-10, 55.5345f}, Row{0, 32.7421f}, Row{10, 19.9364f},
          Row{20, 12.5005f}, Row{25, 10.0f}, Row{30, 8.0512f}, Row{40, 5.315f}, Row{50, 3.5893f},
          Row{60, 2.4755f}, Row{80, 1.2471f}, Row{100, 0.6727f}, Row{113, 0.4654f}})
        EXPECT_EQ(kThermistorKOhm[row.celsius - kThermistorLowestC], row.kOhm) << row.celsius;
}

TEST_F(Cooler, PowerPercentagesBecomeDAValues) {
    struct Case {
        float percent, stored;
        int da;
    };
    // 50 % is 0.86500001 A, which lies 114.99999 along the table: sent as 114.
    for (Case c : {Case{150, 100, 47}, Case{-5, 0, 255}, Case{50, 50, 114}, Case{100, 100, 47},
                   Case{0, 0, 255}, Case{25.5f, 25.5f, 161}}) {
        SCOPED_TRACE(c.percent);
        camera->SetPowerPerc(c.percent);
        EXPECT_EQ(camera->m_coolerPowerPerc, c.stored);
        EXPECT_EQ(camera->GetPowerPerc(), static_cast<int>(c.stored));
        ASSERT_FALSE(SentDA().empty());
        EXPECT_EQ(SentDA().back(), c.da);
        EXPECT_EQ(device->Drive(), c.da);
    }
}

TEST_F(Cooler, DAValuesAndPercentagesOutsideTheTableTakeTheNearestRow) {
    EXPECT_EQ(camera->CalculDA(0.865f), 114);
    EXPECT_EQ(camera->CalculDA(-1.0f), 255);
    EXPECT_EQ(camera->CalculDA(5.0f), 47);
    EXPECT_EQ(camera->CalculDA(0.45f), 160);
    EXPECT_EQ(camera->CalculIPerc(255), 0);
    EXPECT_EQ(camera->CalculIPerc(300), 0);
    EXPECT_EQ(camera->CalculIPerc(114), 50);  // 0.876 A
    EXPECT_EQ(camera->CalculIPerc(47), 100);
    EXPECT_EQ(camera->CalculIPerc(0), 100);
}

TEST_F(Cooler, ADAValueIsSentOnceUnlessTheBoardRefusedIt) {
    // The first power goes out even when it is the board's own: the camera cannot know that.
    camera->SetPowerPerc(0);
    EXPECT_EQ(SentDA(), std::vector<int>{255});
    camera->SetPowerPerc(50);
    camera->SetPowerPerc(50);
    camera->SetPowerPerc(50.2f);  // still DA 114
    camera->SetDA(114);
    EXPECT_EQ(SentDA(), (std::vector<int>{255, 114}));
    EXPECT_FLOAT_EQ(camera->m_coolerPowerPerc, 50.2f);

    device->Faults().FailRequest(CoolerBoard::kPowerRequest, 1);
    camera->SetDA(115);
    camera->SetDA(115);
    const std::vector<LoggedRequest> sent = RequestsOf(*device, CoolerBoard::kPowerRequest);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_FALSE(sent[2].accepted);
    EXPECT_TRUE(sent[3].accepted);
    EXPECT_EQ(sent[3].value, 115);
    EXPECT_EQ(device->Drive(), 115);
}

TEST_F(Cooler, ReadingsTurnIntoDegreesThroughTheThermistorTable) {
    EXPECT_EQ(camera->CalculTempuature(128, 10), 25.0f);
    device->SetTemperature(25.0);
    EXPECT_EQ(camera->GetADTemp(), 25.0f);
    // Within what one step of the 8-bit reading and the thermistor's fit allow.
    for (double celsius : {-15.0, -7.5, 0.0, 12.3, 33.0, 40.0}) {
        SCOPED_TRACE(celsius);
        device->SetTemperature(celsius);
        EXPECT_NEAR(camera->GetADTemp(), celsius, 0.5);
    }
}

TEST_F(Cooler, AReadingOutsideTheTableGivesThisCamerasLastGoodTemperature) {
    // Nothing good yet: 0.
    EXPECT_EQ(camera->CalculTempuature(0, 10), 0.0f);
    EXPECT_EQ(camera->CalculTempuature(128, 10), 25.0f);
    EXPECT_EQ(camera->CalculTempuature(255, 10), 25.0f);  // 2550 kilo-ohms
    EXPECT_EQ(camera->CalculTempuature(5, 10), 25.0f);    // 0.2 kilo-ohms: above 113 degrees
    device->Faults().FailRequest(CoolerBoard::kReadingRequest, 1);
    device->SetTemperature(0.0);
    EXPECT_EQ(camera->GetADTemp(), 25.0f);

    // Another camera's good reading is not this one's.
    CCameraCoolTest second(CooledIdentity(), std::make_shared<TestModelHooks>());
    EXPECT_EQ(second.CalculTempuature(0, 10), 0.0f);
}

// One PID step at a time, cooler on, target 0 degrees, from 50 % (DA 114).
class CoolerStep : public Cooler {
  protected:
    void SetUp() override {
        Cooler::SetUp();
        camera->SetPowerPerc(50);
        camera->SetAutoTemp(true, 0);
        device->ClearRequestLog();
    }
};

TEST_F(CoolerStep, ASmallErrorTakesOneStep) {
    // 0.3 degrees too warm: u = 0.2 x -0.3, once; the DA value stays.
    camera->AutoTemp(0.3f);
    EXPECT_FLOAT_EQ(camera->m_coolerPowerPerc, 50.06f);
    EXPECT_TRUE(SentDA().empty());
    // Too cold lowers the power.
    clock.Advance(1s);
    camera->SetAutoTemp(true, 0);
    camera->AutoTemp(-0.3f);
    EXPECT_FLOAT_EQ(camera->m_coolerPowerPerc, 50.0f);
}

TEST_F(CoolerStep, ALargeErrorStepsUntilTheDAValueChanges) {
    // 1 degree too warm: steps of 0.2 % until the DA value moves, by one.
    camera->AutoTemp(1.0f);
    EXPECT_EQ(SentDA(), std::vector<int>{113});
    EXPECT_NEAR(camera->m_coolerPowerPerc, 50.8f, 1e-4);

    // At the top of the range the steps end there, with nothing new to send.
    camera->SetPowerPerc(99.9f);  // DA 47 already
    device->ClearRequestLog();
    clock.Advance(2s);
    camera->SetAutoTemp(true, -30);
    camera->AutoTemp(0.0f);
    EXPECT_EQ(camera->m_coolerPowerPerc, 100.0f);
    EXPECT_TRUE(SentDA().empty());
}

TEST_F(CoolerStep, AStepTooSmallToMoveThePowerEnds) {
    camera->PID_init(1e-9f, 0, 0);
    camera->AutoTemp(10.0f);
    EXPECT_EQ(camera->m_coolerPowerPerc, 50.0f);
    EXPECT_TRUE(SentDA().empty());
}

TEST_F(CoolerStep, TheRateGateIgnoresJumpsAndSamplesWithNoTimeBetween) {
    camera->AutoTemp(20.0f);
    const float afterFirst = camera->m_coolerPowerPerc;
    ASSERT_GT(afterFirst, 50.0f);
    // At the same tick: no rate to judge by.
    camera->AutoTemp(20.0f);
    EXPECT_EQ(camera->m_coolerPowerPerc, afterFirst);
    // 5 degrees within a second.
    clock.Advance(1s);
    camera->AutoTemp(25.0f);
    EXPECT_EQ(camera->m_coolerPowerPerc, afterFirst);
    // The ignored sample did not move the gate: 5 degrees over 3 s from the first is slow
    // enough.
    clock.Advance(2s);
    camera->AutoTemp(25.0f);
    EXPECT_GT(camera->m_coolerPowerPerc, afterFirst);
}

TEST_F(CoolerStep, WithTheCoolerOffAStepChangesNothing) {
    camera->SetAutoTemp(false, 0);
    camera->AutoTemp(20.0f);
    EXPECT_EQ(camera->m_coolerPowerPerc, 50.0f);
    EXPECT_TRUE(SentDA().empty());
    bool on = true;
    float target = 1;
    camera->GetAutoTemp(&on, &target);
    EXPECT_FALSE(on);
    EXPECT_EQ(target, 0.0f);
}

TEST(CoolerControls, NeedACameraWithACooler) {
    OfflineCamera uncooled;
    EXPECT_EQ(SetCoolerControl(uncooled, Duvix_COOLER_ON, 1), Duvix_ERR_FAILED);
    // Saying it is cooled does not give it a cooler.
    uncooled.m_isCooled = true;
    EXPECT_EQ(SetCoolerControl(uncooled, Duvix_TARGETTEMP, -10), Duvix_ERR_FAILED);
}

// The interface on a cooled camera, its cooler thread on the real clock.
using CooledCameraInterface = CooledCameraTest;

TEST_F(CooledCameraInterface, TargetAndSwitchReachTheCooler) {
    _Duvix_CAMERA_INFO info;
    ASSERT_EQ(DuvixGetCameraProperty(&info, 0), Duvix_OK);
    EXPECT_EQ(info.IsCooled, Duvix_TRUE);
    EXPECT_TRUE(cooled->IsAutoTempWorking());
    // Opened with the cooler off at power 0.
    EXPECT_EQ(Value(Duvix_COOLER_ON), 0);
    EXPECT_EQ(Value(Duvix_COOLPOWERPERC), 0);
    EXPECT_EQ(device->Drive(), 255);

    EXPECT_EQ(DuvixSetControlValue(0, Duvix_TARGETTEMP, -10, Duvix_FALSE), Duvix_OK);
    EXPECT_EQ(Value(Duvix_TARGETTEMP), -10);
    EXPECT_EQ(Value(Duvix_COOLER_ON), 0);
    EXPECT_EQ(DuvixSetControlValue(0, Duvix_COOLER_ON, 1, Duvix_FALSE), Duvix_OK);
    EXPECT_EQ(Value(Duvix_COOLER_ON), 1);
    EXPECT_EQ(Value(Duvix_TARGETTEMP), -10);
    // The cooler thread takes over: 35 degrees too warm drives the board.
    EXPECT_TRUE(platform::testing::Eventually(
        [&] { return device->Drive() < 255 && Value(Duvix_COOLPOWERPERC) > 0; }));

    // Off is off at once, whatever step the thread was taking.
    EXPECT_EQ(DuvixSetControlValue(0, Duvix_COOLER_ON, 0, Duvix_FALSE), Duvix_OK);
    EXPECT_EQ(Value(Duvix_COOLER_ON), 0);
    EXPECT_EQ(Value(Duvix_COOLPOWERPERC), 0);
    EXPECT_EQ(device->Drive(), 255);
    // Power itself stays read-only at the interface.
    EXPECT_EQ(DuvixSetControlValue(0, Duvix_COOLPOWERPERC, 50, Duvix_FALSE), Duvix_OK);
    EXPECT_EQ(Value(Duvix_COOLPOWERPERC), 0);
}

TEST_F(CooledCameraInterface, TheTemperatureIsTheCoolerThreadsReading) {
    device->SetTemperature(12.0);
    EXPECT_TRUE(platform::testing::Eventually([&] {
        const std::int32_t tenths = Value(Duvix_TEMPERATURE);
        return tenths >= 115 && tenths <= 125;
    }));
}

TEST_F(CooledCameraInterface, ClosingStopsTheCoolerThreadAndTurnsTheCoolerOff) {
    ASSERT_EQ(DuvixSetControlValue(0, Duvix_TARGETTEMP, -10, Duvix_FALSE), Duvix_OK);
    ASSERT_EQ(DuvixSetControlValue(0, Duvix_COOLER_ON, 1, Duvix_FALSE), Duvix_OK);
    ASSERT_TRUE(platform::testing::Eventually([&] { return device->Drive() < 255; }));
    cooled.reset();
    ASSERT_EQ(DuvixCloseCamera(0), Duvix_OK);
    EXPECT_EQ(coolHooks->destroyed, 1);
    EXPECT_EQ(device->Drive(), 255);
    ASSERT_FALSE(SentDA(*device).empty());
    EXPECT_EQ(SentDA(*device).back(), 255);
}

}  // namespace
