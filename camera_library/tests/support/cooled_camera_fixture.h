#pragma once
// A clean library with one cooled test camera (0x178B, on TestCoolCameraDevice) enumerated
// and opened as index 0 through the interface: its InitCamera has started the cooler thread,
// with the cooler off at power 0. A test that wants the thread on its own clock installs
// the clock in BeforeOpen.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CCameraCool.h"
#include "simulator/usb/cooler_board.h"
#include "support/interface_fixture.h"
#include "support/test_camera_model.h"
#include "support/test_cool_camera_device.h"

inline constexpr std::uint16_t kCooledProductId = 0x178B;

inline TestModelIdentity CooledIdentity() {
    return {{kCooledProductId}, {"Test Omk178MC COOL"}, L"SOFTWARE\\OmkTest178MC-C"};
}

// The requests of one code a device received, oldest first.
inline std::vector<simulator::usb::LoggedRequest> RequestsOf(
    const simulator::usb::SimDevice& device, std::uint8_t request) {
    std::vector<simulator::usb::LoggedRequest> found;
    for (const simulator::usb::LoggedRequest& r : device.RequestLog())
        if (r.request == request) found.push_back(r);
    return found;
}

// The DA values a cooler board was sent, oldest first.
inline std::vector<int> SentDA(const simulator::usb::SimDevice& device) {
    std::vector<int> values;
    for (const auto& r : RequestsOf(device, simulator::usb::CoolerBoard::kPowerRequest))
        values.push_back(r.value);
    return values;
}

class CooledCameraTest : public InterfaceTest {
  protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        BeforeOpen();
        device = simulator::usb::Bus::Instance().Add<TestCoolCameraDevice>(
            simulator::usb::DeviceInfo(kCooledProductId));
        ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
        opened = simulator::usb::Bus::Instance().Now();
        ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
        cooled = std::dynamic_pointer_cast<CCameraCool>(Object(0));
        ASSERT_NE(cooled, nullptr);
        ASSERT_TRUE(cooled->IsAutoTempWorking());
    }
    // Closing the camera stops its cooler thread, before anything a test installed goes.
    void TearDown() override {
        cooled.reset();
        InterfaceTest::TearDown();
    }
    virtual void BeforeOpen() {}

    std::int32_t Value(Duvix_CONTROL_TYPE type) {
        std::int32_t value = -12345;
        Duvix_BOOL isAuto = Duvix_TRUE;
        EXPECT_EQ(DuvixGetControlValue(0, type, &value, &isAuto), Duvix_OK) << type;
        EXPECT_EQ(isAuto, Duvix_FALSE);
        return value;
    }

    std::shared_ptr<TestModelHooks> coolHooks = std::make_shared<TestModelHooks>();
    std::unique_ptr<ScopedCameraModel> coolModel =
        RegisterTestModelOf<CCameraCoolTest>(CooledIdentity(), false, coolHooks);
    std::shared_ptr<TestCoolCameraDevice> device;
    std::shared_ptr<CCameraCool> cooled;
    simulator::usb::Time opened{};
};
