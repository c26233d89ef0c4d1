/*
 * Describes the S136 colour camera to the family layer as constant data: product ids and names,
 * sensor size and Bayer phase, control ranges, clocks, line-length and bandwidth scales, and the
 * register rows for start-up, standby and sensor start.
 */
#pragma once
// The S136 colour camera as data: 0x136A, 0x136C ("-A") and 0x136D ("-B"), a 1944 x 1224
// sensor in the GB phase behind an FPGA, on USB3.
#include "models/family/ModelTable.h"
#include "models/s136/S136Timing.h"

namespace s136 {

using family::FpgaRow;
using family::SleepMs;

// Only the -A and -B ids carry their own names; the first has nullptr.
inline constexpr family::ProductName kProducts[] = {
    {family::product::kS136MC, nullptr},
    {family::product::kS136MC_A, "Grelva Omk136MC-A"},
    {family::product::kS136MC_B, "Grelva Omk136MC-B"}};
inline constexpr signed char kBins[] = {1, 2};
inline constexpr int kClocks[] = {kClockFastKHz, kClockMidKHz, kClockLowKHz, kClockSlowKHz};
// The sensor's start-up, the FPGA's reset and unity white-balance gains.
inline constexpr family::RegRow kStartup[] = {
    {0x3003, 1},       SleepMs(20),       {0x3044, 0x61}, {0x3005, 1},       FpgaRow(0, 0),
    SleepMs(20),       FpgaRow(1, 1),     FpgaRow(10, 1), FpgaRow(12, 0x80), FpgaRow(13, 0x80),
    FpgaRow(14, 0x80), FpgaRow(15, 0x80), {0x3007, 0x40},
};
inline constexpr family::RegRow kSensorStandby[] = {{0x3000, 1}, {0x3002, 1}};
// Clears the two registers that standby sets, with 10 ms and 50 ms pauses, then writes 0x3049.
inline constexpr family::RegRow kSensorStart[] = {
    {0x3000, 0}, SleepMs(10), {0x3002, 0}, SleepMs(50), {0x3049, 10}};

// The camera starts at the low clock with HMAX 4400, which is also the line-length floor. On USB2
// the bandwidth scale is 42830 instead of 256981. The white-balance gains sit in FPGA registers 14
// and 13, which the start-up rows set to 0x80.
inline constexpr family::ModelTable kTable{
    .modelName = "Grelva Omk136MC",
    .products = kProducts,
    .settingsKey = L"SOFTWARE\\Omk136MC",
    .maxWidth = 1944,
    .maxHeight = 1224,
    .pixelSizeUm = 2.8,
    .color = true,
    .bayer = BAYER_GB,
    .bins = kBins,
    .imageTypes = family::kColourImageTypes,
    .has = family::WithWhiteBalance(family::kFpgaAvailability),
    .gain = {200, 480, 0},
    .exposure = {10000, 4000000, 32},
    .gamma = {50, 100, 1},
    .brightness = {1, 240, 0},
    .whiteBalance = {52, 95, 99, 1},
    .fpsMin = 40,
    .fpsMax = 100,
    .maxExposureUs = 4000000,
    .fclk = kClockLowKHz,
    .clocks = kClocks,
    .lineLength = 4400,
    .autoMaxGain = 240,
    .autoMaxExpSecCap = 4,
    .controls = family::kFpgaColourControls,
    .minLineLength = 4400,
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
                  .fpgaWbRed = 14,
                  .fpgaWbBlue = 13},
    .image = {.markRowDistance = 2, .darkColumnShift = 2, .hotPixelColumnShift = 2}};

}  // namespace s136
