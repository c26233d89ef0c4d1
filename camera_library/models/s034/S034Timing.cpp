/*
 * Turns the sensor's rules into numbers: the gain factor and its register word, the line length
 * for a bandwidth share, exposure rows, frame time and the sensor's share of a host-timed
 * exposure. Every function is pure and may be called in any order.
 */
#include "models/s034/S034Timing.h"

#include <algorithm>

namespace s034 {

float GainFactor(int gain) {
    const float g = static_cast<float>(std::clamp(gain, 0, 100));
    if (g <= 16) return 1.0f + g * 0.0625f;
    // Each segment joins its neighbours: g = 16 gives 2.0 here and in the segment above.
    if (g <= 32) return g * 0.125f;
    if (g <= 48) return 4.0f + (g - 32) * 0.25f;
    if (g <= 64) return 8.0f + (g - 48) * 0.5f;
    if (g <= 80) return g - 48;
    return 32.0f + (g - 80) * 1.6f;
}

std::uint16_t GainValue2Reg(float factor) {
    const float x = std::clamp(factor, 1.0f, 128.0f);
    struct Range {
        float upTo, scale, offset;
        std::uint16_t bits;
    };
    static constexpr Range kRanges[] = {
        {2.0f, 31.5f, 0.0f, 0x1000},     {4.0f, 15.75f, 0.0f, 0x2000},
        {8.0f, 7.875f, 0.0f, 0x2040},    {16.0f, 3.9375f, 0.0f, 0x2080},
        {32.0f, 1.96875f, 0.0f, 0x20C0}, {64.0f, 1.0f, -1.0f, 0x40C0},
        {128.0f, 0.5f, -1.0f, 0x80C0}};
    for (const Range& r : kRanges)
        if (x <= r.upTo)
            return static_cast<std::uint16_t>(static_cast<int>(x * r.scale + r.offset) | r.bits);
    return 0;
}

float ChannelFactor(int balance, float factor) {
    return static_cast<float>(balance) * 0.02f * factor;
}

int LineLength(const LineLengthInput& in) {
    const std::int64_t rows = std::int64_t{in.height} * in.bin;
    const double bytes =
        double(in.sixteenBit ? 2 : 1) * in.width * in.clockMHz * in.height * in.bin * in.bin;
    const double percent = std::max(in.percent, 1);
    // At 728 x 512, 8-bit, bin 1, 48 MHz and 100 %, this gives 931, so the floor below wins with
    // 938. At 50 % it gives 1863.
    const int line = static_cast<int>(((bytes * 100 / 35.5) / percent + kLineExtra) /
                                      static_cast<double>(rows + kExtraRows));
    return std::max(line, in.width * in.bin + kLineExtra);
}

std::uint64_t ExposureRows(int clockMHz, std::uint64_t exposureUs, int lineLength) {
    const std::uint64_t clocks = static_cast<std::uint64_t>(std::max(clockMHz, 0)) * exposureUs;
    // 48 MHz, 33000 us and a 938 line give (1,584,000 - 29) / 938 = 1688 rows.
    const std::uint64_t rows =
        clocks > kExtraRows
            ? (clocks - kExtraRows) / static_cast<std::uint64_t>(std::max(lineLength, 1))
            : 0;
    return std::max<std::uint64_t>(rows, 1);
}

std::uint16_t BandwidthExposureRows(int clockMHz, std::uint64_t exposureUs, int lineLength) {
    return static_cast<std::uint16_t>(
        std::min<std::uint64_t>(ExposureRows(clockMHz, exposureUs, lineLength), 4095));
}

std::int64_t FrameTimeUs(int rows, int lineLength, int clockMHz) {
    if (clockMHz <= 0) return 0;
    return (std::int64_t{rows + kExtraRows} * lineLength - kLineExtra) / clockMHz;
}

std::int64_t SensorExposureMs(int lineLength, int clockMHz) {
    if (clockMHz <= 0) return 0;
    // A 4095 line at 24 MHz gives 2096 ms.
    return (std::int64_t{lineLength} * kLongExposureRows + kExtraRows) / clockMHz / 1000;
}

}  // namespace s034
