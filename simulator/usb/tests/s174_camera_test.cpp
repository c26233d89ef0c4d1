// The simulated S174 camera seen from the host side of the kit: the frame period its line
// and frame lengths program, the one frame its long-exposure mode reads out when the clock
// starts again, a cooled twin's temperature from its cooler board, and a replug that keeps
// the registers.
#include <gtest/gtest.h>

#include "host_side.h"
#include "simulator/usb/s174_camera.h"

namespace {

using namespace std::chrono_literals;
using simulator::usb::Bus;
using simulator::usb::S174Camera;

class S174Device : public HostSide<S174Camera> {
  protected:
    void Registers(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> writes,
                   int bytes = 2) {
        for (auto [reg, value] : writes)
            for (int i = 0; i < bytes; ++i)
                ASSERT_TRUE(
                    Command(0xB6, static_cast<std::uint16_t>(reg + i), (value >> (8 * i)) & 0xFF));
    }
    // A 64 x 32 window of HMAX 463 and VMAX 70, out of standby, streaming.
    void Stream() {
        for (auto [reg, value] : {std::pair{4, 64}, {5, 0}, {8, 32}, {9, 0}})
            ASSERT_TRUE(Command(0xBD, static_cast<std::uint16_t>(reg), value));
        Registers({{0x21A, 463}, {0x217, 70}});
        Registers({{0x200, 0}, {0x212, 0}}, 1);
        ASSERT_TRUE(Command(0xA9));
    }
};

TEST_F(S174Device, AFrameIsItsLinesOfHmaxCyclesAt74Point25MHz) {
    Attach(0x174B);
    Stream();
    // 70 lines of 463 / 74.25 us and 13.73 us.
    const double us = 70 * 463 / 74.25 + 13.73;
    EXPECT_NEAR(camera->ProgrammedFramePeriod().count() / 1000.0, us, 0.001);
    EXPECT_EQ(camera->LineLength(), 463);
    EXPECT_EQ(camera->FrameLength(), 70);
    // The same line length at the other clock takes as long.
    EXPECT_EQ(camera->ClockKHz(), 74250);
    Registers({{0x221, 0}}, 1);
    EXPECT_EQ(camera->ClockKHz(), 297000);
    EXPECT_NEAR(camera->ProgrammedFramePeriod().count() / 1000.0, us, 0.001);
    EXPECT_FALSE(FrameWithin(std::chrono::nanoseconds(std::int64_t(us * 1000)) - 1us));
    EXPECT_TRUE(FrameWithin(2us));
}

TEST_F(S174Device, LongExposureModeReadsOneFrameWhenTheClockStartsAgain) {
    Attach(0x174B);
    Stream();
    Registers({{0x213, 1}}, 1);
    EXPECT_TRUE(camera->LongExposureMode());
    EXPECT_FALSE(FrameWithin(100ms));  // no frame by itself
    ASSERT_TRUE(Command(0xAE));        // the exposure
    EXPECT_FALSE(FrameWithin(100ms));
    ASSERT_TRUE(Command(0xAF));
    // The window's 32 rows and 38 lines of 463 cycles later: one frame, then none.
    const auto readout = std::chrono::nanoseconds(std::int64_t(70 * 463 / 74.25 * 1000.0));
    EXPECT_FALSE(FrameWithin(readout - 1us));
    EXPECT_TRUE(FrameWithin(2us));
    EXPECT_FALSE(FrameWithin(100ms));
    // Out of the mode the frames flow again.
    Registers({{0x213, 0}}, 1);
    EXPECT_TRUE(FrameWithin(1ms));
    EXPECT_TRUE(FrameWithin(1ms));
}

TEST_F(S174Device, ACooledTwinsSensorIsAtItsBoardsTemperature) {
    Attach(0x174D);
    ASSERT_TRUE(camera->Cooled());
    camera->SetCoolerAmbient(-5.0);
    camera->SetCoolerTemperature(-5.0);
    EXPECT_FLOAT_EQ(Temperature(), -5.0f);
    // Driven hard, the board cools over its time constant.
    ASSERT_TRUE(Command(0xB2, 47));
    Bus::Instance().Advance(60s);
    EXPECT_LT(Temperature(), -20.0f);
    EXPECT_NEAR(Temperature(), camera->CoolerTemperature(), 1.0 / 16);

    Bus::Instance().Clear();
    Attach(0x174B);
    EXPECT_FALSE(camera->Cooled());
    camera->SetTemperature(31.5f);
    EXPECT_FLOAT_EQ(Temperature(), 31.5f);
    EXPECT_FALSE(Command(0xB2, 47));  // no cooler board
}

TEST_F(S174Device, AReplugKeepsTheRegistersAndStopsTheStream) {
    Attach(0x174A);
    Stream();
    EXPECT_TRUE(camera->Streaming());
    Bus::Instance().Unplug(*camera);
    EXPECT_FALSE(Command(0xAD));
    Bus::Instance().Replug(*camera);
    host = std::make_unique<platform::usb::Device>(platform::usb::kDefaultDriverGroup);
    ASSERT_TRUE(host->Open(0));
    EXPECT_EQ(host->ProductId(), 0x174A);
    EXPECT_EQ(camera->LineLength(), 463);
    EXPECT_FALSE(camera->Streaming());
    ASSERT_TRUE(Command(0xA9));
    EXPECT_TRUE(camera->Streaming());
}

}  // namespace
