#pragma once
// The S178 sensor's exposure rule as a pure function. A line lasts HMAX x 1000 / clock us
// (single precision), and the shutter counts from a small offset: 0.28 us with 16-bit output,
// 0.36 us with 8-bit. An exposure that fits in a frame keeps the frame at its rows and 29 lines
// and moves the shutter start SHS; a longer one stretches the frame to the exposure's lines
// and one, the shutter at 0. The exposed lines are VMAX - SHS - 1.
#include <cstdint>

#include "models/family/SensorTiming.h"

namespace s178 {

// The frame lines beyond the rows, and the rows the sensor reads beyond a window under
// hardware binning.
inline constexpr int kExtraLines = 29;
inline constexpr int kHardwareBinRows = 16;

// VMAX and SHS for readRows: bin x height, and kHardwareBinRows more under hardware binning.
// The frame length stays within 20 bits.
family::ExposureTiming ExposureRegisters(std::uint64_t exposureUs, int hmax, int clockKHz,
                                         int readRows, bool sixteenBit);

}  // namespace s178
