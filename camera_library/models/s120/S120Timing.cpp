/*
 * Pure functions for the 120 sensor's timing, clocks, gain, temperature and sample unpacking, with
 * no state of their own beyond the constant tables here. The camera class feeds them its window,
 * clock, line length and bandwidth share and writes back what they return. The line length depends
 * on the clock, the exposure rows on the line length, and the frame time on both, so a new clock
 * or bandwidth share has to be carried through them in that order.
 */
#include "models/s120/S120Timing.h"

#include <algorithm>
#include <cmath>

namespace s120 {

namespace {

struct ClockRow {
    int clockMHz;
    ClockDividers dividers;
};
// Only the clocks listed have dividers; Usb2Dividers needs an exact match, so 50 and 55 are found
// but 48 is not.
constexpr ClockRow kUsb2Clocks[] = {
    {6, {16, 4, 2, 4, 16}},  {25, {2, 8, 3, 6, 25}},  {27, {2, 10, 2, 4, 23}},
    {31, {2, 8, 6, 12, 63}}, {33, {2, 8, 6, 12, 66}}, {40, {2, 8, 3, 6, 40}},
    {50, {1, 8, 3, 6, 25}},  {55, {1, 10, 2, 4, 23}}, {62, {1, 8, 6, 12, 63}},
    {66, {1, 8, 6, 12, 66}}, {80, {1, 8, 6, 12, 80}},
};

// The USB3 pair's base clock, and the highest overclock.
constexpr int kOverclockBaseMHz = 83;
constexpr int kMaxOverclockPerc = 30;

// What a frame costs beyond its rows' lines, in pixel clocks.
constexpr int kFrameOverhead = 358;
// The maximum frame rate's frame: the rows at the shortest line, and this.
constexpr int kMaxRateOverhead = 35782;
constexpr std::int64_t kSensorPixels = std::int64_t{kSensorWidth} * kSensorHeight;
// The bandwidth scale any host that is not USB3 gets, whatever the frame rate.
constexpr int kUsb2HostScale = 43;

constexpr std::int64_t kLeadMs = 200;
constexpr std::int64_t kSleepStepMs = 500;

}  // namespace

std::optional<ClockDividers> Usb2Dividers(int clockMHz) {
    for (const ClockRow& row : kUsb2Clocks)
        if (row.clockMHz == clockMHz) return row.dividers;
    return std::nullopt;
}

// Wider windows get slower clocks, and 16-bit halves them: 1280 columns give 50 (25 in 16-bit).
// Between 321 and 480 columns, 16-bit gives 50 rather than 40, and 320 columns or fewer give 80 in
// either mode.
int Usb2WindowClock(int cols, bool sixteenBit) {
    const int d = sixteenBit ? 2 : 1;
    if (cols > 1024) return 50 / d;
    if (cols > 960) return 62 / d;
    if (cols > 800) return 66 / d;
    if (cols > 480) return 80 / d;
    if (cols > 320 && sixteenBit) return 50;
    return 80;
}

int OverclockMHz(int percent, bool highSpeed) {
    percent = std::clamp(percent, 0, kMaxOverclockPerc);
    // The base is halved by integer division before scaling, so 83 gives 41. At 10 %, 91.3
    // truncates to 91 in high-speed mode and 45.1 to 45 otherwise; at 30 % the results are 107 and
    // 53.
    const int base = kOverclockBaseMHz / (highSpeed ? 1 : 2);
    return static_cast<int>(base * (1 + percent / 100.0));
}

GainSteps GainOf(int gain, bool colour) {
    gain = std::clamp(gain, 0, 100);
    if (gain < 16) return {0x00, 2 * gain + 32};
    if (gain < 32) return {0x10, 2 * gain};
    if (gain < 48) return {0x20, 2 * gain - 32};
    // Colour stays on the 2x slope above 64, so gain 70 gives k = 76 for colour but 88 for mono;
    // the slopes meet at 64 and 80, so k has no jump there.
    if (gain < 64 || colour) return {0x30, 2 * gain - 64};
    if (gain < 80) return {0x30, 4 * gain - 192};
    return {0x30, 6 * gain - 352};
}

std::optional<int> LineLength(const LineLengthInput& in) {
    if (in.bandwidthScale <= 0 || in.percent <= 0 || in.rows <= 0 || in.cols <= 0)
        return std::nullopt;
    // The sensor's own rule counts the bytes a second in 32 bits.
    const auto bytes = static_cast<std::uint32_t>(
        std::uint64_t{in.sixteenBit ? 2u : 1u} * static_cast<std::uint64_t>(in.cols) *
        static_cast<std::uint64_t>(in.clockMHz) * static_cast<std::uint64_t>(in.rows));
    // Example: 8-bit, 1280 x 960, 50 MHz, scale 42, 80 % gives 61,440,000 bytes and about
    // 1,828,571 per percent; adding 358 and dividing by 986 rows gives 1854.
    const double perPercent = bytes * 100.0 / in.bandwidthScale / in.percent;
    const double length = (perPercent + kFrameOverhead) / (in.rows + kExtraRows);
    if (!std::isfinite(length)) return std::nullopt;
    return std::clamp(static_cast<int>(std::min<double>(length, kMaxLineLength)), kMinLineLength,
                      kMaxLineLength);
}

std::uint64_t ExposureRows(int clockMHz, std::uint64_t exposureUs, int lineLength) {
    const std::uint64_t clocks = static_cast<std::uint64_t>(clockMHz) * exposureUs;
    // A product under 26 clocks gives 0 rows rather than wrapping the unsigned subtraction.
    if (lineLength <= 0 || clocks < kExtraRows) return 0;
    return (clocks - kExtraRows) / static_cast<std::uint64_t>(lineLength);
}

MaxRate MaxFrameRate(int clockMHz, int rows, std::int64_t windowPixels, bool sixteenBit,
                     bool usb3Host) {
    const std::int64_t frameClocks = std::int64_t{rows} * kMinLineLength + kMaxRateOverhead;
    // Example: 960 rows at 91 MHz is 1,370,182 clocks per frame, so 66 fps; on a USB3 host that
    // gives a scale of 81 in 8-bit.
    const auto fps = static_cast<int>(std::int64_t{clockMHz} * 1000000 / frameClocks);
    MaxRate rate{};
    rate.fps = fps;
    rate.bandwidthScale = usb3Host ? static_cast<int>(static_cast<double>(fps) * kSensorPixels *
                                                      (sixteenBit ? 2 : 1) / 1000000.0)
                                   : kUsb2HostScale;
    rate.dataRate = static_cast<float>(static_cast<double>(fps) * windowPixels / 1000000.0);
    return rate;
}

float Temperature(std::uint16_t reading, std::uint16_t calib70, std::uint16_t calib55) {
    const int difference = int{calib70} - int{calib55};
    float slope = 0.0f;
    float offset = 0.0f;
    if (difference > 0) {
        slope = 15.0f / static_cast<float>(difference);
        offset = static_cast<float>(55.0 - 15.0 * calib55 / difference);
    }
    // A nonpositive difference or an implausible slope falls back to fixed values. Example:
    // calibration 420 and 400 give slope 0.75 and offset -245, so a reading of 420 comes out at 70
    // degrees.
    if (difference <= 0 || slope < 0.5f || slope > 1.0f) {
        slope = 0.75f;
        offset = -280.0f;
    }
    return slope * static_cast<float>(reading) + offset;
}

std::int64_t FrameTimeUs(int rows, int lineLength, int clockMHz) {
    if (clockMHz <= 0) return 0;
    return (std::int64_t{rows + kExtraRows} * lineLength - kFrameOverhead) / clockMHz;
}

std::int64_t SensorExposureMs(int lineLength, int registerRows, int clockMHz) {
    if (clockMHz <= 0) return 0;
    return (std::int64_t{lineLength} * registerRows + kExtraRows) / clockMHz / 1000;
}

std::int64_t LongExposureLeadMs(int lineLength, int registerRows, int clockMHz) {
    return SensorExposureMs(lineLength, registerRows, clockMHz) + kLeadMs;
}

LongExposureSleeps LongExposurePlan(std::int64_t exposureMs, std::int64_t leadMs) {
    const std::int64_t steps = std::max<std::int64_t>((exposureMs - leadMs) / kSleepStepMs, 0);
    // Negative while the exposure is shorter than the lead and the 200 ms before the clock
    // stops: nothing more is slept then (the rule's own remainder would be a near-endless sleep
    // once taken as unsigned).
    const std::int64_t rest =
        std::max<std::int64_t>((exposureMs - leadMs - kLeadMs) % kSleepStepMs, 0);
    return {static_cast<int>(steps), rest};
}

void UnpackTwelveBit(unsigned short* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned w = samples[i];
        // Example: 0x03C4 gives (196 x 16 + 3) x 16 = 50224.
        samples[i] = static_cast<unsigned short>(((w & 0xFF) * 16 + ((w >> 8) & 0x0F)) * 16);
    }
}

}  // namespace s120
