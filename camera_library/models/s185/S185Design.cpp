/*
 * Pure rules of the S185 design: choosing a clock setting for a mode or for a requested clock, and
 * turning an exposure into VMAX and SHS1. They read only the Design passed, so the S224 constants
 * run through the same code.
 */
#include "models/s185/S185Design.h"

#include <algorithm>

namespace s185 {

namespace {

constexpr std::int64_t kMaxFrameLength = 0xFFFFFF;

}  // namespace

const ClockSetting& ClockOfMode(const Design& design, bool sensorBinning, bool highSpeed8Bit) {
    if (sensorBinning) return design.binning;
    return highSpeed8Bit ? design.highSpeed : design.normal;
}

ClockSetting GivenClock(const Design& design, int clockKHz, bool sensorBinning) {
    // The binning setting matches only under sensor binning. E.g. S224 at 9281 kHz without binning
    // matches neither of the other two clocks, so it gets {0x12, 9281, 292}.
    if (sensorBinning && clockKHz == design.binning.clockKHz) return design.binning;
    if (clockKHz == design.highSpeed.clockKHz) return design.highSpeed;
    if (clockKHz == design.normal.clockKHz) return design.normal;
    return {design.otherClockMode, clockKHz, design.normal.minLineLength};
}

family::ExposureTiming ExposureRegisters(const Design& design, std::uint64_t exposureUs, int hmax,
                                         int clockKHz, int rows) {
    const float lineUs = fpga_timed::LineUs(hmax > 0 ? hmax : 1, clockKHz > 0 ? clockKHz : 1);
    const int frameLines = rows + design.rules.extraLines;
    const auto frameUs = static_cast<std::int64_t>(static_cast<float>(frameLines - 1) * lineUs);
    const auto exposureLines = static_cast<std::int64_t>(static_cast<float>(exposureUs) / lineUs);
    std::int64_t vmax = frameLines;
    std::int64_t shs1 = 0;
    if (static_cast<std::int64_t>(exposureUs) > frameUs) {
        // Longer than a frame: the frame stretches, the shutter opens at its start.
        vmax = exposureLines + 1;
    } else {
        // E.g. the S185 at HMAX 1100 and 9280 kHz has 118.53 us lines; 1224 rows give VMAX 1245,
        // and 10000 us is 84 lines, so SHS1 1160 and 83 exposed. The upper bound VMAX - 2 keeps
        // the exposed count at 0 or more.
        shs1 = std::clamp<std::int64_t>(vmax - 1 - exposureLines, design.shortestShutter,
                                        std::max<std::int64_t>(vmax - 2, design.shortestShutter));
    }
    // The cap keeps VMAX within 24 bits and is applied after SHS1 is chosen.
    vmax = std::min(vmax, kMaxFrameLength);
    return {static_cast<std::uint32_t>(vmax), static_cast<std::uint32_t>(shs1),
            static_cast<int>(vmax - shs1 - 2)};
}

}  // namespace s185
