/*
 * Implements the S035 sensor rules declared in S035Timing.h as pure functions with no shared
 * state. A gain percentage maps to a table step, and GainWrites turns a move between steps into
 * register writes. The caller keeps the last step it wrote and passes it back in. Line timing
 * feeds both ExposureRows and FrameTimeUs.
 */
#include "models/s035/S035Timing.h"

#include <algorithm>
#include <cstdlib>

namespace s035 {

int GainIndex(int gain) {
    gain = std::clamp(gain, 1, 100);
    // Rounds to the nearest of 60 steps: 1 gives step 0, 50 gives 30.5, so 29, and 100 gives 59.
    return static_cast<int>(gain * kGainSteps / 100.0 + 0.5) - 1;
}

GainWriteList GainWrites(int index, int last) {
    GainWriteList list;
    const auto add = [&list](RegWrite w) {
        list.writes[static_cast<std::size_t>(list.count++)] = w;
    };
    // Only the table lookup is clamped; the range tests below use the index as given.
    const std::uint16_t value = kGainTable[static_cast<std::size_t>(std::clamp(index, 0, 59))];
    if (index >= kFirstDigitalStep) {
        if (last < kFirstDigitalStep) add({kAnalogGain, kAnalogGainTop});
        add({kDigitalGain, value});
    } else {
        // From any digital step, the first one included: its gain would stay on top of the
        // analog gain.
        if (last >= kFirstDigitalStep) add({kDigitalGain, kDigitalGainUnity});
        add({kAnalogGain, value});
    }
    return list;
}

int HorizontalBlank(int cols, int minBlank) {
    return std::max(minBlank, kShortestLine - cols);
}

int LineLength(int cols, int minBlank) {
    return cols + HorizontalBlank(cols, minBlank);
}

std::uint64_t ExposureRows(int clockMHz, std::uint64_t exposureUs, int lineLength) {
    if (lineLength <= 0) return 1;
    const std::uint64_t clocks = static_cast<std::uint64_t>(std::max(clockMHz, 0)) * exposureUs;
    const std::uint64_t rows =
        clocks < 4 ? 0 : (clocks - 4) / static_cast<std::uint64_t>(lineLength);
    return std::max<std::uint64_t>(rows, 1);
}

std::int64_t FrameTimeUs(int rows, int lineLength, int clockMHz) {
    if (clockMHz <= 0) return 0;
    // 480 rows on a line of 813 at 48 MHz: (525 * 813 + 4) / 48 = 8892 us.
    return (std::int64_t{rows + kFrameExtraRows} * lineLength + 4) / clockMHz;
}

std::optional<Balance> WhiteBalanceStep(ChannelLevels levels, Balance current,
                                        bool autoExposureOrGain) {
    const int dGR = std::abs(levels.green - levels.red);
    const int dGB = std::abs(levels.green - levels.blue);
    if (autoExposureOrGain && dGR <= 10 && dGB <= 10) return std::nullopt;
    if (dGR <= 4 && dGB <= 4) return std::nullopt;
    // Small factors would stay put under the integer division: nudge them by one.
    const auto step = [&](int factor, int channel) {
        // Adding one to the channel keeps a zero level from dividing by zero. For example, factor
        // 50, green 100 and red 80 give 50 * 100 / 81 = 61.
        int next = static_cast<int>(std::int64_t{factor} * levels.green / (channel + 1));
        if (next <= factor && levels.green > channel && factor < 5) ++next;
        return next;
    };
    return Balance{step(current.red, levels.red), step(current.blue, levels.blue)};
}

}  // namespace s035
