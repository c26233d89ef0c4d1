#pragma once
// The rules of the early USB2 sensors (the 640 x 480 S030 and the 752 x 480 S035) as pure
// functions: the 60-step gain table and the register writes a gain step takes, the horizontal
// blanking and line length, exposure to rows, the frame time the worker waits by and the software
// white balance's step.
//
// Clocks are in MHz; a line is the window's columns and a horizontal blanking of at least the
// sensor's minimum, so that a line never takes less than 660 pixel clocks; a frame is the
// window's rows and 45 lines.
#include <array>
#include <cstdint>
#include <optional>

namespace s035 {

inline constexpr int kSensorHeight = 480;
inline constexpr int kS030Width = 640;
inline constexpr int kS035Width = 752;
inline constexpr int kShortestLine = 660;
inline constexpr int kFrameExtraRows = 45;

// The smallest blanking the sensor takes after a line: 94 columns on the S030, 61 on the S035.
constexpr int MinBlank(int sensorWidth) {
    return sensorWidth == kS030Width ? 94 : 61;
}

// Registers (16 bits each).
enum Register : std::uint16_t {
    kColumnStart = 0x01,  // counted from the sensor's far side, plus one
    kRowStart = 0x02,     // plus four
    kWindowHeight = 0x03,
    kWindowWidth = 0x04,
    kHorizontalBlank = 0x05,
    kReadMode = 0x07,
    kExposureRows = 0x0B,
    kRestart = 0x0C,  // 1 applies a new window or exposure
    kAnalogGain = 0x35,
    kDigitalGain = 0x80,
};
inline constexpr std::uint16_t kReadModeRestart = 0x188;
inline constexpr std::uint16_t kAnalogGainTop = 0x6F;
inline constexpr std::uint16_t kDigitalGainUnity = 0x4F4;

// Gain: 60 steps, the first 48 analog (register 0x35), the last 12 digital (0x80).
inline constexpr int kGainSteps = 60;
inline constexpr int kFirstDigitalStep = 48;
constexpr std::array<std::uint16_t, kGainSteps> MakeGainTable() {
    std::array<std::uint16_t, kGainSteps> table{};
    for (int i = 0; i < 16; ++i) table[i] = static_cast<std::uint16_t>(16 + i);
    for (int i = 16; i < 40; ++i) table[i] = static_cast<std::uint16_t>(32 + 2 * (i - 16));
    for (int i = 40; i < 48; ++i) table[i] = static_cast<std::uint16_t>(104 + (i - 40));
    for (int i = 48; i < 60; ++i) table[i] = static_cast<std::uint16_t>(1268 + (i - 48));
    return table;
}
inline constexpr std::array<std::uint16_t, kGainSteps> kGainTable = MakeGainTable();

// The step of a gain (clamped to 1..100).
int GainIndex(int gain);
struct RegWrite {
    std::uint16_t reg, value;
    friend bool operator==(const RegWrite&, const RegWrite&) = default;
};
// The writes that move the gain from step `last` to step `index`, in order: entering the
// digital range first puts the analog gain at its top, leaving it first puts the digital gain
// back to unity.
struct GainWriteList {
    std::array<RegWrite, 2> writes{};
    int count = 0;
    const RegWrite* begin() const { return writes.data(); }
    const RegWrite* end() const { return writes.data() + count; }
};
GainWriteList GainWrites(int index, int last);

// The blanking after `cols` columns, and the line it makes.
int HorizontalBlank(int cols, int minBlank);
int LineLength(int cols, int minBlank);

// Rows of an exposure: (clock x exposure - 4) / line, at least 1.
std::uint64_t ExposureRows(int clockMHz, std::uint64_t exposureUs, int lineLength);
// The longest exposure the sensor times itself, and the rows its register holds below that.
inline constexpr std::uint64_t kLongestShortExposureUs = 10000000;
inline constexpr std::uint64_t kMaxExposureRows = 32767;
// Whether an exposure of these rows is timed by the host with the sensor clock stopped.
constexpr bool LongExposure(std::uint64_t rows, std::uint64_t exposureUs) {
    return rows > kMaxExposureRows || exposureUs > kLongestShortExposureUs;
}
// Whether a long exposure ends after its frame: fewer rows and a shorter exposure than above.
constexpr bool LongExposureEnds(std::uint64_t rows, std::uint64_t exposureUs) {
    return rows < kMaxExposureRows && exposureUs < kLongestShortExposureUs;
}

// One frame of `rows` window rows, in microseconds.
std::int64_t FrameTimeUs(int rows, int lineLength, int clockMHz);

// The software white balance: the texture-weighted levels of the three channels and the
// factors they give, or none when the frame is balanced already (within 4, or within 10 while
// auto exposure or gain is on).
struct ChannelLevels {
    int red, green, blue;
};
struct Balance {
    int red, blue;
    friend bool operator==(const Balance&, const Balance&) = default;
};
std::optional<Balance> WhiteBalanceStep(ChannelLevels levels, Balance current,
                                        bool autoExposureOrGain);

}  // namespace s035
