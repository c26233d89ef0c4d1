#pragma once
// The FPGA-timed design of the S185, S224 and S178 sensors, as data and pure timing rules.
//
// The line length HMAX (FPGA 19/20) and the frame length VMAX (FPGA 16-18) live in FPGA
// registers and count cycles of the sensor clock in kHz: a line lasts HMAX x 1000 / clock us,
// and a frame of a short exposure is its rows and the design's extra lines. Long exposures are
// timed by the host between two writes of the FPGA's exposure gate (FPGA 11). The three
// sensors differ in the constants below and in their own exposure formula, clocks and output
// modes. The arithmetic keeps the single precision steps of the sensors' own rules, which the
// register values depend on to the last count.
#include <cstdint>
#include <optional>
#include <span>

#include "models/family/ModelTable.h"
#include "models/family/SensorTiming.h"

namespace fpga_timed {

// What the design's shared bodies take from the sensor.
struct Rules {
    int extraLines = 0;      // frame lines beyond the rows
    int lowestClockKHz = 0;  // the bandwidth share sets no line length below this clock
    // Where automatic bandwidth starts, on a USB3 host port and on another.
    int autoBandwidthUsb3 = 80;
    int autoBandwidthUsb2 = 80;
    // The maximum frame rate is figured only for exposures below this.
    std::uint64_t maxRateBelowUs = 0;
    // Long-exposure mode (the host times the exposure) from this exposure on.
    std::uint64_t longExposureFromUs = 0;
    // InitCamera after the start-up table, before and after the sensor clock's start.
    std::span<const family::RegRow> beforeClockStart{};
    std::span<const family::RegRow> afterClockStart{};
    // SetExp, after the shutter, inside the register hold.
    std::span<const family::RegRow> afterShutter{};
};

// The control list of the design's colour sensors (hardware binning offered), and with the
// cooler's.
inline constexpr Duvix_CONTROL_TYPE kControls[] = {
    Duvix_GAIN,        Duvix_EXPOSURE,       Duvix_GAMMA,         Duvix_WB_R,
    Duvix_WB_B,        Duvix_BRIGHTNESS,     Duvix_BANDWIDTH,     Duvix_TEMPERATURE,
    Duvix_FLIP,        Duvix_AUTOEXPMAXGAIN, Duvix_AUTOEXPMAXEXP, Duvix_AUTOEXPMAXBRIGHTNESS,
    Duvix_HARDWAREBIN, Duvix_HIGHSPEEDMODE};
inline constexpr auto kCooledControls = family::Concat(kControls, family::kCoolerControls);

inline constexpr family::Availability kAvailability = [] {
    family::Availability has = family::WithWhiteBalance(family::kFpgaAvailability);
    has.hardwareBin = true;
    return has;
}();

// One line in microseconds, in single precision; 0 for a clock or line length that cannot be
// used.
float LineUs(int hmax, int clockKHz);

// HMAX for a bandwidth share, between the line-length floor and 65535; none for a clock, frame
// or rate that gives no finite line.
std::optional<int> LineLength(const family::LineLengthInput& in, int extraLines);

family::MaxRate MaxFrameRate(int hmax, int clockKHz, int rows, int cols, int extraLines);

// One frame of sensorRows rows (bin x height, also under hardware binning) and the extra lines,
// as the capture worker and the auto-exposure thread time it.
std::int64_t FrameTimeUs(int sensorRows, int hmax, int clockKHz, int extraLines);

}  // namespace fpga_timed
