// The simulated S071-family camera seen from the host side of the kit: the frame period of the
// FPGA's line and frame lengths, the window split between the sensor's start row and the
// FPGA's start column, the mode read back through 0x8200 and the sensor's own bin 3, the one
// frame a host-timed exposure reads out when the gate closes, and the cooler board's reading.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host_side.h"
#include "platform/usb/device.h"
#include "simulator/usb/bus.h"
#include "simulator/usb/coordinate_scene.h"
#include "simulator/usb/s071_camera.h"

namespace {

using namespace std::chrono_literals;
using platform::usb::Direction;
using simulator::usb::Bus;
using simulator::usb::CoolerBoard;
using simulator::usb::S071Camera;

constexpr int kLineLength = 585;
constexpr int kFrameLength = 70;

class S071Device : public HostSide<S071Camera> {
  protected:
    std::uint8_t ReadSensor(std::uint16_t reg) {
        std::uint8_t value = 0;
        std::size_t length = 1;
        EXPECT_TRUE(host->VendorTransfer({Direction::In, 0xB7, reg, 0}, &value, length));
        return value;
    }
    // The 64 x 32 window at `mode`, of HMAX 585 and VMAX 70, the FPGA at `fpgaMode`.
    void Stream(std::uint8_t mode = 4, std::uint8_t fpgaMode = 0x21) {
        Fpga(4, kWidth, 2);
        Fpga(8, kHeight, 2);
        Fpga(19, kLineLength, 2);
        Fpga(16, kFrameLength, 3);
        Sensor(0x0200, mode);
        Fpga(0, fpgaMode);
        ASSERT_TRUE(Command(0xA9));
    }
    static std::chrono::nanoseconds Lines(int lines) {
        return std::chrono::nanoseconds(std::llround(lines * kLineLength / 20.25 * 1000.0));
    }
};

TEST_F(S071Device, AFrameIsItsFrameLengthOfLinesOfHmaxCyclesAt20Point25MHz) {
    Attach(0x071A);
    EXPECT_FALSE(camera->SensorRunning());  // the mode register starts at standby
    Stream();
    EXPECT_TRUE(camera->Streaming());
    EXPECT_EQ(camera->LineLength(), kLineLength);
    EXPECT_EQ(camera->FrameLength(), kFrameLength);
    EXPECT_EQ(camera->ProgrammedFramePeriod(), Lines(kFrameLength));
    EXPECT_FALSE(FrameWithin(Lines(kFrameLength) - 1us));
    EXPECT_TRUE(FrameWithin(2us));
    // A frame length shorter than the read-out (32 rows and the S071's 17 lines) reads out.
    Fpga(16, 10, 3);
    EXPECT_EQ(camera->ProgrammedFramePeriod(), Lines(kHeight + 17));
    // The FPGA stopped, or the sensor in standby, stops the stream.
    Fpga(0, 0x31);
    EXPECT_FALSE(camera->Streaming());
    Fpga(0, 0x21);
    EXPECT_TRUE(camera->Streaming());
    Sensor(0x0200, 1);
    EXPECT_FALSE(camera->Streaming());
}

TEST_F(S071Device, TheSensorHoldsTheRowsAndTheFpgaTheColumns) {
    struct Case {
        std::uint16_t productId;
        std::uint8_t mode;
        int row, column;                      // the registers' values
        simulator::usb::SensorWindow window;  // the readout on the sensor
        int bin;
    };
    for (auto c :
         {Case{0x071A, 4, 100 + 58, 200 + 8, {200, 100, kWidth, kHeight}, 1},
          Case{0x071A, 0x74, 100 + 52, 200 / 3 + 4, {198, 100, 3 * kWidth, 3 * kHeight}, 3},
          Case{0x128A, 0x24, 100 + 26, 300 / 3 + 2, {300, 100, 3 * kWidth, 3 * kHeight}, 3},
          Case{0x094A, 4, 100 + 24, 200 + 4, {200, 100, kWidth, kHeight}, 1},
          Case{0x094A, 0x54, 100 + 24, 300 / 3 + 2, {300, 100, 3 * kWidth, 3 * kHeight}, 3}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId << " mode " << int(c.mode));
        Bus::Instance().Clear();
        Attach(c.productId);
        simulator::usb::CoordinateScene scene(S071Camera::ProductOf(c.productId).width,
                                              S071Camera::ProductOf(c.productId).height);
        camera->SetScene(&scene);
        Sensor(0x0208, static_cast<std::uint32_t>(c.row), 2);
        Fpga(2, static_cast<std::uint32_t>(c.column), 2);
        Stream(c.mode);
        EXPECT_EQ(camera->SensorBinNow(), c.bin);
        // The mode as it stands, through the read-back register.
        EXPECT_EQ(ReadSensor(0x8200), c.mode);
        ASSERT_TRUE(FrameWithin(Lines(kFrameLength) + 1us));
        const auto w = scene.LastWindow();
        EXPECT_EQ(w.x, c.window.x);
        EXPECT_EQ(w.y, c.window.y);
        EXPECT_EQ(w.width, c.window.width);
        EXPECT_EQ(w.height, c.window.height);
        host.reset();
        Bus::Instance().Clear();
    }
}

TEST_F(S071Device, TheGateReadsOutOneFrameExposedUntilTheRelease) {
    Attach(0x094A);
    Stream(4, 0xA1);
    EXPECT_TRUE(camera->LongExposureMode());
    EXPECT_FALSE(FrameWithin(1s));  // no frame by itself
    Fpga(11, 1);
    EXPECT_TRUE(camera->GateOpen());
    Bus::Instance().Advance(1s);
    Sensor(0x0200, ReadSensor(0x8200) | 2);
    Bus::Instance().Advance(1800ms);
    Sensor(0x0200, 4);
    Bus::Instance().Advance(10ms);
    EXPECT_FALSE(FrameWithin(100ms));  // the gate still open
    Fpga(11, 0);
    // The window's rows and the S094's 13 lines later: one frame, then none.
    EXPECT_FALSE(FrameWithin(Lines(kHeight + 13) - 1us));
    EXPECT_TRUE(FrameWithin(2us));
    EXPECT_FALSE(FrameWithin(1s));
    EXPECT_EQ(camera->GatedExposure(), 2800ms);
    // A gate closed without a hold reads out nothing.
    Fpga(11, 1);
    Fpga(11, 0);
    EXPECT_FALSE(FrameWithin(1s));
    // Out of the mode the frames flow again.
    Fpga(0, 0x21);
    EXPECT_TRUE(FrameWithin(Lines(kFrameLength) + 1us));
    EXPECT_TRUE(FrameWithin(Lines(kFrameLength) + 1us));
}

TEST_F(S071Device, TheCoolerBoardAnswersItsRequests) {
    Attach(0x128A);
    camera->Cooler().SetAmbient(20.0);
    camera->Cooler().SetTemperature(20.0);
    std::uint8_t reply[2] = {};
    std::size_t length = 2;
    ASSERT_TRUE(
        host->VendorTransfer({Direction::In, CoolerBoard::kReadingRequest, 0, 0}, reply, length));
    EXPECT_EQ((reply[1] & 0x0F) << 4 | reply[0] >> 4, CoolerBoard::ReadingOf(20.0));
    ASSERT_TRUE(Command(CoolerBoard::kPowerRequest, CoolerBoard::kFullDrive));
    EXPECT_EQ(camera->Cooler().Drive(), CoolerBoard::kFullDrive);
    Bus::Instance().Advance(60s);
    EXPECT_LT(camera->Cooler().Temperature(), 0.0);
}

}  // namespace
