/*
 * Implements the S130 timing rules declared with it: gain codes, exposure rows, frame time and the
 * byte swap of 16-bit samples.
 */
#include "models/s130/S130Timing.h"

#include <algorithm>

namespace s130 {

// Gain 50 picks index 30 (60 x 0.5 rounded) in 8-bit and 25 in 16-bit; gain 100 takes the last
// usable code, 59 or 49.
std::uint16_t GainCode(int gain, bool sixteenBit) {
    gain = std::clamp(gain, 0, 100);
    const int base = sixteenBit ? 50 : kGainCodes;
    // Gains near the top would round past the codes 16-bit output may use.
    const int index =
        gain == 100 ? base - 1 : std::min(static_cast<int>(base * gain / 100.0 + 0.5), base - 1);
    return kGainTable[static_cast<std::size_t>(index)];
}

// A negative clock counts as 0 and so gives 1 row.
std::uint64_t ExposureRows(int clockMHz, std::uint64_t exposureUs, int cols) {
    const std::uint64_t rows =
        (static_cast<std::uint64_t>(std::max(clockMHz, 0)) * exposureUs + 180) /
        static_cast<std::uint64_t>(cols + kLineExtra);
    return std::max<std::uint64_t>(rows, 1);
}

std::int64_t FrameTimeUs(int rows, int cols, int clockMHz) {
    if (clockMHz <= 0) return 0;
    return std::int64_t{cols + kLineExtra} * (rows + kFrameExtraRows) / clockMHz;
}

// Swaps each sample's two bytes: 0x1234 becomes 0x3412.
void SwapSampleBytes(unsigned short* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<unsigned short>((samples[i] >> 8) | (samples[i] << 8));
}

}  // namespace s130
