// The USB2 pair's controller program at open: a controller below version 3 gets the model's
// program in its EEPROM, its port cycled, and the camera is opened again by its open ordinal
// (so a second camera of the model finds its own device again); a camera that does not come
// back fails the open; a version still below 3 opens with a debug line; real hardware never
// gets a placeholder program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "firmware/ControllerFirmware.h"
#include "platform/debug_log.h"
#include "platform/testing/manual_clock.h"
#include "s120_support.h"

namespace {

using namespace s120_test;
using namespace std::chrono_literals;
using simulator::usb::DeviceInfo;
using simulator::usb::Fx2Controller;

class S120Firmware : public S120Test {
  protected:
    // A camera whose controller runs no program yet, with the library's EEPROM loader.
    std::shared_ptr<S120Camera> PlugBlank(DeviceInfo info) {
        auto device =
            Bus::Instance().Add<S120Camera>(info, S120Camera::Options{.programmed = false});
        const firmware::EepromLoader loader = firmware::Fx2EepromLoader();
        device->Controller()->SetLoader(loader.at0000, loader.at0800);
        return device;
    }
    static int Requests(const S120Camera& device, std::uint8_t code) {
        const auto log = device.RequestLog();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const auto& r) {
            return r.request == code && r.direction == platform::usb::Direction::Out;
        }));
    }
    int SleepsOf(std::chrono::milliseconds duration) const {
        const auto sleeps = clock.Sleeps();
        return static_cast<int>(std::count(sleeps.begin(), sleeps.end(), duration));
    }

    platform::testing::ManualClock clock{{.pause = platform::testing::ManualClock::Pause::Yield}};
    platform::clock::ScopedTimeSource time{clock};
    platform::debug_log::Capture debug;
};

TEST_F(S120Firmware, AnOldControllerGetsTheProgramAndTheCameraOpensAgain) {
    struct Case {
        std::uint16_t productId;
        firmware::Fx2Image image;
    };
    for (auto c :
         {Case{0x120B, firmware::Fx2Image::Omk120MC}, Case{0x120A, firmware::Fx2Image::Omk120MM}}) {
        SCOPED_TRACE(c.productId);
        ResetLibraryAndBus();
        clock.ForgetSleeps();
        auto device = PlugBlank(DeviceInfo(c.productId));
        auto camera = OpenModelOf(c.productId);
        ASSERT_NE(camera, nullptr);
        EXPECT_TRUE(camera->m_isOpen);
        EXPECT_EQ(camera->GetFWVer(), 3);
        // The program went into the EEPROM page by page, and runs from it after the cycle.
        const auto program = firmware::Fx2Program(c.image);
        EXPECT_EQ(device->Controller()->Eeprom(0, program.size()),
                  std::vector<std::uint8_t>(program.begin(), program.end()));
        EXPECT_EQ(device->Controller()->State(), Fx2Controller::Running::Program);
        EXPECT_EQ(Requests(*device, 0xA9), 2);  // 4096 and the rest
        EXPECT_EQ(SleepsOf(1000ms), 1);
        EXPECT_EQ(device->Resets(), 1u);  // the port cycle
        // It answers as a camera: the initialisation reached the sensor.
        EXPECT_EQ(device->Register(0x3088), 0x8000);
        EXPECT_FALSE(debug.Contains("controller"));
    }
}

TEST_F(S120Firmware, ACameraThatDoesNotComeBackFailsTheOpen) {
    struct Case {
        int replugAtSleep;  // which 1000 ms pause brings it back (0: none)
        bool opens;
    };
    for (auto c : {Case{0, false}, Case{2, true}}) {
        SCOPED_TRACE(c.replugAtSleep);
        ResetLibraryAndBus();
        clock.ForgetSleeps();
        auto device = PlugBlank(DeviceInfo(0x120B));
        int pauses = 0;
        clock.OnSleep([&](std::chrono::milliseconds duration, std::size_t) {
            if (duration != 1000ms) return;
            ++pauses;
            if (pauses == 1) Bus::Instance().Unplug(*device);
            if (pauses == c.replugAtSleep) Bus::Instance().Replug(*device);
        });
        CCameraS120MC camera(nullptr);
        EXPECT_EQ(camera.OpenCamera(1), c.opens);
        EXPECT_EQ(camera.m_isOpen, c.opens);
        EXPECT_EQ(pauses, 2);
        // The device object is the last one made.
        EXPECT_NE(camera.m_usbDevice, nullptr);
        clock.OnSleep(nullptr);
    }
}

TEST_F(S120Firmware, AVersionStillBelowThreeOpensWithADebugLine) {
    auto device = PlugBlank(DeviceInfo(0x120B));
    device->Controller()->SetProgramVersion(2);
    auto camera = OpenModel<CCameraS120MC>();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetFWVer(), 2);
    EXPECT_TRUE(debug.Contains("-> Grelva Omk120MC: controller program version 2 after the load"));
    EXPECT_EQ(Requests(*device, 0xA9), 2);
}

TEST_F(S120Firmware, TheSecondCameraOfAModelFindsItsOwnDeviceAgain) {
    auto first = Plug(0x120A);
    auto second = PlugBlank(DeviceInfo(0x120A));
    auto camera = OpenModel<CCameraS120MM>(2);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_openOrdinal, 2);
    EXPECT_EQ(second->Controller()->State(), Fx2Controller::Running::Program);
    // The reopened camera talks to the second device, not to device 0 of the group.
    ASSERT_TRUE(camera->SetBrightness(5));
    EXPECT_EQ(second->Register(0x301E), 80);
    EXPECT_NE(first->Register(0x301E), 80);
    EXPECT_EQ(Requests(*first, 0xA9), 0);
}

TEST_F(S120Firmware, RealHardwareNeverGetsAPlaceholderProgram) {
    auto device = PlugBlank(DeviceInfo(0x120B).AsHardware());
    CCameraS120MC camera(nullptr);
    ASSERT_TRUE(firmware::IsPlaceholder(firmware::Fx2Program(firmware::Fx2Image::Omk120MC)));
    EXPECT_TRUE(camera.OpenCamera(1));
    EXPECT_EQ(camera.GetFWVer(), 0);
    // Nothing written into the controller, its port left alone.
    EXPECT_EQ(Requests(*device, 0xA0), 0);
    EXPECT_EQ(Requests(*device, 0xA9), 0);
    EXPECT_EQ(device->Resets(), 0u);
    EXPECT_EQ(SleepsOf(1000ms), 0);
    EXPECT_TRUE(debug.Contains("no program to load"));
}

}  // namespace
