// The S136 timing rules and the counter-marked frame format, against the sensor's own
// examples.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "models/family/CCaptureWorker.h"
#include "models/family/FrameFormat.h"
#include "models/s136/S136Timing.h"

namespace {

using s136::LineLength;
using s136::LineLengthInput;

constexpr int kFullRows = 1224;
constexpr int kFullCols = 1944;
constexpr int kUsb3Scale = 256981;
constexpr int kUsb2Scale = 42830;

TEST(S136LineLength, BandwidthSharesGiveTheSensorsLineLengths) {
    struct Case {
        int percent, scale;
        bool sixteenBit;
        int rows, cols, clock, floor;
        int want;
    };
    const Case cases[] = {
        // Full 8-bit frame at 100 %: n = 1104 at 74250 kHz, raised to the floor; 2208 at
        // 148500 kHz, halved to 1104, above the high-speed floor.
        {100, kUsb3Scale, false, kFullRows, kFullCols, 74250, 2200, 2200},
        {100, kUsb3Scale, false, kFullRows, kFullCols, 148500, 1100, 1104},
        // The sensor program's region: the floor of the high-speed mode, or of the mid clock.
        {100, kUsb3Scale, false, 320, 320, 148500, 1100, 1100},
        {100, kUsb3Scale, false, 320, 320, 74250, 2200, 2200},
        // Slower shares and a USB2 port stretch the line.
        {40, kUsb3Scale, false, kFullRows, kFullCols, 148500, 1100, 2761},
        {80, kUsb2Scale, true, kFullRows, kFullCols, 74250, 2200, 16566},
        {40, kUsb2Scale, true, kFullRows, kFullCols, 37125, 4400, 33132},
        // Never beyond the register's 16 bits.
        {40, 1, true, kFullRows, kFullCols, 37125, 4400, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << "% scale " << c.scale << " " << c.rows
                                        << "x" << c.cols << " at " << c.clock);
        auto hmax =
            LineLength({c.percent, c.scale, c.sixteenBit, c.rows, c.cols, c.clock, c.floor});
        ASSERT_TRUE(hmax.has_value());
        EXPECT_EQ(*hmax, c.want);
    }
}

TEST(S136LineLength, RatesThatAreNotFiniteAreRefused) {
    // No bandwidth scale yet, no frame, or a clock the timing cannot divide by.
    EXPECT_FALSE(LineLength({100, 0, false, kFullRows, kFullCols, 74250, 2200}).has_value());
    EXPECT_FALSE(LineLength({100, kUsb3Scale, false, 0, kFullCols, 74250, 2200}).has_value());
    EXPECT_FALSE(LineLength({100, kUsb3Scale, false, kFullRows, kFullCols, 0, 2200}).has_value());
    EXPECT_FALSE(
        LineLength({100, kUsb3Scale, false, kFullRows, kFullCols, 200000, 2200}).has_value());
}

TEST(S136Exposure, FrameLengthAndShutterFollowTheExposure) {
    struct Case {
        std::uint64_t exposureUs;
        int hmax, clock, rows;
        bool highSpeed;
        std::uint32_t vmax, shs1;
        int exposureRows;
    };
    const Case cases[] = {
        // Shorter than a frame: the frame keeps rows + 21 lines, the shutter moves.
        {10000, 2200, 74250, kFullRows, false, 1245, 571, 673},
        // Longer: the frame stretches.
        {30000, 2200, 74250, kFullRows, false, 2025, 0, 2024},
        {100000, 2200, 74250, kFullRows, false, 6750, 0, 6749},
        // The sensor program's open: 320 rows at 148500 kHz, 1000 us.
        {1000, 1100, 148500, 320, true, 341, 207, 133},
        {10000, 1100, 148500, 320, true, 1350, 0, 1349},
        // A shutter at the frame's own length starts one line earlier.
        {10, 2200, 74250, kFullRows, false, 1245, 1244, 0},
        // The longest exposure at the low clock stays within the 20-bit register.
        {4000000, 4400, 37125, kFullRows, false, 135000, 0, 134999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.exposureUs << " us, HMAX " << c.hmax << " at "
                                        << c.clock << ", " << c.rows << " rows");
        const s136::ExposureTiming t =
            s136::ExposureRegisters(c.exposureUs, c.hmax, c.clock, c.rows, c.highSpeed);
        EXPECT_EQ(t.vmax, c.vmax);
        EXPECT_EQ(t.shs1, c.shs1);
        EXPECT_EQ(t.exposureRows, c.exposureRows);
    }
}

TEST(S136MaxFrameRate, FromLineAndFrameLength) {
    // 148,500,000 / (1100 x 341): about 395.9 frames a second; without high-speed mode 198.
    const s136::MaxRate fast = s136::MaxFrameRate(1100, 148500, 320, 320);
    EXPECT_NEAR(fast.fps, 148500000.0 / (1100.0 * 341.0), 0.01);
    EXPECT_NEAR(fast.fps, 395.9, 0.05);
    EXPECT_NEAR(fast.dataRate, fast.fps * 320 * 320 / 1e6, 0.01);
    EXPECT_NEAR(s136::MaxFrameRate(2200, 74250, 320, 320).fps, 197.95, 0.01);
}

TEST(S136FrameTime, AsTheWorkerTimesIt) {
    EXPECT_EQ(s136::FrameTimeUs(kFullRows, 2200, 74250), 18444);
    EXPECT_EQ(s136::FrameTimeUs(320, 1100, 148500), 2525);
    EXPECT_EQ(s136::FrameTimeUs(320, 1100, 0), 0);
}

TEST(S136Clock, TheModeChoosesTheClock) {
    struct Case {
        bool binning, highSpeed8Bit;
        int clock, mode, floor;
    };
    for (auto c : {Case{true, true, 37125, 0, 2200}, Case{false, true, 148500, 0, 1100},
                   Case{false, false, 74250, 1, 2200}}) {
        SCOPED_TRACE(testing::Message()
                     << "binning " << c.binning << ", high-speed 8-bit " << c.highSpeed8Bit);
        const s136::ClockSetting s = s136::ClockOfMode(c.binning, c.highSpeed8Bit);
        EXPECT_EQ(s.clockKHz, c.clock);
        EXPECT_EQ(s.clockMode, c.mode);
        EXPECT_FALSE(s.slowClockMode.has_value());
        EXPECT_EQ(s.minLineLength, c.floor);
    }
}

TEST(S136Clock, GivenClocks) {
    struct Case {
        int clock;
        bool binning;
        std::optional<std::uint8_t> mode, slow;
        int floor;
    };
    const Case cases[] = {
        {74250, false, 1, std::nullopt, 2200},  {2320, false, std::nullopt, 13, 4400},
        {37125, false, 2, std::nullopt, 4400},  {37125, true, 0, std::nullopt, 2200},
        {148500, false, 0, std::nullopt, 1100}, {100000, false, 2, std::nullopt, 4400},
        {148500, true, 0, std::nullopt, 2200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        const s136::ClockSetting s = s136::GivenClock(c.clock, c.binning);
        EXPECT_EQ(s.clockKHz, c.clock);
        EXPECT_EQ(s.clockMode, c.mode);
        EXPECT_EQ(s.slowClockMode, c.slow);
        EXPECT_EQ(s.minLineLength, c.floor);
    }
    EXPECT_EQ(s136::ClockDivider(2320), 64);
    EXPECT_FALSE(s136::UsableClock(0));
    EXPECT_FALSE(s136::UsableClock(-74250));
    EXPECT_FALSE(s136::UsableClock(148501));
}

TEST(Usb3FrameLayout, ChunksOfOneMebibyte) {
    struct Case {
        std::int64_t bytes;
        int chunks;
        std::int64_t last;
    };
    const Case cases[] = {
        {2379456, 3, 282304},   // full 8-bit frame
        {4758912, 5, 564608},   // full 16-bit frame
        {1228800, 2, 180224},   // 640 x 480 at bin 2
        {102400, 1, 102400},    // the sensor program's 320 x 320
        {1048576, 1, 1048576},  // exactly one chunk
        {256 * 1048576LL, 256, 1048576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const family::FrameLayout layout = family::LayoutOf(c.bytes, family::kCounterMarked);
        EXPECT_EQ(layout.bytes, c.bytes);
        EXPECT_EQ(layout.chunks, c.chunks);
        EXPECT_EQ(layout.lastChunk, c.last);
        EXPECT_EQ(layout.ChunkLength(c.chunks - 1), c.last);
    }
    // No room for the marks, odd sizes, or more chunks than slots.
    for (std::int64_t bytes : {0LL, 6LL, 9LL, 256 * 1048576LL + 2})
        EXPECT_EQ(family::LayoutOf(bytes, family::kCounterMarked).chunks, 0) << bytes;
}

std::vector<unsigned char> MarkedFrame(std::size_t bytes, std::uint16_t start,
                                       std::uint16_t counter1, std::uint16_t counter2,
                                       std::uint16_t end) {
    std::vector<unsigned char> frame(bytes, 0x33);
    const auto put = [&](std::size_t word, std::uint16_t v) {
        frame[2 * word] = static_cast<unsigned char>(v & 0xFF);
        frame[2 * word + 1] = static_cast<unsigned char>(v >> 8);
    };
    const std::size_t words = bytes / 2;
    put(0, start);
    put(1, counter1);
    put(words - 2, counter2);
    put(words - 1, end);
    return frame;
}

TEST(Usb3FrameMarks, GoodFramesCarryBothMarksAndOneCounter) {
    struct Case {
        std::uint16_t start, counter1, counter2, end;
        bool good;
    };
    const Case cases[] =
        {
            {0x5A7E, 7, 7, 0x3CF0, true},  {0x5A7E, 7, 8, 0x3CF0, false},
            {0x5A7F, 7, 7, 0x3CF0, false}, {0x5A7E, 7, 7, 0x3CF1, false},
            {0x7E5A, 7, 7, 0xF03C, false},  // the marks are little-endian words
        };
    for (const Case& c : cases) {
        auto frame = MarkedFrame(64, c.start, c.counter1, c.counter2, c.end);
        EXPECT_EQ(family::CounterMarksValid(frame.data(), 64), c.good)
            << std::hex << c.start << " " << c.counter1 << " " << c.counter2 << " " << c.end;
    }
    auto frame = MarkedFrame(64, 0x5A7E, 7, 7, 0x3CF0);
    family::ClearCounterMarks(frame.data(), 64);
    for (int i : {0, 1, 2, 3, 60, 61, 62, 63}) EXPECT_EQ(frame[i], 0) << i;
    EXPECT_EQ(frame[4], 0x33);
    EXPECT_EQ(frame[59], 0x33);
}

TEST(Usb3FrameMarks, RepairTakesPixelsFromRowsAway) {
    // 8 bytes a row, 5 rows: bytes hold their own index.
    std::vector<unsigned char> frame(40);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i);
    ASSERT_TRUE(family::RepairMarks(frame.data(), 8, 5, 2, family::kCounterMarked));
    EXPECT_EQ(frame[0], 16);
    EXPECT_EQ(frame[3], 19);
    EXPECT_EQ(frame[4], 4);
    EXPECT_EQ(frame[36], 20);
    EXPECT_EQ(frame[39], 23);
    // Two rows of a two-row frame lie outside it.
    std::vector<unsigned char> small(16, 1);
    EXPECT_FALSE(family::RepairMarks(small.data(), 8, 2, 2, family::kCounterMarked));
    EXPECT_EQ(small, std::vector<unsigned char>(16, 1));
}

TEST(FrameMarks, RowsNarrowerThanTheMarksTakeThemFromFurtherOn) {
    struct Case {
        std::int64_t rowBytes, rows;
        int distance;
        family::FrameFormat format;
        std::int64_t offset;  // where the first marks come from; 0: refused
    };
    const family::FrameFormat eightAtStart{.markBytesAtStart = 8};
    const Case cases[] = {
        {1, 16, 1, eightAtStart, 8},  // one column: eight rows on
        {1, 15, 1, eightAtStart, 0},  // one byte short of the eight after the marks
        {2, 8, 2, eightAtStart, 8},   // two distances of two rows of two bytes
        {3, 7, 2, eightAtStart, 12},  // the same colour phase: a whole number of distances
        {3, 6, 2, eightAtStart, 0},
        {2, 6, 2, family::kCounterMarked, 4},  // with end marks, four back from the end
        {2, 5, 2, family::kCounterMarked, 0},
        {8, 5, 2, family::kCounterMarked, 16},  // wide rows: the distance itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowBytes << " x " << c.rows);
        std::vector<unsigned char> frame(static_cast<std::size_t>(c.rowBytes * c.rows));
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i);
        const auto before = frame;
        EXPECT_EQ(family::MarksRepairable(c.rowBytes, c.rows, c.distance, c.format), c.offset > 0);
        EXPECT_EQ(family::RepairMarks(frame.data(), c.rowBytes, c.rows, c.distance, c.format),
                  c.offset > 0);
        if (c.offset == 0) {
            EXPECT_EQ(frame, before);
            continue;
        }
        EXPECT_EQ(family::MarkRepairOffset(c.rowBytes, c.distance, c.format), c.offset);
        const auto start = static_cast<std::size_t>(c.format.markBytesAtStart);
        const auto end = static_cast<std::size_t>(c.format.markBytesAtEnd);
        const auto offset = static_cast<std::size_t>(c.offset);
        for (std::size_t i = 0; i < start; ++i) EXPECT_EQ(frame[i], before[i + offset]) << i;
        for (std::size_t i = frame.size() - end; i < frame.size(); ++i)
            EXPECT_EQ(frame[i], before[i - offset]) << i;
        for (std::size_t i = start; i < frame.size() - end; ++i) EXPECT_EQ(frame[i], before[i]);
    }
}

TEST(Usb3Waits, FirstChunkWaitFollowsExposureAndFrameTime) {
    struct Case {
        std::uint64_t exposureUs;
        std::int64_t frameUs, wantMs;
    };
    for (auto c : {Case{10000, 18433, 86}, Case{600000, 18433, 1600}, Case{2000000, 18433, 4000},
                   Case{18433, 18433, 1018}, Case{999999, 18433, 1999}}) {
        EXPECT_EQ(family::FirstChunkWaitMs(c.exposureUs, c.frameUs), c.wantMs) << c.exposureUs;
    }
}

}  // namespace
