/*
 * Turns the S136 sensor's clock, bandwidth and exposure settings into register values with
 * stateless functions. Every formula starts from ClockDivider. LineLength, MaxFrameRate and
 * FrameTimeUs give an empty or zero result when the divider is 0, while ExposureRegisters falls
 * back to one cycle per line at the fast clock. LineLength produces the HMAX that the other three
 * take as input.
 */
#include "models/s136/S136Timing.h"

#include <cmath>

namespace s136 {

namespace {

constexpr std::uint32_t kMaxFrameLength = 0xFFFFF;
constexpr float kOffsetHighSpeedUs = 2.64f;
constexpr float kOffsetUs = 3.85f;

}  // namespace

// Integer division with the remainder dropped: 74250 gives 2, 37125 gives 4 and 2320 gives 64.
int ClockDivider(int clockKHz) {
    if (clockKHz <= 0 || clockKHz > kClockFastKHz) return 0;
    return kClockFastKHz / clockKHz;
}

ClockSetting ClockOfMode(bool sensorBinning, bool highSpeed8Bit) {
    // Sensor binning is checked first, so it takes the low clock even when high-speed 8-bit output
    // is also asked for.
    if (sensorBinning) return {kClockLowKHz, 0, std::nullopt, 2200};
    if (highSpeed8Bit) return {kClockFastKHz, 0, std::nullopt, 1100};
    return {kClockMidKHz, 1, std::nullopt, 2200};
}

ClockSetting GivenClock(int clockKHz, bool sensorBinning) {
    // A clock not named in the switch keeps clock mode 2 and the 4400 floor.
    ClockSetting s{clockKHz, 2, std::nullopt, 4400};
    switch (clockKHz) {
        case kClockMidKHz:
            s.clockMode = 1;
            s.minLineLength = 2200;
            break;
        case kClockSlowKHz:
            // The slow clock gets no clock mode, only the slow-clock register, and keeps the 4400
            // floor.
            s.clockMode = std::nullopt;
            s.slowClockMode = 13;
            break;
        case kClockLowKHz:
            s.clockMode = sensorBinning ? 0 : 2;
            break;
        case kClockFastKHz:
            s.clockMode = 0;
            s.minLineLength = 1100;
            break;
        default:
            break;
    }
    // Binning sets the floor after the switch, so it also lifts the fast clock's 1100 to 2200.
    if (sensorBinning) s.minLineLength = 2200;
    return s;
}

std::optional<int> LineLength(const LineLengthInput& in) {
    const int clkDiv = ClockDivider(in.clockKHz);
    if (clkDiv == 0 || in.rows <= 0 || in.cols <= 0) return std::nullopt;
    const float rate = static_cast<float>(in.percent * in.bandwidthScale * 10.0);
    const float fps = rate / (in.sixteenBit ? 2 : 1) / in.rows / in.cols;
    const float lineUs = static_cast<float>(1000000.0 / fps / (in.rows + kExtraLines));
    // Clock times clkDiv is about 148500, so HMAX comes out near lineUs times 148.5. At 74250 kHz
    // an n of 1000 gives (1000 * 2) >> 1 = 1000.
    const double n = lineUs * in.clockKHz * 2 / 1000.0;
    // A percent of 0 makes fps 0 and lineUs infinite, and a negative percent makes n negative;
    // both return none here.
    if (!std::isfinite(n) || n < 0) return std::nullopt;
    // Lines longer than the register holds are cut to its maximum below.
    if (std::floor(n) * clkDiv / 2 > family::kMaxLineLength) return family::kMaxLineLength;
    // Any value that reaches this point passed the limit check done in double, so the cast to int
    // stays in range.
    int hmax = (static_cast<int>(n) * clkDiv) >> 1;
    if (hmax < in.minLineLength) hmax = in.minLineLength;
    if (hmax > family::kMaxLineLength) hmax = family::kMaxLineLength;
    return hmax;
}

ExposureTiming ExposureRegisters(std::uint64_t exposureUs, int hmax, int clockKHz, int rows,
                                 bool highSpeed) {
    const int clkDiv = ClockDivider(clockKHz);
    const float offset = highSpeed ? kOffsetHighSpeedUs : kOffsetUs;
    // Line cycles at the sensor clock. An unusable clock, or an HMAX below clkDiv, counts as one
    // cycle.
    const int cycles = clkDiv > 0 && hmax / clkDiv > 0 ? hmax / clkDiv : 1;
    const int clock = clockKHz > 0 ? clockKHz : kClockFastKHz;
    // Example: HMAX 2200 at 74250 kHz is 1100 cycles, and 1100 * 1000 / 74250 = 14.81 us per line.
    const float lineUs = static_cast<float>(2 * cycles * 1000.0 / (2 * clock));
    const auto frameUs = static_cast<std::int64_t>((rows + 20) * lineUs + offset);
    const float exposureLines = (static_cast<float>(exposureUs) - offset) / lineUs;
    ExposureTiming t{};
    // With 1000 rows, a 1000 us exposure is (1000 - 3.85) / 14.81 = 67 lines. That is inside the
    // 15115 us frame, so VMAX is 1021, SHS1 is 954 and 66 rows are exposed.
    if (static_cast<std::int64_t>(exposureUs) > frameUs) {
        t.vmax = static_cast<std::uint32_t>(exposureLines) + 1;
        t.shs1 = 0;
    } else {
        t.vmax = static_cast<std::uint32_t>(rows + kExtraLines);
        t.shs1 = t.vmax - static_cast<std::uint32_t>(exposureLines);
        // Less than one whole line of exposure would leave SHS1 at VMAX; one less keeps it inside
        // the frame.
        if (t.shs1 == t.vmax) t.shs1 = t.vmax - 1;
    }
    if (t.vmax > kMaxFrameLength) t.vmax = kMaxFrameLength;
    t.exposureRows = static_cast<int>(t.vmax) - static_cast<int>(t.shs1) - 1;
    return t;
}

MaxRate MaxFrameRate(int hmax, int clockKHz, int rows, int cols) {
    const int clkDiv = ClockDivider(clockKHz);
    if (clkDiv == 0 || hmax <= 0) return {0.0f, 0.0f};
    // Same example: 74250000 * 2 / (2200 * 1021) = 66.1 fps. The second value is in megapixels per
    // second.
    const auto fps = static_cast<float>(clockKHz * 1000.0 * clkDiv / (hmax * (rows + kExtraLines)));
    return {fps, fps * cols * rows / 1000 / 1000};
}

std::int64_t FrameTimeUs(int sensorRows, int hmax, int clockKHz) {
    const int clkDiv = ClockDivider(clockKHz);
    if (clkDiv == 0) return 0;
    // Same example: 1021 * 2200 * 1000 / 2 / 74250 = 15125 us, with the fraction cut off.
    return static_cast<std::int64_t>((static_cast<std::int64_t>(sensorRows + kExtraLines) * hmax) *
                                     1000.0 / clkDiv / clockKHz);
}

}  // namespace s136
