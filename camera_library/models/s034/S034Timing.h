#pragma once
// The S034 sensor's rules as pure functions: the float factor a gain stands for and its gain
// register encoding, the line length a bandwidth share gives, exposure to rows, the frame time
// and the host's sleep of a long exposure.
//
// Clocks are in MHz. A frame is the window's rows and 29 lines of m_lineLength pixel clocks.
// From 600 ms of exposure on the sensor runs at 24 MHz with the longest line (4095); an
// exposure of more than 60 s, or of more rows than the exposure register holds, is timed by
// the host with the sensor clock stopped.
#include <cstdint>

#include "models/s034/S034Registers.h"

namespace s034 {

inline constexpr int kSensorWidth = 728;
inline constexpr int kSensorHeight = 512;
inline constexpr int kExtraRows = 29;
inline constexpr int kLineExtra = 210;

inline constexpr std::uint16_t kReadModeSetUp = 0x41;

// Host commands and their results.
inline constexpr std::uint16_t kCommandBusy = 0x8000;
inline constexpr std::uint16_t kSetState = 0x8100;
inline constexpr std::uint16_t kGetState = 0x8101;
inline constexpr std::uint8_t kChangeConfigState = 0x28;
inline constexpr std::uint8_t kStreamingState = 0x31;
inline constexpr std::uint16_t kResultOk = 0;
inline constexpr std::uint16_t kResultTimeOut = 6;
inline constexpr std::uint16_t kResultBusy = 9;
inline constexpr std::uint16_t kResultWrongState = 12;
// Reads of the command register (and state polls of a configuration change) before a
// command counts as timed out.
inline constexpr int kCommandPolls = 100;

// The factor gain g (clamped to 0..100) stands for: 1.0 at 0, 2.0 at 16, 4.0 at 32, 8.0 at
// 48, 16.0 at 64, 32.0 at 80, 64.0 at 100.
float GainFactor(int gain);
// A factor as the gain registers take it (limited to 1.0..128.0): a mantissa, or-ed with the
// bits of its range.
std::uint16_t GainValue2Reg(float factor);
// A colour channel's factor: balance 50 leaves it at the green factor.
float ChannelFactor(int balance, float factor);

// From this exposure on the sensor runs at 24 MHz with the longest line.
inline constexpr std::uint64_t kSlowClockFromUs = 600000;
inline constexpr int kSlowClockMHz = 24;
inline constexpr int kFastClockMHz = 48;
inline constexpr int kSlowLineLength = 4095;
inline constexpr std::uint64_t kLongestShortExposureUs = 60000000;
inline constexpr std::uint64_t kMaxExposureRows = 65535;
// What the exposure register holds while the host times a long exposure.
inline constexpr std::uint16_t kLongExposureRows = 12287;

struct LineLengthInput {
    int percent;  // bandwidth share, 50..100
    bool sixteenBit;
    int width, height, bin;
    int clockMHz;
};
// The line length of a bandwidth share: 100 % asks for 35.5 MB/s; at least the window's
// columns and 210.
int LineLength(const LineLengthInput& in);

// Rows of an exposure: (clock x exposure - 29) / line length, at least 1 (64-bit).
std::uint64_t ExposureRows(int clockMHz, std::uint64_t exposureUs, int lineLength);
// The same as SetFPSPerc writes it: 1..4095.
std::uint16_t BandwidthExposureRows(int clockMHz, std::uint64_t exposureUs, int lineLength);
constexpr bool LongExposure(std::uint64_t rows, std::uint64_t exposureUs) {
    return rows > kMaxExposureRows || exposureUs > kLongestShortExposureUs;
}
constexpr bool LongExposureEnds(std::uint64_t rows, std::uint64_t exposureUs) {
    return rows < kMaxExposureRows && exposureUs < kLongestShortExposureUs;
}

// One frame of `rows` sensor rows, in microseconds, as the worker times it.
std::int64_t FrameTimeUs(int rows, int lineLength, int clockMHz);
// The time the sensor's own long-exposure register value takes once its clock runs again:
// the host sleeps this much less of a long exposure.
std::int64_t SensorExposureMs(int lineLength, int clockMHz);

}  // namespace s034
