// The simulated FPGA-timed cameras seen from the host side of the kit: the frame period their
// FPGA line and frame lengths and clock register program, for the three sensor designs; no
// frame by itself in the FPGA's long-exposure mode, one read out when the exposure gate
// closes; and a cooled twin's temperature from its cooler board.
#include <gtest/gtest.h>

#include "host_side.h"
#include "simulator/usb/fpga_timed_camera.h"

namespace {

using namespace std::chrono_literals;
using simulator::usb::Bus;
using simulator::usb::FpgaTimedCamera;

class FpgaTimedDevice : public HostSide<FpgaTimedCamera> {
  protected:
    // A 64 x 32 window of the given line and frame lengths, out of standby, streaming.
    void Stream(int hmax, int vmax) {
        Fpga(4, kWidth, 2);
        Fpga(8, kHeight, 2);
        Fpga(19, static_cast<std::uint32_t>(hmax), 2);
        Fpga(16, static_cast<std::uint32_t>(vmax), 3);
        Sensor(0x3000, 0);
        Fpga(0, 0x21);
        ASSERT_TRUE(Command(0xA9));
    }
    static std::chrono::nanoseconds Lines(int lines, int hmax, int clockKHz) {
        return std::chrono::nanoseconds(
            static_cast<std::int64_t>(lines * (hmax * 1000.0 / clockKHz) * 1000.0 + 0.5));
    }
};

TEST_F(FpgaTimedDevice, AFrameIsItsFpgaLinesOfHmaxCyclesAtTheClockItsRegisterSelects) {
    struct Case {
        std::uint16_t productId;
        std::uint16_t clockRegister;
        std::uint8_t clockMode;
        std::uint16_t binningRegister;
        std::uint8_t binningMode;  // 0: none
        int clockKHz;
    };
    for (auto c :
         {Case{0x185A, 0x3009, 1, 0x3006, 0, 9280}, Case{0x185A, 0x3009, 0, 0x3006, 0, 18560},
          Case{0x185B, 0x3009, 0, 0x3006, 0x22, 4640}, Case{0x185A, 0x3009, 2, 0x3006, 0, 4640},
          Case{0x224A, 0x3009, 0x11, 0x3006, 0, 18562},
          Case{0x290A, 0x3009, 0x10, 0x3006, 0, 37124},
          Case{0x226A, 0x3009, 0x10, 0x3006, 0x22, 9281},
          Case{0x178A, 0x3101, 0x30, 0x300E, 0, 27000},
          Case{0x178B, 0x3101, 0x32, 0x300E, 0x23, 6750}}) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.productId << " clock mode " << int(c.clockMode));
        Attach(c.productId);
        Sensor(c.clockRegister, c.clockMode);
        Sensor(c.binningRegister, c.binningMode);
        Stream(300, 70);
        EXPECT_EQ(camera->ClockKHz(), c.clockKHz);
        EXPECT_EQ(camera->LineLength(), 300);
        EXPECT_EQ(camera->FrameLength(), 70);
        const auto period = Lines(70, 300, c.clockKHz);
        EXPECT_NEAR(double(camera->ProgrammedFramePeriod().count()), double(period.count()), 1.0);
        EXPECT_TRUE(camera->Streaming());
        EXPECT_FALSE(FrameWithin(period - 1us));
        EXPECT_TRUE(FrameWithin(2us));
    }
}

TEST_F(FpgaTimedDevice, TheFpgaStoppedOrInLongExposureModeSendsNothingByItself) {
    Attach(0x185A);
    Stream(138, 53);
    ASSERT_TRUE(FrameWithin(1ms));
    Fpga(0, 0x31);
    EXPECT_FALSE(camera->Streaming());
    EXPECT_FALSE(FrameWithin(10ms));
    Fpga(0, 0xE1);
    EXPECT_TRUE(camera->LongExposureMode());
    EXPECT_FALSE(FrameWithin(10ms));
    Fpga(0, 0x21);
    EXPECT_FALSE(camera->LongExposureMode());
    EXPECT_TRUE(FrameWithin(1ms));
}

TEST_F(FpgaTimedDevice, ClosingTheExposureGateReadsOutOneFrame) {
    struct Case {
        std::uint16_t productId;
        int clockKHz, extraLines;
    };
    for (auto c : {Case{0x185A, 9280, 21}, Case{0x224A, 18562, 18}, Case{0x178A, 27000, 29}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        Attach(c.productId);
        Stream(400, 100000);
        Fpga(0, 0xE1);
        Fpga(11, 1);
        EXPECT_TRUE(camera->ExposureGateOpen());
        EXPECT_FALSE(FrameWithin(500ms));
        Fpga(11, 0);
        // The window's rows and the design's extra lines later: one frame, then none.
        const auto readout = Lines(kHeight + c.extraLines, 400, c.clockKHz);
        EXPECT_FALSE(FrameWithin(readout - 1us));
        EXPECT_TRUE(FrameWithin(2us));
        EXPECT_FALSE(FrameWithin(500ms));
        // The gate holds the readout in the normal streaming mode too.
        Fpga(0, 0x21);
        Fpga(11, 1);
        EXPECT_FALSE(FrameWithin(2s));
        Fpga(11, 0);
        EXPECT_TRUE(FrameWithin(readout + 1us));
    }
}

TEST_F(FpgaTimedDevice, ACooledTwinsSensorIsAtItsBoardsTemperature) {
    for (std::uint16_t productId : {0x185B, 0x224B, 0x178B}) {
        SCOPED_TRACE(testing::Message() << std::hex << productId);
        Attach(productId);
        ASSERT_NE(camera->Cooler(), nullptr);
        camera->Cooler()->SetAmbient(-5.0);
        camera->Cooler()->SetTemperature(-5.0);
        EXPECT_FLOAT_EQ(Temperature(), -5.0f);
        ASSERT_TRUE(Command(0xB2, 47));
        Bus::Instance().Advance(60s);
        EXPECT_LT(Temperature(), -20.0f);
    }
    Attach(0x185A);
    EXPECT_EQ(camera->Cooler(), nullptr);
    EXPECT_FALSE(Command(0xB2, 47));
}

}  // namespace
