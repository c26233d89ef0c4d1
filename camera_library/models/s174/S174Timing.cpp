/*
 * Turns the S174 sensor's bandwidth share and exposure into HMAX, VMAX and shutter values with
 * stateless functions. Each starts from ClockDivider. LineLength, MaxFrameRate and FrameTimeUs
 * give an empty or zero result at an unusable clock, while ExposureRegisters then counts one
 * divider at the slow clock. The HMAX that LineLength returns is the line length the other three
 * take.
 */
#include "models/s174/S174Timing.h"

#include <cmath>

namespace s174 {

namespace {

constexpr std::uint32_t kMaxFrameLength = 0xFFFF;
constexpr std::uint32_t kShortestShutter = 10;
// What a frame takes beyond its lines (13.73 us in single precision).
constexpr float kFrameOffsetUs = 13.73f;

}  // namespace

int ClockDivider(int clockKHz) {
    // 297000 gives 4 and 74250 gives 1. A clock in between is truncated, so 150000 gives 2.
    if (clockKHz < kClockSlowKHz || clockKHz > kClockFastKHz) return 0;
    return clockKHz / kClockSlowKHz;
}

std::optional<int> LineLength(const family::LineLengthInput& in) {
    const int clkDiv = ClockDivider(in.clockKHz);
    // Each of these inputs is a factor or a divisor below, so a zero or negative one returns none.
    if (clkDiv == 0 || in.rows <= 0 || in.cols <= 0 || in.bandwidthScale <= 0 || in.percent <= 0)
        return std::nullopt;
    const float bytes = static_cast<float>(in.cols) * static_cast<float>(in.rows) *
                        static_cast<float>(in.sixteenBit ? 2 : 1) * static_cast<float>(in.clockKHz);
    const float perPercent =
        bytes / static_cast<float>(in.bandwidthScale) / static_cast<float>(in.percent);
    const double n = perPercent / 10.0 / (in.rows + kExtraLines);
    if (!std::isfinite(n) || n < 0) return std::nullopt;
    // Lines longer than the register holds are cut to its maximum below.
    if (std::floor(n) / clkDiv > family::kMaxLineLength) return family::kMaxLineLength;
    int hmax = static_cast<int>(n) / clkDiv;
    const int floorLength = in.minLineLength / clkDiv;
    // The floor scales with the clock: 1848 at 297000 kHz becomes 462, so a shorter line is set to
    // 463; at 74250 kHz it is set to 1849.
    if (hmax < floorLength) hmax = floorLength + 1;
    if (hmax > family::kMaxLineLength) hmax = family::kMaxLineLength;
    return hmax;
}

ExposureTiming ExposureRegisters(std::uint64_t exposureUs, int hmax, int clockKHz, int rows) {
    const int clkDiv = ClockDivider(clockKHz);
    const int clock = clkDiv > 0 ? clockKHz : kClockSlowKHz;
    const int cycles = hmax > 0 ? hmax : 1;
    // This is about HMAX / 74.25 us: HMAX 463 at 297000 kHz gives 463 * 4 * 1000 / 297000 = 6.24
    // us.
    const auto lineUs = static_cast<float>(cycles * (clkDiv > 0 ? clkDiv : 1) * 1000.0 / clock);
    const auto frameLines = static_cast<std::uint32_t>(rows + kExtraLines);
    const auto frameUs =
        static_cast<std::int64_t>(static_cast<float>(frameLines) * lineUs + kFrameOffsetUs);
    const auto exposureLines =
        static_cast<std::uint32_t>((static_cast<float>(exposureUs) - kFrameOffsetUs) / lineUs);
    ExposureTiming t{};
    // With 1216 rows (1254 lines), a 1000 us exposure is (1000 - 13.73) / 6.24 = 158 lines. That
    // is under the 7833 us frame, so VMAX is 1254, the shutter is 1096 and 158 rows are exposed.
    if (exposureUs > static_cast<std::uint64_t>(frameUs)) {
        // Longer than a frame: the frame stretches, the shutter opens at its earliest.
        t.vmax = exposureLines + kShortestShutter;
        t.shutter = kShortestShutter;
    } else {
        t.vmax = frameLines;
        // An exposure that fills the whole frame gives 0 here, which is then raised to the
        // shortest shutter.
        t.shutter = exposureLines < t.vmax ? t.vmax - exposureLines : 0;
        if (t.shutter == t.vmax) t.shutter = t.vmax - 1;
        if (t.shutter < kShortestShutter) t.shutter = kShortestShutter;
    }
    if (t.vmax > kMaxFrameLength) t.vmax = kMaxFrameLength;
    t.exposureRows = static_cast<int>(t.vmax) - static_cast<int>(t.shutter);
    return t;
}

family::MaxRate MaxFrameRate(int hmax, int clockKHz, int rows, int cols) {
    const int clkDiv = ClockDivider(clockKHz);
    if (clkDiv == 0 || hmax <= 0) return {0.0f, 0.0f};
    const auto fps = static_cast<float>(
        clockKHz * 1000.0 / (static_cast<double>(hmax) * (rows + kExtraLines) * clkDiv));
    return {fps, fps * static_cast<float>(cols) * static_cast<float>(rows) / 1000 / 1000};
}

std::int64_t FrameTimeUs(int sensorRows, int hmax, int clockKHz) {
    const int clkDiv = ClockDivider(clockKHz);
    if (clkDiv == 0) return 0;
    // Same example: 1254 * 463 * 4 * 1000 / 297000 = 7819 us, with the fraction cut off.
    return static_cast<std::int64_t>(static_cast<double>(sensorRows + kExtraLines) * hmax * clkDiv *
                                     1000.0 / clockKHz);
}

}  // namespace s174
