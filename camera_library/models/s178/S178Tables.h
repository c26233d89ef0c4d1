#pragma once
// The S178 models as data: a 3096 x 2080 colour sensor in the RG phase with 2.4 um pixels
// behind an FPGA on USB3 (0x178A), and its cooled twin (0x178B); the FPGA-timed design with
// the S178's constants.
#include <iterator>

#include "models/family/ModelTable.h"
#include "models/fpga_timed/FpgaTimedRules.h"
#include "models/s178/S178Timing.h"

namespace s178 {

using family::FpgaRow;
using family::RegRow;
using family::SleepMs;

inline constexpr family::ProductName kProducts[] = {{family::product::kS178MC, nullptr}};
inline constexpr family::ProductName kCooledProducts[] = {{family::product::kS178MC_C, nullptr}};
inline constexpr signed char kBins[] = {1, 2};
inline constexpr int kClockKHz = 27000;
inline constexpr int kBinnedClockKHz = 6750;
inline constexpr int kClocks[] = {kClockKHz, kBinnedClockKHz};

// The sensor maker's start-up settings. Of its 88 entries only these nine are known here: the
// first six and the last three. GAP: the 79 entries between them, registers between 0x3011
// and 0x33DA, each once, are missing; a real S178 sensor does not start from this table.
inline constexpr RegRow kStartup[] = {
    {0x3009, 0x01},
    SleepMs(20),
    {0x310C, 0x01},
    {0x33BE, 0x21},
    {0x33BF, 0x21},
    {0x33C0, 0x2C},
    // GAP: 79 entries, 0x3011 .. 0x33DA.
    {0x33B4, 0xFE},
    {0x33B5, 0x06},
    {0x33B9, 0x00},
};
inline constexpr std::size_t kStartupRowsMissing = 79;
static_assert(std::size(kStartup) + kStartupRowsMissing == 88);

// What InitCamera writes after the table, around the sensor clock's start.
inline constexpr RegRow kBeforeClockStart[] = {
    {0x3059, 0}, {0x300D, 0}, {0x3004, 0}, {0x31A4, 1}, {0x31A5, 1}, FpgaRow(0, 0), SleepMs(20),
};
inline constexpr RegRow kAfterClockStart[] = {{0x3008, 1}, {0x305E, 0}};
// Every exposure clears these two after its shutter.
inline constexpr RegRow kAfterShutter[] = {{0x3041, 0}, {0x3042, 0}};
// The sensor's standby and start; the FPGA's mode follows the start and precedes the standby.
inline constexpr RegRow kSensorStandby[] = {{0x3000, 7}};
inline constexpr RegRow kSensorStart[] = {{0x3000, 6}, SleepMs(2), {0x3000, 0}, SleepMs(30)};

inline constexpr fpga_timed::Rules kRules{.extraLines = kExtraLines,
                                          .lowestClockKHz = kBinnedClockKHz,
                                          .autoBandwidthUsb3 = 60,
                                          .autoBandwidthUsb2 = 80,
                                          .maxRateBelowUs = 600000,
                                          .longExposureFromUs = 1000001,
                                          .beforeClockStart = kBeforeClockStart,
                                          .afterClockStart = kAfterClockStart,
                                          .afterShutter = kAfterShutter};

// The output modes (SetOutput16Bits): the line-length floor and the readout registers in
// their order. FPGA 10 follows the rows (1, or 0x11 for 16-bit output) except in high-speed
// 8-bit mode, whose rows set it.
struct OutputMode {
    int minLineLength;
    std::span<const RegRow> rows;
};
inline constexpr RegRow kHighSpeedRows[] = {{0x300D, 0}, FpgaRow(10, 0), {0x3059, 0}};
inline constexpr RegRow kBinnedRows[] = {{0x300D, 9}, {0x3059, 2}};
inline constexpr RegRow kNormalRows[] = {{0x300D, 2}, {0x3059, 2}};
inline constexpr OutputMode kHighSpeedMode{210, kHighSpeedRows};
inline constexpr OutputMode kBinnedMode{73, kBinnedRows};
inline constexpr OutputMode kNormalMode{416, kNormalRows};

inline constexpr family::ModelTable kMC{
    .modelName = "Grelva Omk178MC",
    .products = kProducts,
    .settingsKey = L"SOFTWARE\\Omk178MC",
    .maxWidth = 3096,
    .maxHeight = 2080,
    .pixelSizeUm = 2.4,
    .color = true,
    .bayer = BAYER_RG,
    .bins = kBins,
    .imageTypes = family::kColourImageTypes,
    .has = fpga_timed::kAvailability,
    .gain = {210, 510, 0},
    .exposure = {10000, 1024000000, 32},
    .gamma = {50, 100, 1},
    .brightness = {10, 600, 0},
    .whiteBalance = {70, 90, 99, 1},
    .fpsMin = 40,
    .fpsMax = 100,
    .maxExposureUs = 1024000000,
    .bandwidthUSB3 = 60,
    .fclk = kBinnedClockKHz,
    .clocks = kClocks,
    .lineLength = 420,
    .hardwareBin = true,
    .autoMaxGain = 255,
    .autoMaxExpSecCap = 1024,
    .controls = fpga_timed::kControls,
    .minLineLength = 420,
    .bandwidthScale = 385000,
    .bandwidthScaleUsb3 = 385000,
    .bandwidthScaleUsb2 = 43000,
    .startup = kStartup,
    .sensorStandby = kSensorStandby,
    .sensorStart = kSensorStart,
    .registers = {.hold = 0x3007,
                  .startX = 0x319C,
                  .startY = 0x31A0,
                  .gain = 0x301F,
                  .brightness = 0x3015,
                  .fpgaWbRed = 12,
                  .fpgaWbBlue = 15},
    // The sensor's first row holds no picture: the third, of the same colour phase, stands in.
    .image = {.markRowDistance = 2, .hotPixelsKnowSensorBinning = true, .firstRowFrom = 2}};

inline constexpr family::ModelTable kMC_C =
    family::Renamed(kMC, "Grelva Omk178MC COOL", kCooledProducts, L"SOFTWARE\\Omk178MC-C",
                    fpga_timed::kCooledControls);

}  // namespace s178
