/*
 * Turns an S178 exposure into the frame length VMAX and the shutter start SHS: the line time comes
 * from HMAX and the clock, non-positive values of either being taken as 1. The exposure less the
 * output mode's offset is counted in whole lines, and then either the frame keeps its length and
 * the shutter moves, or the frame stretches.
 */
#include "models/s178/S178Timing.h"

#include <algorithm>

#include "models/fpga_timed/FpgaTimedRules.h"

namespace s178 {

namespace {

constexpr std::int64_t kMaxFrameLength = 0xFFFFF;
constexpr float kOffset16BitUs = 0.28f;
constexpr float kOffset8BitUs = 0.36f;

}  // namespace

family::ExposureTiming ExposureRegisters(std::uint64_t exposureUs, int hmax, int clockKHz,
                                         int readRows, bool sixteenBit) {
    const float offset = sixteenBit ? kOffset16BitUs : kOffset8BitUs;
    const float lineUs = fpga_timed::LineUs(hmax > 0 ? hmax : 1, clockKHz > 0 ? clockKHz : 1);
    const auto lines =
        static_cast<std::int64_t>((static_cast<float>(exposureUs) - offset) / lineUs);
    const auto frameUs =
        static_cast<std::int64_t>(static_cast<float>(readRows + kExtraLines - 1) * lineUs + offset);
    std::int64_t vmax = readRows + kExtraLines;
    std::int64_t shs = 0;
    if (static_cast<std::int64_t>(exposureUs) > frameUs) {
        // Longer than a frame: the frame stretches, the shutter opens at its start.
        vmax = lines + 1;
    } else {
        // E.g. HMAX 420 at 27000 kHz gives 15.556 us lines; 10000 us with 16-bit output over 2080
        // rows is 642 lines, so VMAX 2109, SHS 1467 and 641 exposed. An exposure below the offset
        // truncates to 0 lines and gets SHS VMAX - 1.
        shs = lines == 0 ? vmax - 1 : std::max<std::int64_t>(0, vmax - lines);
    }
    // The cap comes after the choice, so a capped long exposure exposes VMAX - 1 lines.
    vmax = std::min(vmax, kMaxFrameLength);
    return {static_cast<std::uint32_t>(vmax), static_cast<std::uint32_t>(shs),
            static_cast<int>(vmax - shs - 1)};
}

}  // namespace s178
