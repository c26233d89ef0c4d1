#pragma once
// The timing and gain rules of the S071 family's sensors (S071, S128, S094) as pure functions:
// bandwidth to line length, exposure to frame length and shutter, the frame time, the maximum
// frame rate, the auto-exposure thread's frame time, and a gain in decibels split into the
// per-colour sensor gains and the FPGA's digital gain.
//
// The sensor clock is 20250 kHz; a line lasts lt = HMAX x 1000 / clock microseconds. A sensor
// counts a frame as its rows and a few lines of its own (`frameLines` below); the frame length
// of a normal exposure and the lines the bandwidth is spread over are one more. The arithmetic
// keeps the single precision steps of the sensors' own rules, which the register values depend
// on to the last count.
#include <cstdint>
#include <optional>

#include "models/family/SensorTiming.h"

namespace s071 {

inline constexpr int kClockKHz = 20250;
// From here on the worker times each exposure itself behind the FPGA's gate.
inline constexpr std::uint64_t kLongExposureUs = 2000000;
// The analog part of the gain, in 0.1 dB, at most this (hardware bin 3 may lower it).
inline constexpr int kAnalogLimit = 240;
// The sensor's clock base: no clock above it is taken.
inline constexpr int kAutoExpClockBase = 81000;

// lt in single precision; 0 for a clock or line length that cannot time a line.
float LineUs(int lineLength, int clockKHz);

// truncate(lt x frameLines).
std::int64_t FrameTimeUs(int frameLines, int lineLength, int clockKHz);

struct ExposureTiming {
    std::uint32_t vmax;     // frame length, at most 0xFFFFFF
    std::uint32_t shutter;  // SHS
    int exposureRows;
};
// Longer than a frame: the frame stretches to the exposure and the shutter opens at line 1.
// Otherwise the frame is frameLines + 1 lines and the shutter opens as late as the exposure
// allows (one line before the frame's end for an exposure shorter than a line).
ExposureTiming ExposureRegisters(std::uint64_t exposureUs, int lineLength, int clockKHz,
                                 int frameLines);

// HMAX for a bandwidth share: the line time at which `in.rows` x `in.cols` frames of
// `lines` lines use the share, between the line-length floor and 65535; none when the rate
// is not a finite number.
std::optional<int> LineLength(const family::LineLengthInput& in, int lines);

// The frame rate of frames of `lines` lines, and its data rate in MB a second (two bytes a
// pixel for 16-bit output).
family::MaxRate MaxFrameRate(int lineLength, int clockKHz, int lines, int rows, int cols,
                             bool sixteenBit);

// A white-balance setting (1 .. 99, 50 neutral) as a colour's gain offset in dB: +5.93 at 99,
// -5.85 at 1.
float WhiteBalanceDb(int balance);

struct GainSetting {
    int digital;           // FPGA 12: 4 is unity, at most 255
    int red, green, blue;  // 12-bit sensor gains, 0 where the offset asks for less
};
// gain in 0.1 dB (0 .. 600): up to analogLimit on the sensor, where each colour adds its
// white-balance offset; the rest as the FPGA's digital gain.
GainSetting GainRegisters(int gain, int wbRed, int wbBlue, int analogLimit);

}  // namespace s071
