// The FPGA-timed sensors' rules against their own worked numbers: line lengths for bandwidth
// shares, frame lengths and shutters for exposures, the maximum frame rate, the frame time and
// the clocks, for the S185, the S224 (the S185 design with other constants) and the S178.
#include <gtest/gtest.h>

#include <cstdint>

#include "models/fpga_timed/FpgaTimedRules.h"
#include "models/s178/S178Timing.h"
#include "models/s185/S185Design.h"
#include "models/s185/S185Tables.h"
#include "models/s224/S224Tables.h"

namespace {

// Each sensor whole, 8-bit, on a USB3 port at 100 percent unless a case says otherwise.
struct Sensor {
    const char* name;
    int rows, cols, extraLines;
};
constexpr Sensor kS185{"S185", 1224, 1944, 21};
constexpr Sensor kS224{"S224", 976, 1304, 18};
constexpr Sensor kS178{"S178", 2080, 3096, 29};

TEST(FpgaTimedLineLength, TheWorkedExamples) {
    struct Case {
        Sensor sensor;
        int percent, scale;
        bool sixteenBit;
        int clock, floor, want;
    };
    const Case cases[] = {
        // S185: 107.9999 frames a second, 7.43716 us a line: 69 cycles at 9280 kHz, raised to
        // the floor; 138 at the high-speed clock; 414 on a USB2 port.
        {kS185, 100, 256981, false, 9280, 138, 138},
        {kS185, 100, 256981, false, 18560, 138, 138},
        {kS185, 100, 42830, false, 9280, 138, 414},
        // S224: 150.0003 frames a second, 6.70689 us a line: 124 cycles raised to 292, 248
        // raised to 249 at the high-speed clock; on a USB2 port 549, and 1098 with 16 bits.
        {kS224, 100, 190906, false, 18562, 292, 292},
        {kS224, 100, 190906, false, 37124, 249, 249},
        {kS224, 100, 43272, false, 18562, 292, 549},
        {kS224, 100, 43272, true, 18562, 292, 1098},
        // S178: its 29 extra lines; 80 percent of a USB2 port at the normal clock.
        {kS178, 100, 385000, false, 27000, 416, 416},
        {kS178, 80, 43000, false, 27000, 416, 2396},
        // A scale that asks for lines longer than the registers hold.
        {kS185, 40, 1, true, 18560, 138, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sensor.name << " " << c.percent << " % scale "
                                        << c.scale << " at " << c.clock);
        const auto hmax = fpga_timed::LineLength(
            {c.percent, c.scale, c.sixteenBit, c.sensor.rows, c.sensor.cols, c.clock, c.floor},
            c.sensor.extraLines);
        ASSERT_TRUE(hmax);
        EXPECT_EQ(*hmax, c.want);
    }
    // Sensor binning: the binned 972 x 612 frame at the binning clock stands on its floor.
    const auto binned = fpga_timed::LineLength({100, 256981, false, 612, 972, 4640, 69}, 21);
    ASSERT_TRUE(binned);
    EXPECT_EQ(*binned, 69);
    EXPECT_FALSE(fpga_timed::LineLength({100, 256981, false, 1224, 1944, 0, 138}, 21));
    EXPECT_FALSE(fpga_timed::LineLength({100, 256981, false, 0, 1944, 9280, 138}, 21));
}

TEST(FpgaTimedMaxFrameRate, IsTheFrameOfRowsAndExtraLines) {
    struct Case {
        Sensor sensor;
        int hmax, clock;
        float fps;
    };
    for (auto c : {Case{kS185, 138, 9280, 54.01f}, Case{kS224, 292, 18562, 63.95f},
                   Case{kS224, 249, 37124, 149.99f}}) {
        SCOPED_TRACE(testing::Message() << c.sensor.name << " HMAX " << c.hmax);
        const family::MaxRate rate = fpga_timed::MaxFrameRate(c.hmax, c.clock, c.sensor.rows,
                                                              c.sensor.cols, c.sensor.extraLines);
        EXPECT_NEAR(rate.fps, c.fps, 0.005);
        // Pixels a second, in millions.
        EXPECT_NEAR(rate.dataRate, rate.fps * c.sensor.rows * c.sensor.cols / 1e6, 0.01);
    }
    EXPECT_EQ(fpga_timed::MaxFrameRate(138, 0, 1224, 1944, 21).fps, 0.0f);
}

TEST(FpgaTimedFrameTime, CountsTheSensorRowsAndTheExtraLines) {
    struct Case {
        int sensorRows, hmax, clock, extraLines;
        std::int64_t wantUs;
    };
    // The S185 whole at 9280 kHz; bin 2 under hardware binning still reads 1224 rows; the
    // S224 and the S178 whole; a clock of nothing.
    for (auto c : {Case{1224, 138, 9280, 21, 18514}, Case{2 * 612, 69, 4640, 21, 18514},
                   Case{976, 292, 18562, 18, 15636}, Case{2080, 420, 27000, 29, 32806},
                   Case{1224, 138, 0, 21, 0}}) {
        SCOPED_TRACE(testing::Message() << c.sensorRows << " rows, HMAX " << c.hmax);
        EXPECT_EQ(fpga_timed::FrameTimeUs(c.sensorRows, c.hmax, c.clock, c.extraLines), c.wantUs);
    }
    EXPECT_NEAR(fpga_timed::LineUs(138, 9280), 14.8707f, 0.0001f);
    EXPECT_NEAR(fpga_timed::LineUs(292, 18562), 15.7311f, 0.0001f);
    EXPECT_NEAR(fpga_timed::LineUs(420, 27000), 15.5556f, 0.0001f);
    EXPECT_EQ(fpga_timed::LineUs(138, 0), 0.0f);
}

TEST(S185Exposure, TheWorkedExamplesOfTheS185AndTheS224) {
    struct Case {
        const s185::Design* design;
        int hmax, clock, rows;
        std::uint64_t exposureUs;
        std::uint32_t vmax, shs1;
        int exposedRows;
    };
    const Case cases[] = {
        // S185: 9280 kHz, HMAX 138, the whole sensor: a line of 14.8707 us, a frame of 18,499.
        {&s185::kDesign, 138, 9280, 1224, 10000, 1245, 572, 671},
        {&s185::kDesign, 138, 9280, 1224, 32, 1245, 1242, 1},
        // Exactly a frame: the formula gives SHS1 1 and 1242 rows (not 0 and 1243).
        {&s185::kDesign, 138, 9280, 1224, 18499, 1245, 1, 1242},
        // One more: longer than a frame, the frame stretches.
        {&s185::kDesign, 138, 9280, 1224, 18500, 1245, 0, 1243},
        {&s185::kDesign, 138, 9280, 1224, 30000, 2018, 0, 2016},
        {&s185::kDesign, 138, 9280, 1224, 2000000, 134493, 0, 134491},
        // The longest: the frame length stays within its 24 bits.
        {&s185::kDesign, 138, 9280, 1224, 1000000000, 0xFFFFFF, 0, 0xFFFFFF - 2},
        // S224: 18562 kHz, HMAX 292, the whole sensor: a line of 15.7311 us, a frame of 15,620.
        {&s224::kDesign, 292, 18562, 976, 10000, 994, 358, 634},
        {&s224::kDesign, 292, 18562, 976, 32, 994, 991, 1},
        // Exactly a frame: SHS1 raised from 1 to its earliest, 2.
        {&s224::kDesign, 292, 18562, 976, 15620, 994, 2, 990},
        {&s224::kDesign, 292, 18562, 976, 20000, 1272, 0, 1270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.exposureUs << " us");
        const family::ExposureTiming t =
            s185::ExposureRegisters(*c.design, c.exposureUs, c.hmax, c.clock, c.rows);
        EXPECT_EQ(t.vmax, c.vmax);
        EXPECT_EQ(t.shutter, c.shs1);
        EXPECT_EQ(t.exposureRows, c.exposedRows);
    }
}

TEST(S178Exposure, TheWorkedExamples) {
    // 27000 kHz, HMAX 420 (a line of 15.5556 us), bin 1, the whole sensor.
    struct Case {
        std::uint64_t exposureUs;
        int readRows;
        bool sixteenBit;
        std::uint32_t vmax, shs;
        int rows;
    };
    const Case cases[] = {
        // Hardware binning off: 2080 rows read, a frame of 32,791 us; 10 ms is 642 lines.
        {10000, 2080, false, 2109, 1467, 641},
        {100000, 2080, false, 6429, 0, 6428},
        // Exactly a frame, and one more.
        {32791, 2080, false, 2109, 2, 2106},
        {32792, 2080, false, 2109, 0, 2108},
        // Hardware binning on: 16 rows more, a frame of 33,040 us.
        {10000, 2096, false, 2125, 1483, 641},
        // The shutter's offset: 47 us is two lines at 8 bits, three at 16.
        {47, 2080, false, 2109, 2107, 1},
        {47, 2080, true, 2109, 2106, 2},
        // The longest: the frame length stays within its 20 bits.
        {1024000000, 2080, false, 0xFFFFF, 0, 0xFFFFF - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.exposureUs << " us, " << c.readRows << " rows, "
                                        << (c.sixteenBit ? 16 : 8) << " bits");
        const family::ExposureTiming t =
            s178::ExposureRegisters(c.exposureUs, 420, 27000, c.readRows, c.sixteenBit);
        EXPECT_EQ(t.vmax, c.vmax);
        EXPECT_EQ(t.shutter, c.shs);
        EXPECT_EQ(t.exposureRows, c.rows);
    }
}

TEST(S185Clocks, FollowTheModeAndTakeAGivenClock) {
    struct Case {
        const s185::Design* design;
        bool binning, highSpeed8Bit;
        int clock, mode, floor;
    };
    for (auto c : {Case{&s185::kDesign, true, true, 4640, 0, 69},
                   Case{&s185::kDesign, false, true, 18560, 0, 138},
                   Case{&s185::kDesign, false, false, 9280, 1, 138},
                   Case{&s224::kDesign, true, false, 9281, 0x10, 145},
                   Case{&s224::kDesign, false, true, 37124, 0x10, 249},
                   Case{&s224::kDesign, false, false, 18562, 0x11, 292}}) {
        SCOPED_TRACE(testing::Message() << c.clock);
        const s185::ClockSetting& s = s185::ClockOfMode(*c.design, c.binning, c.highSpeed8Bit);
        EXPECT_EQ(s.clockKHz, c.clock);
        EXPECT_EQ(s.clockMode, c.mode);
        EXPECT_EQ(s.minLineLength, c.floor);
    }
    struct Given {
        const s185::Design* design;
        int clock;
        bool binning;
        int mode, floor;
    };
    for (auto c :
         {Given{&s185::kDesign, 4640, true, 0, 69}, Given{&s185::kDesign, 4640, false, 2, 138},
          Given{&s185::kDesign, 9280, true, 1, 138}, Given{&s185::kDesign, 18560, false, 0, 138},
          Given{&s185::kDesign, 5000, false, 2, 138}, Given{&s224::kDesign, 9281, true, 0x10, 145},
          Given{&s224::kDesign, 9281, false, 0x12, 292},
          Given{&s224::kDesign, 37124, false, 0x10, 249},
          Given{&s224::kDesign, 18562, true, 0x11, 292},
          Given{&s224::kDesign, 20000, false, 0x12, 292}}) {
        SCOPED_TRACE(testing::Message() << c.clock << (c.binning ? " binning" : ""));
        const s185::ClockSetting s = s185::GivenClock(*c.design, c.clock, c.binning);
        EXPECT_EQ(s.clockKHz, c.clock);
        EXPECT_EQ(s.clockMode, c.mode);
        EXPECT_EQ(s.minLineLength, c.floor);
    }
}

}  // namespace
