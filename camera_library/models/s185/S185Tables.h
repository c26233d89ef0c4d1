#pragma once
// The S185 models as data: a 1944 x 1224 colour sensor in the RG phase with 3.75 um pixels
// behind an FPGA on USB3 (0x185A), and its cooled twin (0x185B); the FPGA-timed design with the
// S185's constants.
#include <iterator>

#include "models/family/ModelTable.h"
#include "models/fpga_timed/FpgaTimedRules.h"
#include "models/s185/S185Design.h"

namespace s185 {

using family::FpgaRow;
using family::RegRow;
using family::SleepMs;

inline constexpr family::ProductName kProducts[] = {{family::product::kS185MC, nullptr}};
inline constexpr family::ProductName kCooledProducts[] = {{family::product::kS185MC_C, nullptr}};
inline constexpr signed char kBins[] = {1, 2};
inline constexpr int kClocks[] = {18560, 9280, 4640};

// The sensor maker's start-up settings. Of its 98 rows only these nine are known here: the
// first six and the last three. GAP: the 89 rows between them, registers 0x3123 to 0x32D5 in
// ascending order, each once, are missing; a real S185 sensor does not start from this table.
inline constexpr RegRow kStartup[] = {
    {0x3003, 0x01},
    SleepMs(20),
    {0x301D, 0x08},
    {0x301E, 0x02},
    {0x3048, 0x33},
    {0x311D, 0x0A},
    // GAP: 89 rows, 0x3123 .. 0x32D5.
    {0x32D8, 0x4E},
    {0x32D9, 0xA1},
    {0x32EC, 0xF0},
};
inline constexpr std::size_t kStartupRowsMissing = 89;
static_assert(std::size(kStartup) + kStartupRowsMissing == 98);

// What InitCamera writes after the table, around the sensor clock's start.
inline constexpr RegRow kBeforeClockStart[] = {
    {0x305E, 0x20}, {0x3063, 0x74}, {0x3044, 0xE1}, {0x3005, 1},
    {0x3036, 0x0C}, {0x3007, 0x40}, FpgaRow(0, 0),  SleepMs(20),
};
inline constexpr RegRow kAfterClockStart[] = {{0x3002, 1}, {0x3049, 0}};
// The sensor's standby and start; the FPGA's mode follows the start and precedes the standby.
inline constexpr RegRow kSensorStandby[] = {{0x3000, 1}};
inline constexpr RegRow kSensorStart[] = {{0x3000, 0}, SleepMs(20)};

inline constexpr Design kDesign{
    .rules = {.extraLines = 21,
              .lowestClockKHz = 4640,
              .autoBandwidthUsb3 = 80,
              .autoBandwidthUsb2 = 80,
              .maxRateBelowUs = 500000,
              .longExposureFromUs = 1000000,
              .beforeClockStart = kBeforeClockStart,
              .afterClockStart = kAfterClockStart},
    .binning = {0, 4640, 69},
    .highSpeed = {0, 18560, 138},
    .normal = {1, 9280, 138},
    .otherClockMode = 2,
    .outputHighSpeed = 0x60,
    .outputNormal = 0x61,
    .binnedReadout = {4, 7},
    .normalReadout = {4, 13},
    .gainInThirds = true,
    .shortestShutter = 0,
};

inline constexpr family::ModelTable kMC{.modelName = "Grelva Omk185MC",
                                        .products = kProducts,
                                        .settingsKey = L"SOFTWARE\\Omk185MC",
                                        .maxWidth = 1944,
                                        .maxHeight = 1224,
                                        .pixelSizeUm = 3.75,
                                        .color = true,
                                        .bayer = BAYER_RG,
                                        .bins = kBins,
                                        .imageTypes = family::kColourImageTypes,
                                        .has = fpga_timed::kAvailability,
                                        .gain = {200, 480, 0},
                                        .exposure = {10000, 1000000000, 32},
                                        .gamma = {50, 100, 1},
                                        .brightness = {1, 500, 0},
                                        .whiteBalance = {50, 90, 99, 1},
                                        .fpsMin = 40,
                                        .fpsMax = 100,
                                        .maxExposureUs = 1000000000,
                                        .fclk = 4640,
                                        .clocks = kClocks,
                                        .lineLength = 138,
                                        .hardwareBin = true,
                                        .autoMaxGain = 240,
                                        .autoMaxExpSecCap = 1000,
                                        .controls = fpga_timed::kControls,
                                        .minLineLength = 1100,
                                        .bandwidthScale = 256981,
                                        .bandwidthScaleUsb3 = 256981,
                                        .bandwidthScaleUsb2 = 42830,
                                        .startup = kStartup,
                                        .sensorStandby = kSensorStandby,
                                        .sensorStart = kSensorStart,
                                        .registers = {.hold = 0x3001,
                                                      .startX = 0x303C,
                                                      .startY = 0x3038,
                                                      .gain = 0x3014,
                                                      .brightness = 0x300A,
                                                      .fpgaWbRed = 12,
                                                      .fpgaWbBlue = 15},
                                        .image = {.markRowDistance = 2,
                                                  .darkColumnShift = 2,
                                                  .hotPixelColumnShift = 2,
                                                  .hotPixelsKnowSensorBinning = true}};

inline constexpr family::ModelTable kMC_C =
    family::Renamed(kMC, "Grelva Omk185MC COOL", kCooledProducts, L"SOFTWARE\\Omk185MC-C",
                    fpga_timed::kCooledControls);

}  // namespace s185
