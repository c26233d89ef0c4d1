#pragma once
// The S174 sensor's timing rules as pure functions: bandwidth to line length, exposure to
// frame length and shutter, the maximum frame rate and the frame time.
//
// The line length HMAX counts cycles of 74.25 MHz at both sensor clocks (297000 and 74250
// kHz), so a line lasts HMAX / 74.25 us; the formulas divide by clkDiv = clock / 74250 (4 or
// 1), so a clock below 74250 kHz cannot be used. A frame is the delivered rows plus 38 lines.
// The arithmetic keeps the single and double precision steps of the sensor's own rules, which
// the register values depend on to the last count.
#include <cstdint>
#include <optional>

#include "models/family/SensorTiming.h"

namespace s174 {

// A frame is the delivered rows and these.
inline constexpr int kExtraLines = 38;

// The sensor's two clocks, and clkDiv of a clock (0 for one the formulas cannot use).
inline constexpr int kClockFastKHz = 297000;
inline constexpr int kClockSlowKHz = 74250;
int ClockDivider(int clockKHz);

// From here on the sensor is in long-exposure mode (register 0x213, the worker times the
// exposure) and the clock rule picks the slow clock.
inline constexpr std::uint64_t kLongExposureUs = 400000;
inline int ClockForExposure(std::uint64_t exposureUs) {
    return exposureUs >= kLongExposureUs ? kClockSlowKHz : kClockFastKHz;
}
// From here on the sensor also gets the long frame's window registers (0x244-0x249, 0x22A).
inline constexpr std::uint64_t kLongFrameUs = 500000;

// HMAX for a bandwidth share: one above the clock's floor (MinLineLength / clkDiv) when it
// falls below it, at most 65535; none when the clock cannot be used or the rate is not a
// finite number.
std::optional<int> LineLength(const family::LineLengthInput& in);

struct ExposureTiming {
    std::uint32_t vmax;     // frame length
    std::uint32_t shutter;  // SHS
    int exposureRows;
};
ExposureTiming ExposureRegisters(std::uint64_t exposureUs, int hmax, int clockKHz, int rows);

family::MaxRate MaxFrameRate(int hmax, int clockKHz, int rows, int cols);

// One frame of sensorRows rows (bin x height) and the extra lines in microseconds, as the
// capture worker and the auto-exposure thread time it: the frame the sensor really takes, its
// lines of HMAX cycles times the clock divider. Not a quarter of it: the chunk waits follow
// it, and a frame of more than 100 ms (16-bit output on a USB2 port, say) would outlast a
// wait of twice its quarter and 50 ms.
std::int64_t FrameTimeUs(int sensorRows, int hmax, int clockKHz);

}  // namespace s174
