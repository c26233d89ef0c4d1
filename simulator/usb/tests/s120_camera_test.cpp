// The simulated 120-sensor camera seen from the host side of the kit: sync-word frames of the
// window with the 12-bit packing of 16-bit output, the frame time its clock and line registers
// program, the stopped sensor clock, the temperature registers, the controller that gates the
// USB2 camera's requests, and frames without their words or torn.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "host_side.h"
#include "platform/usb/device.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/coordinate_scene.h"
#include "simulator/usb/s120_camera.h"

namespace {

using namespace std::chrono_literals;
using platform::usb::Device;
using platform::usb::Direction;
using platform::usb::Transfer;
using simulator::usb::Bus;
using simulator::usb::ClockMode;
using simulator::usb::CoordinateScene;
using simulator::usb::DeviceInfo;
using simulator::usb::S120Camera;
using Bytes = std::vector<std::uint8_t>;
using Fault = S120Camera::FrameFault;

constexpr int kX = 100;
constexpr int kY = 50;

class S120Device : public HostSide<S120Camera> {
  protected:
    // Of the USB2 or the USB3 camera's driver group, with the options and the coordinate scene.
    void Attach(std::uint16_t productId, S120Camera::Options options = {}) {
        camera = Bus::Instance().Add<S120Camera>(DeviceInfo(productId), options, &scene);
        host = std::make_unique<Device>(
            *platform::usb::GroupOf(platform::usb::kCameraVendorId, productId));
    }
    bool Write(std::uint16_t reg, std::uint16_t value) { return Command(0xA6, reg, value); }
    std::optional<std::uint16_t> Read(std::uint16_t reg) {
        std::uint8_t reply[2] = {};
        std::size_t length = 2;
        if (!host->VendorTransfer({Direction::In, 0xA7, reg, 0}, reply, length)) return {};
        return static_cast<std::uint16_t>(reply[0] << 8 | reply[1]);
    }
    // The 64 x 32 window at (100, 50), streaming.
    void Stream() {
        ASSERT_TRUE(Write(0x3002, kY + 2));
        ASSERT_TRUE(Write(0x3004, kX));
        ASSERT_TRUE(Write(0x3006, kY + kHeight + 1));
        ASSERT_TRUE(Write(0x3008, kX + kWidth - 1));
        ASSERT_TRUE(Write(0x300A, kHeight + 26));
        ASSERT_TRUE(Write(0x301A, 0x10DC));
        ASSERT_TRUE(Command(0xA9));
    }
    CoordinateScene scene{S120Camera::kSensorWidth, S120Camera::kSensorHeight};
};

TEST_F(S120Device, FramesAreTheWindowBehindItsSyncWords) {
    for (std::uint16_t productId : {0x120B, 0x120E}) {
        SCOPED_TRACE(productId);
        Attach(productId);
        Stream();
        for (bool sixteenBit : {false, true}) {
            SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
            ASSERT_TRUE(Command(sixteenBit ? 0xAC : 0xAB));
            const std::size_t bytes = std::size_t(kWidth) * kHeight * (sixteenBit ? 2 : 1);
            Frame(bytes);  // made before the change, if one waits
            const auto frame = Frame(bytes);
            ASSERT_TRUE(frame);
            const Bytes& f = *frame;
            EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{0x11, 0xAA, 0x00, 0xBB}));
            const Bytes last(f.end() - 4, f.end());
            if (camera->Usb3())
                EXPECT_EQ(last, (Bytes{0xBB, 0x00, 0xAA, 0x11}));
            else
                EXPECT_NE(last, (Bytes{0xBB, 0x00, 0xAA, 0x11}));
            // A pixel of the second row: its level, or its 12-bit sample's two parts.
            const int n = ((f[sixteenBit ? 2 * kWidth : kWidth] - kX - 3 * (kY + 1)) * 183) & 0xFF;
            for (int x : {0, 5, kWidth - 1}) {
                SCOPED_TRACE(x);
                const std::uint8_t level = CoordinateScene::Sample(kX + x, kY + 1, n);
                if (sixteenBit) {
                    EXPECT_EQ(f[2 * (kWidth + x)], level);
                    EXPECT_EQ(f[2 * (kWidth + x) + 1], level >> 4);
                } else {
                    EXPECT_EQ(f[kWidth + x], level);
                }
            }
        }
        host.reset();
        Bus::Instance().Clear();
    }
}

