#pragma once
// The S130 sensor's rules as pure functions: its 60 gain codes (50 of them with 16-bit output),
// exposure to rows, long-exposure mode, the frame time, the black-level offsets it freezes and
// the byte order of its 16-bit samples.
//
// Clocks are in MHz. A line is the window's columns and 244 clocks, a frame the window's rows
// and 32 lines.
#include <array>
#include <cstddef>
#include <cstdint>

namespace s130 {

inline constexpr int kSensorWidth = 1280;
inline constexpr int kSensorHeight = 1024;
inline constexpr int kLineExtra = 244;
inline constexpr int kFrameExtraRows = 32;

// Registers (16 bits each).
enum Register : std::uint16_t {
    kRowStart = 0x01,      // plus 12
    kColumnStart = 0x02,   // plus 20
    kWindowHeight = 0x03,  // minus 1
    kWindowWidth = 0x04,   // minus 1
    kShutterRows = 0x09,
    kRestart = 0x0B,
    kReadMode = 0x1E,
    kGain = 0x35,
    kOffsetEE = 0x60,
    kOffsetOO = 0x61,
    kBlackLevelMode = 0x62,
    kOffsetEO = 0x63,
    kOffsetOE = 0x64,
};
inline constexpr std::uint16_t kReadModeNormal = 0x8000;
inline constexpr std::uint16_t kReadModeLong = 0x8100;
inline constexpr std::uint16_t kLongExposureRows = 0x3000;
inline constexpr std::uint16_t kBlackLevelAuto = 0x1498;
inline constexpr std::uint16_t kBlackLevelFixed = 0x0499;

inline constexpr int kGainCodes = 60;
constexpr std::array<std::uint16_t, kGainCodes> MakeGainTable() {
    std::array<std::uint16_t, kGainCodes> table{};
    for (int i = 0; i < 23; ++i) table[i] = static_cast<std::uint16_t>(10 + i);
    for (int i = 23; i < 46; ++i) table[i] = static_cast<std::uint16_t>(81 + (i - 23));
    for (int i = 46; i < 60; ++i) table[i] = static_cast<std::uint16_t>(602 + (i - 46));
    return table;
}
inline constexpr std::array<std::uint16_t, kGainCodes> kGainTable = MakeGainTable();
// The code of a gain (clamped to 0..100): 16-bit output uses only the first 50 codes.
std::uint16_t GainCode(int gain, bool sixteenBit);

// Rows of an exposure: (clock x exposure + 180) / (columns + 244), at least 1.
std::uint64_t ExposureRows(int clockMHz, std::uint64_t exposureUs, int cols);
inline constexpr std::uint64_t kLongestShortExposureUs = 10000000;
inline constexpr std::uint64_t kMaxExposureRows = 16383;
constexpr bool LongExposure(std::uint64_t rows, std::uint64_t exposureUs) {
    return rows > kMaxExposureRows || exposureUs > kLongestShortExposureUs;
}
constexpr bool LongExposureEnds(std::uint64_t rows, std::uint64_t exposureUs) {
    return rows < kMaxExposureRows && exposureUs < kLongestShortExposureUs;
}

std::int64_t FrameTimeUs(int rows, int cols, int clockMHz);

// A signed offset as the 16-bit register holds it (two's complement).
constexpr std::uint16_t OffsetRegister(signed char offset) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(offset));
}
// The offsets frozen after the sensor's own calibration: each pair takes the larger of its two.
struct Offsets {
    signed char ee, oo, eo, oe;
    friend bool operator==(const Offsets&, const Offsets&) = default;
};
constexpr Offsets FrozenOffsets(Offsets measured) {
    const signed char a = measured.ee > measured.oo ? measured.ee : measured.oo;
    const signed char b = measured.eo > measured.oe ? measured.eo : measured.oe;
    return {a, a, b, b};
}
// The black level is frozen once its calibration has run this long (ms of frames).
inline constexpr int kBlackLevelCalibrationMs = 800;

// 16-bit samples arrive most significant byte first: swapped in place.
void SwapSampleBytes(unsigned short* samples, std::size_t count);

}  // namespace s130
