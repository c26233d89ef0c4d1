/*
 * Pure arithmetic behind the S071 family's timing and gain declarations. LineUs underlies
 * FrameTimeUs and ExposureRegisters, and LineLength runs it in reverse from a bandwidth share.
 * GainRegisters sends gain up to the analog limit through GainRegister once for green and once for
 * each of red and blue with their white-balance offsets, and sends the rest to the digital
 * multiplier.
 */
#include "models/s071/S071Timing.h"

#include <algorithm>
#include <cmath>

namespace s071 {

namespace {

constexpr std::uint32_t kMaxFrameLength = 0xFFFFFF;
// Full scale of the 12-bit gain register; GainRegister keeps the share 1 - 10^(-dB/20) of it.
constexpr float kFullGain = 4095.0f;
// The digital gain counts in quarters: 4 is x1, so 255 is just under x64.
constexpr int kUnityDigitalGain = 4;
constexpr int kMaxDigitalGain = 255;
constexpr int kNeutralBalance = 50;

// A sensor gain register for a gain of `db` dB: 0 where the formula falls below it.
int GainRegister(float db) {
    // Example: 24 dB gives 4095 - 4095 x 0.0631 = 3836.6, stored as 3836; a negative sum, as when
    // a white-balance offset below 0 dB meets a gain of 0, becomes 0.
    const float value = kFullGain - kFullGain * std::pow(10.0f, -db / 20.0f);
    return value > 0.0f ? static_cast<int>(value) : 0;
}

}  // namespace

float LineUs(int lineLength, int clockKHz) {
    if (clockKHz <= 0 || lineLength <= 0) return 0.0f;
    // Example: 585 x 1000 / 20250 = 28.89 us.
    return static_cast<float>(lineLength * 1000) / static_cast<float>(clockKHz);
}

std::int64_t FrameTimeUs(int frameLines, int lineLength, int clockKHz) {
    return static_cast<std::int64_t>(LineUs(lineLength, clockKHz) * static_cast<float>(frameLines));
}

ExposureTiming ExposureRegisters(std::uint64_t exposureUs, int lineLength, int clockKHz,
                                 int frameLines) {
    const float lineUs = LineUs(lineLength, clockKHz);
    // One line more than the sensor counts, so a normal frame's last line still lies past the
    // shutter.
    const auto frameLength = static_cast<std::uint32_t>(frameLines + 1);
    // With no line time nothing converts, so the shortest shutter is returned: one row.
    if (lineUs <= 0.0f) return {frameLength, frameLength - 1, 1};
    const float exposureLines = static_cast<float>(exposureUs) / lineUs;
    // Capped before the cast because a float above the uint64 range cannot be converted; a tiny
    // line time could push the quotient there.
    const auto lines = static_cast<std::uint64_t>(std::min(exposureLines, 4.0e9f));
    ExposureTiming t{};
    // Example, S071 full frame (frameLines 3301, lt 28.89 us, frame about 95,360 us): 1000 us is
    // 34 lines, shutter 3302 - 34 = 3268, 34 rows; 200,000 us is 6923 lines, vmax 6923, shutter 1,
    // 6922 rows.
    if (exposureUs > static_cast<std::uint64_t>(FrameTimeUs(frameLines, lineLength, clockKHz))) {
        t.vmax = static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, kMaxFrameLength));
        t.shutter = 1;
    } else {
        t.vmax = frameLength;
        const auto open = static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, frameLines));
        // Zero whole lines still open the shutter one line before the end, giving 1 row.
        t.shutter = open == 0 ? frameLength - 1 : frameLength - open;
    }
    t.exposureRows = static_cast<int>(t.vmax) - static_cast<int>(t.shutter);
    return t;
}

std::optional<int> LineLength(const family::LineLengthInput& in, int lines) {
    if (in.rows <= 0 || in.cols <= 0 || lines <= 0 || in.clockKHz <= 0) return std::nullopt;
    // Example, S071 at 100 % on USB3, 8-bit, 3284 x 4944, 3302 lines: about 20.06 fps, 15.10 us a
    // line, 305 cycles, which the clamp raises to the 585 floor.
    const float fps = static_cast<float>(in.percent * in.bandwidthScale) * 10.0f /
                      static_cast<float>(in.sixteenBit ? 2 : 1) / static_cast<float>(in.rows) /
                      static_cast<float>(in.cols);
    const float lineUs = 1000000.0f / fps / static_cast<float>(lines);
    const float cycles = lineUs * static_cast<float>(in.clockKHz) / 1000.0f;
    // A share of 0 gives 0 fps, an infinite line time and so nullopt.
    if (!std::isfinite(cycles) || cycles < 0.0f) return std::nullopt;
    const int hmax = cycles >= static_cast<float>(family::kMaxLineLength)
                         ? family::kMaxLineLength
                         : static_cast<int>(cycles);
    // The floor itself is capped so the clamp's low end never passes its high end.
    return std::clamp(hmax, std::min(in.minLineLength, family::kMaxLineLength),
                      family::kMaxLineLength);
}

family::MaxRate MaxFrameRate(int lineLength, int clockKHz, int lines, int rows, int cols,
                             bool sixteenBit) {
    if (lineLength <= 0 || lines <= 0) return {0.0f, 0.0f};
    // Example: 20,250,000 / (3302 x 585) = 10.48 fps; with 3284 x 4944 8-bit pixels that is about
    // 170 MB a second.
    const float fps = static_cast<float>(clockKHz) * 1000.0f /
                      (static_cast<float>(lines) * static_cast<float>(lineLength));
    return {fps, fps * static_cast<float>(sixteenBit ? 2 : 1) * static_cast<float>(cols) *
                     static_cast<float>(rows) / 1000000.0f};
}

float WhiteBalanceDb(int balance) {
    // Example: 75 gives 1.5, +3.52 dB; 25 gives 0.75, -2.50 dB; 50 takes the lower branch and
    // gives exactly 1.0, 0 dB.
    const float ratio = balance > kNeutralBalance ? static_cast<float>(balance) / 50.0f
                                                  : static_cast<float>(balance) / 100.0f + 0.5f;
    return 20.0f * std::log10(ratio);
}

GainSetting GainRegisters(int gain, int wbRed, int wbBlue, int analogLimit) {
    GainSetting g{};
    const int analog = std::min(gain, analogLimit);
    // 200 tenths of a dB multiply the amplitude by ten. Example, limit 240: gain 300 gives 4 x
    // 10^0.3 = 7.98, stored as 7; gain 600 gives 4 x 10^1.8 = 252.4, stored as 252.
    g.digital = gain <= analogLimit
                    ? kUnityDigitalGain
                    : std::min(kMaxDigitalGain,
                               static_cast<int>(kUnityDigitalGain *
                                                std::pow(10.0, (gain - analogLimit) / 200.0)));
    const float db = static_cast<float>(analog) / 10.0f;
    // Green takes the plain analog dB, so white balance moves only red and blue.
    g.green = GainRegister(db);
    g.red = GainRegister(db + WhiteBalanceDb(wbRed));
    g.blue = GainRegister(db + WhiteBalanceDb(wbBlue));
    return g;
}

}  // namespace s071
