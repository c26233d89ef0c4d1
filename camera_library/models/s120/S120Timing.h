#pragma once
// The 120 sensor's rules as pure functions: its clock (the USB2 dividers and the window's
// clock, the USB3 overclock), bandwidth to line length, exposure to rows, the maximum frame
// rate, the gain steps, the temperature from the calibration values, the frame time, the host's
// timing of a long exposure and the 12-bit samples of a 16-bit frame.
//
// Clocks are in MHz. A frame is the window's rows and 26 lines of m_lineLength pixel clocks;
// from 100 ms of exposure on the sensor runs on its 24 MHz input clock (the PLL bypassed), and
// an exposure of more than 4 s, or of more rows than its exposure register holds, is timed by
// the host with the sensor clock stopped.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace s120 {

inline constexpr int kSensorWidth = 1280;
inline constexpr int kSensorHeight = 960;
inline constexpr int kExtraRows = 26;
inline constexpr int kMinLineLength = 1390;
inline constexpr int kMaxLineLength = 12287;

inline constexpr std::uint64_t kSlowClockFromUs = 100000;
inline constexpr int kSlowClockMHz = 24;
inline constexpr std::uint64_t kLongestShortExposureUs = 4000000;
inline constexpr std::uint64_t kMaxExposureRows = 65535;
// What the exposure register holds while the host times a long exposure.
inline constexpr int kLongExposureRowsUsb2 = 12287;
inline constexpr int kLongExposureRowsUsb3 = 8191;

// The USB2 pair's clock settings: 0x302C, 0x302A, the pre-divider 0x302E (in high-speed mode,
// and doubled otherwise, which halves the clock) and the multiplier 0x3030.
struct ClockDividers {
    std::uint16_t vtSys, vtPix, preHighSpeed, preNormal, multiplier;
};
// None for a clock the table does not hold (nothing is written for it).
std::optional<ClockDividers> Usb2Dividers(int clockMHz);
// The clock the USB2 pair asks for a window of `cols` sensor columns.
int Usb2WindowClock(int cols, bool sixteenBit);
// The clock a USB2 setting gives: the asked one in high-speed mode, half of it otherwise.
constexpr int Usb2ClockOf(int askedMHz, bool highSpeed) {
    return highSpeed ? askedMHz : askedMHz / 2;
}
// The USB3 pair's clock at an overclock percentage (clamped to 0..30).
int OverclockMHz(int percent, bool highSpeed);

// The gain's analog step (added to 0x30B0's base) and its digital value k.
struct GainSteps {
    std::uint16_t analogStep;
    int k;
};
// gain clamped to 0..100.
GainSteps GainOf(int gain, bool colour);
constexpr std::uint16_t AnalogGainBase(int clockMHz) {
    return clockMHz == kSlowClockMHz ? 0x5300 : 0x1300;
}
// A colour channel's gain: 55 leaves it at the green gain.
constexpr int ChannelGain(int k, int balance) {
    return k * balance / 55;
}

struct LineLengthInput {
    int percent;         // bandwidth share, 40..100
    int bandwidthScale;  // MB/s that 100 % stands for
    bool sixteenBit;
    int rows, cols;  // the sensor window
    int clockMHz;
};
// The line length for a bandwidth share, 1390..12287; none without a usable scale or share.
std::optional<int> LineLength(const LineLengthInput& in);

// Rows of an exposure: (clock x exposure - 26) / line length.
std::uint64_t ExposureRows(int clockMHz, std::uint64_t exposureUs, int lineLength);

struct MaxRate {
    int fps;
    int bandwidthScale;  // MB/s at this rate over the whole sensor
    float dataRate;      // MB per second of the window
};
// The USB3 pair's maximum frame rate; off a USB3 host the scale is 43.
MaxRate MaxFrameRate(int clockMHz, int rows, std::int64_t windowPixels, bool sixteenBit,
                     bool usb3Host);

// Degrees Celsius of a reading (not 0) from the calibration values at 70 and 55 degrees; a
// slope outside 0.5..1.0 (equal or swapped values too) falls back to 0.75 and -280.
float Temperature(std::uint16_t reading, std::uint16_t calib70, std::uint16_t calib55);

// One frame of `rows` window rows, in microseconds, as the worker times it.
std::int64_t FrameTimeUs(int rows, int lineLength, int clockMHz);

// A long exposure: the time the sensor's own exposure register takes after the clock starts
// again; that and 200 ms (T0, also the wait for the frame's first chunk); and how the host
// sleeps the rest of an exposure over a second with the clock stopped: steps of 500 ms and a
// remainder, never negative (the worker sleeps an exposure of a second or less whole).
std::int64_t SensorExposureMs(int lineLength, int registerRows, int clockMHz);
std::int64_t LongExposureLeadMs(int lineLength, int registerRows, int clockMHz);
struct LongExposureSleeps {
    int steps;
    std::int64_t restMs;
};
LongExposureSleeps LongExposurePlan(std::int64_t exposureMs, std::int64_t leadMs);

// A 16-bit frame's samples as the sensor sends them (the 12-bit value's upper 8 bits in the
// first byte, its lower 4 in the second's low nibble) scaled to 16 bits, in place.
void UnpackTwelveBit(unsigned short* samples, std::size_t count);

}  // namespace s120
