// The S174 timing rules against the sensor's own worked numbers: line lengths for bandwidth
// shares, frame lengths and shutters for exposures, the frame rate and the frame time.
#include <gtest/gtest.h>

#include <cstdint>

#include "models/s174/S174Timing.h"

namespace {

// The whole sensor, the bandwidth scales of the two host ports and the line-length floors of
// high-speed 8-bit and normal output.
constexpr int kFullRows = 1216, kFullCols = 1936;
constexpr int kUsb3Scale = 392, kUsb2Scale = 43;
constexpr int kHighSpeedFloor = 1440, kNormalFloor = 1848;

TEST(S174LineLength, TheWorkedExamples) {
    struct Case {
        int percent, scale;
        bool sixteenBit;
        int clock, floor, want;
    };
    const Case cases[] = {
        // Full 8-bit frame on a USB3 port at the fast clock, high-speed 8-bit mode: at 100 %
        // n / 4 = 355 lies below the floor 360, so one above it.
        {100, kUsb3Scale, false, 297000, kHighSpeedFloor, 361},
        {80, kUsb3Scale, false, 297000, kHighSpeedFloor, 444},
        // Normal mode: both shares stand on the floor 462.
        {100, kUsb3Scale, false, 297000, kNormalFloor, 463},
        {80, kUsb3Scale, false, 297000, kNormalFloor, 463},
        // At the slow clock the floor is the class value itself.
        {100, kUsb3Scale, false, 74250, kHighSpeedFloor, 1441},
        {80, kUsb3Scale, false, 74250, kNormalFloor, 1849},
        // Full 16-bit frame on a USB2 port.
        {80, kUsb2Scale, true, 297000, kNormalFloor, 8104},
        // A scale that asks for lines longer than the register holds.
        {40, 1, true, 74250, kNormalFloor, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << " % scale " << c.scale << " at " << c.clock
                                        << " floor " << c.floor);
        const auto hmax = s174::LineLength(
            {c.percent, c.scale, c.sixteenBit, kFullRows, kFullCols, c.clock, c.floor});
        ASSERT_TRUE(hmax);
        EXPECT_EQ(*hmax, c.want);
    }
    // A clock the line time cannot be divided by.
    for (int clock : {0, 37125, 74249, 297001})
        EXPECT_FALSE(
            s174::LineLength({80, kUsb3Scale, false, kFullRows, kFullCols, clock, kNormalFloor}))
            << clock;
}

TEST(S174Exposure, TheWorkedExamples) {
    // HMAX 361 at the fast clock, full frame: a line of 4.861953 us, a frame of 6110 us.
    struct Case {
        std::uint64_t exposureUs;
        std::uint32_t vmax, shs;
        int rows;
    };
    const Case cases[] = {
        {1000, 1254, 1052, 202},
        {5000, 1254, 229, 1025},
        {10000, 2063, 10, 2053},
        {300000, 61710, 10, 61700},
        // Exactly a frame: the shutter would open before the earliest line it may.
        {6110, 1254, 10, 1244},
        // The shortest exposure.
        {32, 1254, 1251, 3},
        // The longest: the frame length stays within its 16 bits.
        {1000000000, 0xFFFF, 10, 0xFFFF - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exposureUs);
        const s174::ExposureTiming t =
            s174::ExposureRegisters(c.exposureUs, 361, 297000, kFullRows);
        EXPECT_EQ(t.vmax, c.vmax);
        EXPECT_EQ(t.shutter, c.shs);
        EXPECT_EQ(t.exposureRows, c.rows);
    }
    // A line is HMAX cycles of 74.25 MHz at the slow clock too: the same registers.
    const s174::ExposureTiming slow = s174::ExposureRegisters(5000, 361, 74250, kFullRows);
    EXPECT_EQ(slow.vmax, 1254u);
    EXPECT_EQ(slow.shutter, 229u);
}

TEST(S174MaxFrameRate, IsTheFrameOfLinesAt74Point25MHz) {
    // 74,250,000 / (361 x 1254) frames a second.
    const family::MaxRate rate = s174::MaxFrameRate(361, 297000, kFullRows, kFullCols);
    EXPECT_NEAR(rate.fps, 74250000.0 / (361.0 * 1254.0), 0.01);
    EXPECT_NEAR(rate.dataRate, rate.fps * kFullCols * kFullRows / 1e6, 0.01);
    EXPECT_NEAR(s174::MaxFrameRate(1441, 74250, kFullRows, kFullCols).fps,
                74250000.0 / (1441.0 * 1254.0), 0.01);
    EXPECT_EQ(s174::MaxFrameRate(361, 0, kFullRows, kFullCols).fps, 0.0f);
}

TEST(S174FrameTime, IsTheFrameTheSensorTakes) {
    // The frame the capture worker waits for lasts its lines of HMAX / 74.25 us at either
    // clock, as the sensor reads it out.
    struct Case {
        int rows, hmax, clock;
        std::int64_t wantUs;
    };
    for (auto c : {Case{kFullRows, 361, 297000, 6096}, Case{kFullRows, 1441, 74250, 24336},
                   Case{kFullRows, 8104, 297000, 136867}, Case{32, 361, 297000, 340},
                   Case{kFullRows, 361, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, HMAX " << c.hmax << " at " << c.clock);
        EXPECT_EQ(s174::FrameTimeUs(c.rows, c.hmax, c.clock), c.wantUs);
    }
}

TEST(S174Clock, FollowsTheExposureAt400Ms) {
    EXPECT_EQ(s174::ClockForExposure(399999), 297000);
    EXPECT_EQ(s174::ClockForExposure(400000), 74250);
    EXPECT_EQ(s174::ClockDivider(297000), 4);
    EXPECT_EQ(s174::ClockDivider(74250), 1);
    EXPECT_EQ(s174::ClockDivider(37125), 0);
}

}  // namespace
