#pragma once
// The S136 sensor's timing rules as pure functions: clock choice, bandwidth to line length,
// exposure to frame length and shutter, the maximum frame rate and the frame time.
//
// Clocks are in kHz (148500, 74250, 37125 and the slow 2320). The line length HMAX and the
// frame length VMAX are register values; every formula divides by clkDiv = 148500 / clock
// (integer), so a clock of 0, below 0 or above 148500 cannot be used. The arithmetic keeps the
// single and double precision steps of the sensor's own rules, which the register values
// depend on to the last count.
#include <cstdint>
#include <optional>

#include "models/family/SensorTiming.h"

namespace s136 {

inline constexpr int kClockFastKHz = 148500;
inline constexpr int kClockMidKHz = 74250;
inline constexpr int kClockLowKHz = 37125;
inline constexpr int kClockSlowKHz = 2320;
// Exposures from here on run at the low clock.
inline constexpr std::uint64_t kLongExposureUs = 500000;
inline constexpr int kExtraLines = 21;  // frame lines beyond the rows delivered

// clkDiv, or 0 for a clock the formulas cannot use.
int ClockDivider(int clockKHz);
inline bool UsableClock(int clockKHz) {
    return ClockDivider(clockKHz) > 0;
}

// What a clock takes: the clock mode register (0x3009), the slow-clock register (0x305D, only
// written for the slow clock), and the smallest line length allowed at it.
struct ClockSetting {
    int clockKHz;
    std::optional<std::uint8_t> clockMode;
    std::optional<std::uint8_t> slowClockMode;
    int minLineLength;
};

// The clock of the mode (SetCMOSClk()): sensor binning, high-speed mode with 8-bit output,
// or any other.
ClockSetting ClockOfMode(bool sensorBinning, bool highSpeed8Bit);
// A given clock (SetCMOSClk(int)); the caller has checked that it is usable.
ClockSetting GivenClock(int clockKHz, bool sensorBinning);
// The slow-clock register's value once the slow clock is left.
inline constexpr std::uint8_t kSlowClockOff = 6;

using LineLengthInput = family::LineLengthInput;
// HMAX for a bandwidth share, between the line length floor and 65535; none when the rate
// it comes from is not a finite number.
std::optional<int> LineLength(const LineLengthInput& in);

struct ExposureTiming {
    std::uint32_t vmax;  // frame length
    std::uint32_t shs1;  // shutter start
    int exposureRows;
};
ExposureTiming ExposureRegisters(std::uint64_t exposureUs, int hmax, int clockKHz, int rows,
                                 bool highSpeed);

using MaxRate = family::MaxRate;
MaxRate MaxFrameRate(int hmax, int clockKHz, int rows, int cols);

// One frame of sensorRows rows (bin x height, also under hardware binning) in microseconds,
// as the capture worker and the auto-exposure thread time it.
std::int64_t FrameTimeUs(int sensorRows, int hmax, int clockKHz);

}  // namespace s136
