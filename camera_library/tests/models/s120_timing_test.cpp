// The 120 sensor's rules as tables of cases: the clocks of the window and of the overclock, the
// gain steps, the line length of a bandwidth share, the maximum frame rate, the temperature and
// its fallback, the host's timing of a long exposure, the 12-bit samples, and the two workers'
// chunks, waits and bad-frame thresholds.
#include <gtest/gtest.h>

#include <vector>

#include "models/s120/S120Tables.h"
#include "models/s120/S120Timing.h"

namespace {

using namespace s120;

TEST(S120Clock, TheUsb2WindowAsksForAClockThatHighSpeedModeKeepsWhole) {
    struct Case {
        int cols;
        bool sixteenBit;
        int asked, highSpeed, normal;
    };
    for (auto c :
         {Case{1280, false, 50, 50, 25}, Case{640, true, 40, 40, 20}, Case{1280, true, 25, 25, 12},
          Case{1024, false, 62, 62, 31}, Case{961, false, 62, 62, 31}, Case{960, false, 66, 66, 33},
          Case{800, false, 80, 80, 40}, Case{480, true, 50, 50, 25}, Case{480, false, 80, 80, 40},
          Case{320, true, 80, 80, 40}}) {
        SCOPED_TRACE(testing::Message() << c.cols << (c.sixteenBit ? " 16-bit" : " 8-bit"));
        EXPECT_EQ(Usb2WindowClock(c.cols, c.sixteenBit), c.asked);
        EXPECT_EQ(Usb2ClockOf(c.asked, true), c.highSpeed);
        EXPECT_EQ(Usb2ClockOf(c.asked, false), c.normal);
        EXPECT_TRUE(Usb2Dividers(c.asked));
    }
    // 50 MHz: 48 / 3 x 25 / 8; out of high-speed mode the pre-divider doubles.
    const ClockDividers fifty = *Usb2Dividers(50);
    EXPECT_EQ(fifty.vtSys, 1);
    EXPECT_EQ(fifty.vtPix, 8);
    EXPECT_EQ(fifty.preHighSpeed, 3);
    EXPECT_EQ(fifty.preNormal, 6);
    EXPECT_EQ(fifty.multiplier, 25);
    EXPECT_FALSE(Usb2Dividers(48));
    EXPECT_FALSE(Usb2Dividers(24));
}

TEST(S120Clock, TheUsb3OverclockIsAPercentageOfEightyThreeMegahertz) {
    struct Case {
        int percent;
        bool highSpeed;
        int mhz;
    };
    for (auto c :
         {Case{31, true, 107}, Case{31, false, 53}, Case{30, true, 107}, Case{0, false, 41},
          Case{0, true, 83}, Case{-5, true, 83}, Case{21, true, 100}}) {
        EXPECT_EQ(OverclockMHz(c.percent, c.highSpeed), c.mhz) << c.percent << " " << c.highSpeed;
    }
}

TEST(S120Gain, AnAnalogStepAndADigitalValuePerRange) {
    struct Case {
        int gain;
        bool colour;
        std::uint16_t step;
        int k;
    };
    for (auto c :
         {Case{0, true, 0x00, 32}, Case{15, false, 0x00, 62}, Case{16, true, 0x10, 32},
          Case{31, false, 0x10, 62}, Case{32, true, 0x20, 32}, Case{50, true, 0x30, 36},
          Case{63, false, 0x30, 62}, Case{64, true, 0x30, 64}, Case{64, false, 0x30, 64},
          Case{79, false, 0x30, 124}, Case{80, false, 0x30, 128}, Case{100, false, 0x30, 248},
          Case{101, false, 0x30, 248}, Case{100, true, 0x30, 136}, Case{-3, true, 0x00, 32}}) {
        SCOPED_TRACE(testing::Message() << c.gain << (c.colour ? " colour" : " mono"));
        const GainSteps steps = GainOf(c.gain, c.colour);
        EXPECT_EQ(steps.analogStep, c.step);
        EXPECT_EQ(steps.k, c.k);
    }
    // Colour channels of gain 50 at white balance 52 / 95; 55 is the green gain itself.
    EXPECT_EQ(ChannelGain(36, 52), 34);
    EXPECT_EQ(ChannelGain(36, 95), 62);
    EXPECT_EQ(ChannelGain(36, 55), 36);
    EXPECT_EQ(AnalogGainBase(24), 0x5300);
    EXPECT_EQ(AnalogGainBase(50), 0x1300);
}

TEST(S120Bandwidth, TheShareSetsTheLineLength) {
    struct Case {
        LineLengthInput in;
        int want;
    };
    for (auto c : {
             // The full 8-bit frame at 50 MHz: 42 MB/s at 100 %.
             Case{{80, 42, false, 960, 1280, 50}, 1854},
             Case{{100, 42, false, 960, 1280, 50}, 1483},
             Case{{100, 42, true, 960, 1280, 25}, 1483},
             // Small windows and fast clocks never go below the shortest line.
             Case{{100, 91, false, 32, 64, 83}, kMinLineLength},
             // Nor above the longest.
             Case{{40, 1, true, 960, 1280, 107}, kMaxLineLength},
         }) {
        EXPECT_EQ(LineLength(c.in), c.want) << c.in.percent << " " << c.in.clockMHz;
    }
    EXPECT_FALSE(LineLength({80, 0, false, 960, 1280, 50}));
}

TEST(S120Exposure, RowsAtTheClockAndTheLongExposureLimits) {
    // 5 s at the 24 MHz clock and a line of 1650: more rows than the register holds.
    EXPECT_EQ(ExposureRows(24, 5000000, 1650), 72727u);
    EXPECT_GT(ExposureRows(24, 5000000, 1650), kMaxExposureRows);
    EXPECT_EQ(ExposureRows(50, 33000, 1854), 889u);
    EXPECT_EQ(ExposureRows(50, 0, 1854), 0u);
    EXPECT_EQ(FrameTimeUs(960, 1854, 50), ((960 + 26) * 1854 - 358) / 50);
    EXPECT_EQ(FrameTimeUs(960, 1854, 0), 0);
}

TEST(S120MaxRate, TheFrameRateAndTheScaleItGivesTheBandwidth) {
    struct Case {
        int clock, rows;
        bool sixteenBit, usb3Host;
        int fps, scale;
    };
    for (auto c : {Case{100, 960, false, true, 72, 88}, Case{100, 960, true, true, 72, 176},
                   Case{100, 960, false, false, 72, 43}, Case{83, 32, false, true, 1034, 1270}}) {
        SCOPED_TRACE(testing::Message() << c.clock << " " << c.rows);
        const MaxRate rate =
            MaxFrameRate(c.clock, c.rows, 1280LL * c.rows, c.sixteenBit, c.usb3Host);
        EXPECT_EQ(rate.fps, c.fps);
        EXPECT_EQ(rate.bandwidthScale, c.scale);
        EXPECT_FLOAT_EQ(rate.dataRate, static_cast<float>(c.fps * 1280.0 * c.rows / 1e6));
    }
}

TEST(S120Temperature, FromTheCalibrationOrTheFallback) {
    struct Case {
        std::uint16_t reading, at70, at55;
        float celsius;
    };
    for (auto c : {
             Case{400, 420, 400, 55.0f},  // a difference of 20: slope 0.75
             Case{420, 420, 400, 70.0f}, Case{360, 420, 400, 25.0f},
             Case{400, 430, 400, 55.0f},  // slope 0.5 still holds
             Case{400, 400, 400, 20.0f},  // equal values: 0.75 x 400 - 280
             Case{400, 380, 400, 20.0f},  // swapped
             Case{400, 410, 400, 20.0f},  // slope 1.5
             Case{400, 440, 400, 20.0f},  // slope 0.375
         }) {
        EXPECT_FLOAT_EQ(Temperature(c.reading, c.at70, c.at55), c.celsius)
            << c.reading << " " << c.at70 << " " << c.at55;
    }
}

TEST(S120LongExposure, TheHostSleepsTheExposureLessTheSensorsOwnTime) {
    // 10 s with a line of 1650 on USB2: T0 = 844 + 200 ms, 17 steps of 500 ms and 256 ms.
    EXPECT_EQ(SensorExposureMs(1650, kLongExposureRowsUsb2, 24), 844);
    EXPECT_EQ(LongExposureLeadMs(1650, kLongExposureRowsUsb2, 24), 1044);
    EXPECT_EQ(LongExposureLeadMs(1650, kLongExposureRowsUsb3, 24), 763);
    struct Case {
        std::int64_t exposureMs, leadMs;
        int steps;
        std::int64_t restMs;
    };
    for (auto c : {Case{10000, 1044, 17, 256}, Case{5000, 1044, 7, 256}, Case{10000, 763, 18, 37},
                   // Shorter than T0 and 200 ms: no remainder, where the rule's own would be
                   // negative.
                   Case{1100, 1044, 0, 0}, Case{1244, 1044, 0, 0}, Case{1245, 1044, 0, 1},
                   Case{50, 1044, 0, 0}}) {
        SCOPED_TRACE(c.exposureMs);
        const LongExposureSleeps plan = LongExposurePlan(c.exposureMs, c.leadMs);
        EXPECT_EQ(plan.steps, c.steps);
        EXPECT_EQ(plan.restMs, c.restMs);
    }
}

TEST(S120Samples, TwelveBitsScaledToSixteen) {
    // First byte 0xAB, second 0x0C (and a high nibble that is not part of the sample).
    std::vector<unsigned short> samples = {0x0CAB, 0xFCAB, 0x0000, 0x0FFF};
    UnpackTwelveBit(samples.data(), samples.size());
    EXPECT_EQ(samples[0], 0xABC0);
    EXPECT_EQ(samples[1], 0xABC0);
    EXPECT_EQ(samples[2], 0);
    EXPECT_EQ(samples[3], 0xFFF0);
}

TEST(S120Worker, FramesAreCutIntoTheBussesChunks) {
    struct Case {
        const family::FrameFormat* format;
        std::int64_t bytes;
        int chunks;
        std::int64_t last;
    };
    for (auto c : {Case{&kUsb2Frames, 1228800, 4, 307200}, Case{&kUsb2Frames, 2457600, 8, 307200},
                   Case{&kUsb3Frames, 1228800, 2, 180224}, Case{&kUsb3Frames, 2457600, 3, 360448},
                   Case{&kUsb2Frames, 2048, 1, 2048}}) {
        SCOPED_TRACE(testing::Message() << c.bytes << " " << c.format->chunkBytes);
        const family::FrameLayout layout = family::LayoutOf(c.bytes, *c.format);
        EXPECT_EQ(layout.chunks, c.chunks);
        EXPECT_EQ(layout.lastChunk, c.last);
    }
}

TEST(S120Worker, TheSyncWordsMarkAGoodFrame) {
    std::vector<unsigned char> frame(64, 0x33);
    const unsigned char start[] = {0x11, 0xAA, 0x00, 0xBB};
    const unsigned char end[] = {0xBB, 0x00, 0xAA, 0x11};
    std::copy(std::begin(start), std::end(start), frame.begin());
    EXPECT_TRUE(kUsb2Frames.marksValid(frame.data(), 64));
    EXPECT_FALSE(kUsb3Frames.marksValid(frame.data(), 64));
    std::copy(std::begin(end), std::end(end), frame.end() - 4);
    EXPECT_TRUE(kUsb3Frames.marksValid(frame.data(), 64));
    frame[0] = 0x12;
    EXPECT_FALSE(kUsb2Frames.marksValid(frame.data(), 64));
    EXPECT_FALSE(kUsb3Frames.marksValid(frame.data(), 64));
    EXPECT_FALSE(kUsb2Frames.marksValid(frame.data(), 3));
}

TEST(S120Worker, TheFirstChunkWaitsForTheFrameOrTheExposure) {
    struct Case {
        const family::WorkerPolicy* policy;
        std::uint64_t exposureUs;
        std::int64_t frameUs;
        int chunks;
        std::int64_t wantMs;
    };
    for (auto c :
         {Case{&kUsb2Worker, 1000, 36000, 4, 46}, Case{&kUsb2Worker, 1000, 36000, 1, 38},
          Case{&kUsb3Worker, 1000, 36000, 2, 136}, Case{&kUsb2Worker, 500000, 36000, 4, 1500},
          Case{&kUsb3Worker, 2000000, 36000, 2, 4000}}) {
        EXPECT_EQ(family::FirstChunkWaitMs(c.exposureUs, c.frameUs, c.policy->waits, c.chunks),
                  c.wantMs)
            << c.exposureUs << " " << c.chunks;
    }
}

TEST(S120Worker, BadCountsThatNudgeOrRestartTheSensor) {
    using family::BadCountStep;
    struct Case {
        const family::BadFrameRule* rule;
        int badFrames;
        BadCountStep step;
    };
    for (auto c : {
             // USB2: the fourth incomplete frame lengthens the line; bad frames with data
             // restart the stream above 20, turns without a byte the sensor clock above 51.
             Case{&kUsb2Worker.empty, 3, BadCountStep::None},
             Case{&kUsb2Worker.empty, 4, BadCountStep::Nudge},
             Case{&kUsb2Worker.empty, 51, BadCountStep::None},
             Case{&kUsb2Worker.empty, 52, BadCountStep::Restart},
             Case{&kUsb2Worker.shortFrame, 4, BadCountStep::Nudge},
             Case{&kUsb2Worker.shortFrame, 21, BadCountStep::Restart},
             Case{&kUsb2Worker.marks, 4, BadCountStep::None},
             Case{&kUsb2Worker.marks, 20, BadCountStep::None},
             Case{&kUsb2Worker.marks, 21, BadCountStep::Restart},
             // USB3: the fifth bad frame in a row lengthens the line, nothing restarts.
             Case{&kUsb3Worker.marks, 5, BadCountStep::Nudge},
             Case{&kUsb3Worker.shortFrame, 5, BadCountStep::Nudge},
             Case{&kUsb3Worker.shortFrame, 6, BadCountStep::None},
             Case{&kUsb3Worker.marks, 100, BadCountStep::None},
         }) {
        EXPECT_EQ(family::StepAt(*c.rule, c.badFrames), c.step) << c.badFrames;
    }
    // USB3 turns without a byte reset the device after four in a row; USB2 ones are bad frames.
    EXPECT_EQ(kUsb3Worker.emptyTurnsBeforeRestart, 4);
    EXPECT_EQ(kUsb2Worker.emptyTurnsBeforeRestart, 0);
}

}  // namespace
