#pragma once
// The S185 sensor design as constants and pure rules: its clocks and the line-length floor
// each sets, its output modes, its readout set-up, its gain and its exposure formula. The S224
// sensors are the same design with other constants (models/s224/S224Tables.h).
//
// The exposure: a line lasts HMAX x 1000 / clock us (single precision). An exposure that fits
// in a frame keeps the frame at its rows and the extra lines and moves the shutter start SHS1;
// a longer one stretches the frame to the exposure's lines and one, the shutter at 0. The
// exposed lines are VMAX - SHS1 - 2.
#include <cstdint>

#include "models/fpga_timed/FpgaTimedRules.h"

namespace s185 {

// A clock as the sensor takes it: the clock mode register (0x3009), the clock in kHz, and the
// smallest line length allowed at it.
struct ClockSetting {
    std::uint8_t clockMode;
    int clockKHz;
    int minLineLength;
};

// The readout set-up of FPGA 2 and FPGA 6.
struct Readout {
    std::uint8_t fpga2;
    std::uint8_t fpga6;
};

struct Design {
    fpga_timed::Rules rules;
    // The clock of each mode: sensor binning, high-speed mode with 8-bit output, any other;
    // and the clock mode of a given clock that is none of them.
    ClockSetting binning, highSpeed, normal;
    std::uint8_t otherClockMode;
    // The output mode register (0x3044) in high-speed 8-bit mode and otherwise.
    std::uint8_t outputHighSpeed, outputNormal;
    Readout binnedReadout, normalReadout;
    // The gain register takes the gain in steps of 3, one byte, without the hold; otherwise
    // the gain itself in two bytes under the hold.
    bool gainInThirds;
    // SHS1 of a short exposure is at least this.
    std::uint32_t shortestShutter;
};

// The clock of the mode (SetCMOSClk()).
const ClockSetting& ClockOfMode(const Design& design, bool sensorBinning, bool highSpeed8Bit);
// A given clock (SetCMOSClk(int)): the mode's setting where the clock is one of them (the
// binning clock only under sensor binning), else the other clock mode at the normal floor.
ClockSetting GivenClock(const Design& design, int clockKHz, bool sensorBinning);

// VMAX and SHS1 for the delivered rows. The frame length stays within 24 bits.
family::ExposureTiming ExposureRegisters(const Design& design, std::uint64_t exposureUs, int hmax,
                                         int clockKHz, int rows);

}  // namespace s185