TEST_F(S120Device, TheFrameTimeIsTheLongerOfTheFrameAndTheExposureAtThePixelClock) {
    Attach(0x120A);
    Stream();
    // 50 MHz from the 48 MHz input through the power-on dividers.
    EXPECT_DOUBLE_EQ(camera->ClockMHz(), 50.0);
    ASSERT_TRUE(Write(0x300C, 1390));
    EXPECT_EQ(camera->ProgrammedFramePeriod(),
              std::chrono::nanoseconds(std::llround((kHeight + 26) * 1390 / 50.0 * 1000)));
    // The 24 MHz input with the PLL bypassed; an exposure longer than the frame stretches it.
    ASSERT_TRUE(Command(0xA3));
    ASSERT_TRUE(Write(0x30B0, 0x5330));
    EXPECT_DOUBLE_EQ(camera->ClockMHz(), 24.0);
    ASSERT_TRUE(Write(0x3012, 999));
    EXPECT_EQ(camera->ProgrammedFramePeriod(),
              std::chrono::nanoseconds(std::llround(1000 * 1390 / 24.0 * 1000)));
    // Dividers of the half-speed 25 MHz setting.
    ASSERT_TRUE(Command(0xA4));
    ASSERT_TRUE(Write(0x30B0, 0x1300));
    for (auto [reg, value] : {std::pair{0x302C, 2}, {0x302A, 8}, {0x302E, 6}, {0x3030, 25}})
        ASSERT_TRUE(Write(static_cast<std::uint16_t>(reg), static_cast<std::uint16_t>(value)));
    EXPECT_DOUBLE_EQ(camera->ClockMHz(), 12.5);
}

TEST_F(S120Device, AStoppedSensorClockStopsFramesAndRegisters) {
    Attach(0x120D);
    Stream();
    ASSERT_TRUE(Frame(kWidth * kHeight));
    ASSERT_TRUE(Command(0xAE));
    EXPECT_FALSE(Write(0x300C, 2000));
    EXPECT_FALSE(Read(0x300C));
    EXPECT_FALSE(Frame(kWidth * kHeight, 1s));
    // Started again, the next frame comes one frame time later.
    ASSERT_TRUE(Command(0xAF));
    const auto period = camera->ProgrammedFramePeriod();
    EXPECT_FALSE(Frame(kWidth * kHeight, period - 1us));
    EXPECT_TRUE(Frame(kWidth * kHeight, period));
}

TEST_F(S120Device, TheTemperatureAndItsCalibrationAreReadOnly) {
    Attach(0x120E);
    EXPECT_EQ(Read(0x30C6), 420);
    EXPECT_EQ(Read(0x30C8), 400);
    EXPECT_EQ(Read(0x30B2), 360);
    ASSERT_TRUE(Write(0x30B2, 1));
    EXPECT_EQ(Read(0x30B2), 360);
    camera->SetCalibration(500, 480);
    camera->SetTemperatureReading(0);
    EXPECT_EQ(Read(0x30C6), 500);
    EXPECT_EQ(Read(0x30B2), 0);
}

TEST_F(S120Device, AnUnprogrammedUsb2CameraAnswersOnlyItsController) {
    Attach(0x120B, {.programmed = false});
    std::uint8_t version[2] = {};
    std::size_t length = 2;
    ASSERT_TRUE(host->VendorTransfer({Direction::In, 0xAD, 0, 0}, version, length));
    EXPECT_EQ(version[1], 0);
    EXPECT_FALSE(Write(0x301A, 0x10DC));
    EXPECT_FALSE(Command(0xA9));
    // A camera program in RAM, the CPU released: the camera answers.
    std::uint8_t hold = 1, run = 0, code = 0;
    std::size_t one = 1;
    ASSERT_TRUE(host->VendorTransfer({Direction::Out, 0xA0, 0xE600, 0}, &hold, one));
    ASSERT_TRUE(host->VendorTransfer({Direction::Out, 0xA0, 0x0000, 0}, &code, one));
    ASSERT_TRUE(host->VendorTransfer({Direction::Out, 0xA0, 0xE600, 0}, &run, one));
    EXPECT_TRUE(Write(0x301A, 0x10DC));
    EXPECT_TRUE(Command(0xA9));
}

TEST_F(S120Device, FaultyFramesLoseTheirWordsOrComeTorn) {
    Attach(0x120E);
    Stream();
    const std::size_t bytes = kWidth * kHeight;
    ASSERT_TRUE(Frame(bytes));
    camera->InjectFrameFaults(Fault::NoStartWord, 1);
    auto frame = Frame(bytes);
    ASSERT_TRUE(frame);
    EXPECT_NE((*frame)[3], 0xBB);
    EXPECT_EQ((*frame)[bytes - 1], 0x11);
    camera->InjectFrameFaults(Fault::NoEndWord, 1);
    frame = Frame(bytes);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)[3], 0xBB);
    EXPECT_NE((*frame)[bytes - 4], 0xBB);
    // Torn: a row of the frame before, then the whole frame a row late.
    camera->InjectFrameFaults(Fault::Torn, 1);
    Frame(bytes);  // made before the fault: a torn frame is one row longer from the start
    frame = Frame(bytes);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)[0], 0x55);
    EXPECT_EQ(Bytes(frame->begin() + kWidth, frame->begin() + kWidth + 4),
              (Bytes{0x11, 0xAA, 0x00, 0xBB}));
}

}  // namespace
