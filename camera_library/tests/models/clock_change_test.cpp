// SetCMOSClk(int) while a capture runs, on every class whose exposure is counted in periods
// of its sensor clock: after the next frame the exposure registers hold what the same
// exposure set on the new clock without a capture writes, not the old clock's count.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "interface/CameraTable.h"
#include "models/early/CEarlyUsb2Camera.h"
#include "models/s071/CCameraS071.h"
#include "models/s120/CCameraS120.h"
#include "models/s136/CCameraS136MC.h"
#include "models/s174/CCameraS174.h"
#include "ocellan/Ocellan.h"
#include "platform/testing/eventually.h"
#include "support/library_reset.h"
#include "support/model_on_bus.h"
#include "support/plug_camera.h"

namespace {

using namespace std::chrono_literals;
using namespace simulator::usb;
using Registers = std::vector<int>;
using ReadRegisters = std::function<Registers(const SimDevice&)>;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kExposureUs = 20000;

// 16-bit registers of a sensor without an FPGA.
template <class Device>
ReadRegisters Words(std::vector<std::uint16_t> regs) {
    return [regs](const SimDevice& device) {
        Registers values;
        for (std::uint16_t reg : regs)
            values.push_back(dynamic_cast<const Device&>(device).Register(reg));
        return values;
    };
}

// 8-bit sensor registers and FPGA registers of an FPGA camera.
ReadRegisters Bytes(std::vector<std::uint16_t> sensor, std::vector<std::uint16_t> fpga = {}) {
    return [sensor, fpga](const SimDevice& device) {
        const auto& camera = dynamic_cast<const FpgaCamera&>(device);
        Registers values;
        for (std::uint16_t reg : sensor) values.push_back(camera.SensorRegister(reg));
        for (std::uint16_t reg : fpga) values.push_back(camera.FpgaRegister(reg));
        return values;
    };
}

struct ClockCase {
    const char* name;
    std::uint16_t productId;
    int oldClock, newClock;
    ReadRegisters exposureRegisters;
    // Whether the two clocks count the exposure differently: the S136's and S174's line time
    // is the line length over the clock times its divider of the fastest clock, which cancels
    // the clock out (but for the line length's truncation by the divider).
    bool countsDiffer = true;
};

class ClockChange : public ModelOnBusTest<SimDevice> {
  protected:
    // Opens the product's camera through the interface at a small window and the exposure.
    template <class Clocked>
    void Run(const ClockCase& c) {
        SCOPED_TRACE(c.name);
        ResetLibraryAndBus();
        const auto device = PlugCameraOf(c.productId);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(DuvixGetNumOfConnectedCameras(), 1);
        ASSERT_EQ(DuvixOpenCamera(0), Duvix_OK);
        const auto camera = CameraTable::Instance().Camera(0);
        auto* const clocked = dynamic_cast<Clocked*>(camera.get());
        ASSERT_NE(clocked, nullptr);
        ASSERT_EQ(DuvixSetROIFormat(0, kWidth, kHeight, 1, IMG_RAW8), Duvix_OK);
        // What each clock writes without a capture.
        ASSERT_TRUE(clocked->SetCMOSClk(c.newClock));
        ASSERT_TRUE(camera->SetExp(kExposureUs, false));
        const Registers onNewClock = c.exposureRegisters(*device);
        ASSERT_TRUE(clocked->SetCMOSClk(c.oldClock));
        ASSERT_TRUE(camera->SetExp(kExposureUs, false));
        const Registers onOldClock = c.exposureRegisters(*device);
        if (c.countsDiffer) {
            EXPECT_NE(onOldClock, onNewClock);
        }

        ASSERT_EQ(DuvixStartVideoCapture(0), Duvix_OK);
        std::vector<unsigned char> frame(kWidth * kHeight);
        ASSERT_EQ(DuvixGetVideoData(0, frame.data(), kWidth * kHeight, 10000), Duvix_OK);
        ASSERT_TRUE(clocked->SetCMOSClk(c.newClock));
        ASSERT_EQ(DuvixGetVideoData(0, frame.data(), kWidth * kHeight, 10000), Duvix_OK);
        // At once, or (where only the auto-exposure thread writes while capturing) at its next
        // pass.
        EXPECT_TRUE(platform::testing::Eventually(
            [&] { return c.exposureRegisters(*device) == onNewClock; }, 10s));
        EXPECT_EQ(camera->m_fclk, c.newClock);
        ASSERT_EQ(DuvixStopVideoCapture(0), Duvix_OK);
        ASSERT_EQ(DuvixCloseCamera(0), Duvix_OK);
    }
};

TEST_F(ClockChange, WhileStreamingTheExposureFollowsTheNewClock) {
    const ReadRegisters early = Words<EarlyUsb2Camera>({0x0B});
    Run<CEarlyUsb2Camera>({"S034MC", 0x034B, 48, 24, Words<EarlyUsb2Camera>({0x3012})});
    Run<CEarlyUsb2Camera>({"S030MC", 0x030A, 48, 24, early});
    Run<CEarlyUsb2Camera>({"S035MM", 0x035A, 48, 24, early});
    Run<CEarlyUsb2Camera>({"S130MM", 0x130A, 48, 24, Words<EarlyUsb2Camera>({0x09})});
    Run<CCameraS120>({"S120MC", 0x120B, 80, 50, Words<S120Camera>({0x3012})});
    Run<CCameraS120>({"S120MC-S", 0x120E, 83, 41, Words<S120Camera>({0x3012})});
    // VMAX in the FPGA, SHS in the sensor.
    Run<CCameraS071>({"S071MC", 0x071A, 20250, 40500, Bytes({0x206, 0x207}, {16, 17, 18})});
    // VMAX and SHS1.
    Run<CCameraS136>({"S136MC", 0x136A, 148500, 74250,
                      Bytes({0x3018, 0x3019, 0x301A, 0x3020, 0x3021, 0x3022}), false});
    // VMAX and SHS.
    Run<CCameraS174<CCameraBase>>(
        {"S174MC", 0x174A, 297000, 74250, Bytes({0x217, 0x218, 0x29A, 0x29B}), false});
}

}  // namespace
