// The early USB2 sensors' rules with their worked numbers: the gain steps and the order of
// their register writes, the blanking and the rows of an exposure, the frame time, the long
// exposure's steps and the software white balance's step.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "models/early/CEarlyUsb2Camera.h"
#include "models/s034/S034Tables.h"
#include "models/s035/S035Tables.h"
#include "models/s035/S035Timing.h"
#include "models/s120/S120Tables.h"
#include "models/s130/S130Tables.h"
#include "models/s136/S136Table.h"

namespace {

using namespace s035;

std::vector<RegWrite> Writes(int index, int last) {
    const GainWriteList list = GainWrites(index, last);
    return {list.begin(), list.end()};
}

TEST(S035Timing, GainStepsAndTheOrderOfTheirWrites) {
    struct Case {
        int gain, index, last;
        std::vector<RegWrite> writes;
    };
    const Case cases[] = {
        {1, 0, 29, {{0x35, 16}}},
        {-5, 0, 0, {{0x35, 16}}},
        {80, 47, 29, {{0x35, 111}}},
        // Into the digital range: the analog gain at its top first.
        {82, 48, 47, {{0x35, 0x6F}, {0x80, 1268}}},
        {82, 48, 50, {{0x80, 1268}}},
        {100, 59, 48, {{0x80, 1279}}},
        {250, 59, 59, {{0x80, 1279}}},
        // Out of it, from its first step too: the digital gain back to unity first.
        {80, 47, 48, {{0x80, 0x4F4}, {0x35, 111}}},
        {50, 29, 59, {{0x80, 0x4F4}, {0x35, 58}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain << " after step " << c.last);
        EXPECT_EQ(GainIndex(c.gain), c.index);
        EXPECT_EQ(Writes(c.index, c.last), c.writes);
    }
}

TEST(S035Timing, TheGainTableHasItsFourRanges) {
    struct Case {
        int index;
        std::uint16_t value;
    };
    for (auto c : {Case{0, 16}, Case{15, 31}, Case{16, 32}, Case{39, 78}, Case{40, 104},
                   Case{47, 111}, Case{48, 1268}, Case{59, 1279}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(kGainTable[static_cast<std::size_t>(c.index)], c.value);
    }
}

TEST(S035Timing, BlankingLineAndExposureRows) {
    struct Case {
        int sensorWidth, cols, blank, line;
        int clockMHz;
        std::uint64_t exposureUs, rows;
    };
    const Case cases[] = {
        // The S030 at 24 MHz, whole width: 640 + 94 = 734, (792,000 - 4) / 734.
        {640, 640, 94, 734, 24, 33000, 1079},
        // The S035 with a 320-column window: the blanking makes the line 660.
        {752, 320, 340, 660, 24, 33000, 1199},
        {752, 752, 61, 813, 48, 33000, 1948},
        {752, 626, 61, 687, 24, 1000, 34},
        {640, 626, 94, 720, 24, 32, 1},
        {752, 100, 560, 660, 48, 10000000, 727272},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sensorWidth << " " << c.cols);
        const int minBlank = MinBlank(c.sensorWidth);
        EXPECT_EQ(HorizontalBlank(c.cols, minBlank), c.blank);
        EXPECT_EQ(LineLength(c.cols, minBlank), c.line);
        EXPECT_EQ(ExposureRows(c.clockMHz, c.exposureUs, c.line), c.rows);
    }
}

TEST(S035Timing, LongExposureModeAndItsSteps) {
    struct Case {
        std::uint64_t rows, exposureUs;
        bool long_, ends;
    };
    for (auto c : {Case{32767, 10000000, false, false}, Case{32768, 1000, true, false},
                   Case{100, 10000001, true, false}, Case{32766, 9999999, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.exposureUs << " us");
        EXPECT_EQ(LongExposure(c.rows, c.exposureUs), c.long_);
        EXPECT_EQ(LongExposureEnds(c.rows, c.exposureUs), c.ends);
    }
    struct Plan {
        std::uint64_t exposureUs;
        std::uint64_t steps;
        std::int64_t oneMs;
    };
    // 12 s: 24 steps of 500 ms; up to a second, one sleep of the whole exposure.
    for (auto p : {Plan{12000000, 24, 0}, Plan{1000999, 0, 1000}, Plan{1001000, 2, 0},
                   Plan{1499999, 2, 0}, Plan{800000, 0, 800}}) {
        SCOPED_TRACE(p.exposureUs);
        const early::LongExposureSleeps plan = early::LongExposurePlan(p.exposureUs);
        EXPECT_EQ(plan.steps, p.steps);
        EXPECT_EQ(plan.oneMs, p.oneMs);
    }
}

TEST(S035Timing, FrameTime) {
    // (rows + 45) x line + 4, over the clock.
    EXPECT_EQ(FrameTimeUs(480, 734, 24), (525 * 734 + 4) / 24);
    EXPECT_EQ(FrameTimeUs(480, 813, 48), (525 * 813 + 4) / 48);
    EXPECT_EQ(FrameTimeUs(480, 813, 0), 0);
}

TEST(S035Timing, TheWhiteBalanceStep) {
    struct Case {
        ChannelLevels levels;
        Balance current;
        bool autoExposure;
        std::optional<Balance> next;
    };
    const Case cases[] = {
        // Green 100, red 50: red 45 becomes 45 x 100 / 51 = 88.
        {{50, 100, 100}, {45, 70}, false, Balance{88, 69}},
        {{100, 100, 50}, {45, 70}, false, Balance{44, 137}},
        // Small factors that the division would keep where they are move by one.
        {{90, 100, 100}, {3, 70}, false, Balance{4, 69}},
        // Balanced enough: within 4, or within 10 while auto exposure or gain moves.
        {{96, 100, 104}, {45, 70}, false, std::nullopt},
        {{92, 100, 108}, {45, 70}, true, std::nullopt},
        {{92, 100, 108}, {45, 70}, false, Balance{48, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.levels.red << " " << c.levels.green << " " << c.levels.blue);
        EXPECT_EQ(WhiteBalanceStep(c.levels, c.current, c.autoExposure), c.next);
    }
}

TEST(S035Tables, TheThreeModelsDifferByTheirTables) {
    EXPECT_EQ(kS030MC.maxWidth, 640);
    EXPECT_EQ(kS035MM.maxWidth, 752);
    EXPECT_EQ(kS030MC.exposure.max, 30000000);
    EXPECT_EQ(kS035MC.exposure.max, 999000000);
    EXPECT_EQ(kS030MC.whiteBalance.max, 99);
    EXPECT_EQ(kS035MC.whiteBalance.max, 100);
    EXPECT_FALSE(kS035MM.color);
    EXPECT_EQ(kS030MC.fclk, 24);
    EXPECT_EQ(kS035MM.fclk, 30);
    EXPECT_EQ(kS030MC.controls.size(), 9u);
    EXPECT_EQ(kS035MM.controls.size(), 7u);
    EXPECT_EQ(kS030MC.startup.size(), kS035MC.startup.size() + 1);
}

// When each model's auto exposure measures a frame: the thread's first pass, its period, the
// exposures (and frame times) it passes at, how often it steps the white balance, and the
// frames the worker measures itself; whether the thread passes in long-exposure mode and the
// worker steps the white balance too.
TEST(AutoExposureSchedules, EachModelHasItsOwn) {
    struct Case {
        const char* model;
        const family::ModelTable& table;
        family::AutoExposureSchedule schedule;
    };
    const Case cases[] = {
        {"S136", s136::kTable, {200, 100, 100000, true, 4, 100000, true, true, true}},
        {"S120", s120::kMC, {200, 100, 100000, true, 4, 100000, true, true, true}},
        {"S130", s130::kMM, {200, 200, 100000, false, 1, 100000, true, false, true}},
        {"S034", s034::kMC, {200, 200, 600000, false, 1, 100000, true, false, true}},
        {"S030", s035::kS030MC, {200, 200, 500001, false, 1, 500001, false, true, false}},
        {"S035", s035::kS035MC, {200, 200, 500001, false, 1, 500001, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const family::AutoExposureSchedule& s = c.table.worker->autoExposure;
        EXPECT_EQ(s.firstPassMs, c.schedule.firstPassMs);
        EXPECT_EQ(s.periodMs, c.schedule.periodMs);
        EXPECT_EQ(s.threadBelowUs, c.schedule.threadBelowUs);
        EXPECT_EQ(s.gatesFrameTime, c.schedule.gatesFrameTime);
        EXPECT_EQ(s.whiteBalanceEvery, c.schedule.whiteBalanceEvery);
        EXPECT_EQ(s.inlineFromUs, c.schedule.inlineFromUs);
        EXPECT_EQ(s.inlineByFrameTime, c.schedule.inlineByFrameTime);
        EXPECT_EQ(s.passesInLongExposure, c.schedule.passesInLongExposure);
        EXPECT_EQ(s.inlineWhiteBalance, c.schedule.inlineWhiteBalance);
    }
}

}  // namespace
